// The GTE's 64 register words as the CPU record holds them: register
// numbers, the conversions between a word and its register's value, the
// canonical form, and the copy between the words and the working record.
//
// Canonical form: VZ0-VZ2, IR0-IR3, RT33, L33, LB3, H, DQA, ZSF3 and ZSF4
// sign-extended from 16 bits; OTZ and SZ0-SZ3 zero-extended; SXYP = SXY2;
// IRGB = ORGB = the packed IR colour; LZCR = the leading-bit count of LZCS.
//
// C++ only, internal to the GTE. Everything is inline so that the
// dispatcher's copies compile into straight moves.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <stdint.h>

#include "runtime/devices/gte/gte_state.h"

namespace Corvane::GTE::words {

enum DataReg : uint32_t {
  kVZ0 = 1, kVZ1 = 3, kVZ2 = 5, kRGBC = 6, kOTZ = 7, kIR0 = 8, kIR1 = 9, kIR2 = 10, kIR3 = 11,
  kSXY0 = 12, kSXY1 = 13, kSXY2 = 14, kSXYP = 15, kSZ0 = 16, kSZ3 = 19, kRGB0 = 20, kRES1 = 23,
  kMAC0 = 24, kMAC3 = 27, kIRGB = 28, kORGB = 29, kLZCS = 30, kLZCR = 31,
};
enum CtrlReg : uint32_t {
  kRT33 = 4, kTRX = 5, kL33 = 12, kRBK = 13, kLB3 = 20, kRFC = 21, kOFX = 24, kOFY = 25,
  kH = 26, kDQA = 27, kDQB = 28, kZSF3 = 29, kZSF4 = 30, kFLAG = 31,
};

inline uint32_t sext16(uint32_t v) { return (uint32_t)(int32_t)(int16_t)v; }
inline uint32_t zext16(uint32_t v) { return v & 0xFFFFu; }
inline uint32_t halves(int16_t lo, int16_t hi) { return (uint16_t)lo | (uint32_t)(uint16_t)hi << 16; }

// One IR component of the packed colour: IR / 128 limited to 0..31.
inline uint32_t pack5(int32_t ir) { return (uint32_t)std::clamp(ir >> 7, 0, 31); }
inline uint32_t pack_ir(int32_t ir1, int32_t ir2, int32_t ir3) {
  return pack5(ir1) | pack5(ir2) << 5 | pack5(ir3) << 10;
}
inline uint32_t pack_ir_words(const uint32_t* d) {
  return pack_ir((int16_t)d[kIR1], (int16_t)d[kIR2], (int16_t)d[kIR3]);
}

// Leading zeros of LZCS, or leading ones when it is negative; 32 for 0 and -1.
inline uint32_t lzcr_of(uint32_t lzcs) {
  uint32_t x = lzcs ^ (uint32_t)((int32_t)lzcs >> 31);
  return (uint32_t)std::countl_zero(x);
}

// CTC2 to FLAG: bits 12-30 as written, bit 31 summarising the error bits.
inline uint32_t flag_from_write(uint32_t v) {
  return (v & 0x7FFFF000u) | ((v & 0x7F87E000u) ? 0x80000000u : 0u);
}

// Control registers that hold one signed 16-bit value.
inline bool ctrl_is_short(uint32_t reg) {
  return reg == kRT33 || reg == kL33 || reg == kLB3 || reg == kH || reg == kDQA || reg == kZSF3 ||
         reg == kZSF4;
}

inline void canonicalize(uint32_t* d, uint32_t* c) {
  d[kVZ0] = sext16(d[kVZ0]);
  d[kVZ1] = sext16(d[kVZ1]);
  d[kVZ2] = sext16(d[kVZ2]);
  d[kOTZ] = zext16(d[kOTZ]);
  for (uint32_t r = kIR0; r <= kIR3; ++r) d[r] = sext16(d[r]);
  d[kSXYP] = d[kSXY2];
  for (uint32_t r = kSZ0; r <= kSZ3; ++r) d[r] = zext16(d[r]);
  d[kIRGB] = d[kORGB] = pack_ir_words(d);
  d[kLZCR] = lzcr_of(d[kLZCS]);
  for (uint32_t r : {kRT33, kL33, kLB3, kH, kDQA, kZSF3, kZSF4}) c[r] = sext16(c[r]);
}

// A matrix of three rows, packed two entries a word over five words. On
// this little-endian host the nine entries are the first 18 bytes of the
// five words, so the working record copies them as they lie.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(GTEState::RT) == 18);
inline void unpack_matrix(int16_t (*m)[3], const uint32_t* w) { std::memcpy(m, w, 18); }
inline void pack_matrix(const int16_t (*m)[3], uint32_t* w) {
  std::memcpy(w, m, 16);
  w[4] = (uint32_t)(int32_t)m[2][2];
}
// The working record from the words and back. IR, MAC, OTZ, RES1, LZCS,
// LZCR and FLAG always travel; the other registers by group. A group that
// was not loaded is not in the record: its words are brought into canonical
// form where they lie.
inline void load_state(GTEState* s, const uint32_t* d, const uint32_t* c, uint32_t groups) {
  if (groups & kGroupVertex)
    for (int i = 0; i < 3; ++i) std::memcpy(s->V[i], d + 2 * i, 6);  // VXY, then VZ's low half
  if (groups & kGroupScreen) {
    for (int i = 0; i < 3; ++i) s->SXY[i] = d[kSXY0 + i];
    s->SXY[3] = s->SXY[2];
  }
  if (groups & kGroupDepth)
    for (int i = 0; i < 4; ++i) s->SZ[i] = (uint16_t)d[kSZ0 + i];
  if (groups & kGroupColour) {
    s->RGBC = d[kRGBC];
    for (int i = 0; i < 3; ++i) s->RGB[i] = d[kRGB0 + i];
  }
  s->RES1 = d[kRES1];
  for (int i = 0; i < 4; ++i) s->IR[i] = (int16_t)d[kIR0 + i];
  for (int i = 0; i < 4; ++i) s->MAC[i] = (int32_t)d[kMAC0 + i];
  s->OTZ = (uint16_t)d[kOTZ];
  s->LZCS = d[kLZCS];
  s->LZCR = lzcr_of(s->LZCS);
  s->FLAG = c[kFLAG] & 0x7FFFF000u;
  if (groups & kGroupProjection) {
    unpack_matrix(s->RT, c);
    for (int i = 0; i < 3; ++i) s->TR[i] = (int32_t)c[kTRX + i];
    s->OFX = (int32_t)c[kOFX];
    s->OFY = (int32_t)c[kOFY];
    s->H = (uint16_t)c[kH];
    s->DQA = (int16_t)c[kDQA];
    s->DQB = (int32_t)c[kDQB];
    s->ZSF3 = (int16_t)c[kZSF3];
    s->ZSF4 = (int16_t)c[kZSF4];
  }
  if (groups & kGroupLighting) {
    unpack_matrix(s->L, c + 8);
    for (int i = 0; i < 3; ++i) s->BK[i] = (int32_t)c[kRBK + i];
    unpack_matrix(s->LR, c + 16);
    for (int i = 0; i < 3; ++i) s->FC[i] = (int32_t)c[kRFC + i];
  }
}

inline void store_state(const GTEState* s, uint32_t* d, uint32_t* c, uint32_t groups) {
  if (groups & kGroupVertex) {
    for (int i = 0; i < 3; ++i) {
      d[2 * i] = halves(s->V[i][0], s->V[i][1]);
      d[2 * i + 1] = (uint32_t)(int32_t)s->V[i][2];
    }
  } else {
    for (uint32_t r : {kVZ0, kVZ1, kVZ2}) d[r] = sext16(d[r]);
  }
  if (groups & kGroupScreen)
    for (int i = 0; i < 4; ++i) d[kSXY0 + i] = s->SXY[i];
  else
    d[kSXYP] = d[kSXY2];
  if (groups & kGroupDepth)
    for (int i = 0; i < 4; ++i) d[kSZ0 + i] = s->SZ[i];
  else
    for (uint32_t r = kSZ0; r <= kSZ3; ++r) d[r] = zext16(d[r]);
  if (groups & kGroupColour) {
    d[kRGBC] = s->RGBC;
    for (int i = 0; i < 3; ++i) d[kRGB0 + i] = s->RGB[i];
  }
  d[kRES1] = s->RES1;
  d[kOTZ] = s->OTZ;
  for (int i = 0; i < 4; ++i) d[kIR0 + i] = (uint32_t)(int32_t)s->IR[i];
  for (int i = 0; i < 4; ++i) d[kMAC0 + i] = (uint32_t)s->MAC[i];
  d[kIRGB] = d[kORGB] = pack_ir(s->IR[1], s->IR[2], s->IR[3]);
  d[kLZCS] = s->LZCS;
  d[kLZCR] = lzcr_of(s->LZCS);
  // No command changes a control register but FLAG: the words still hold
  // what the record was built from and only need their canonical form.
  for (uint32_t r : {kRT33, kL33, kLB3, kH, kDQA, kZSF3, kZSF4}) c[r] = sext16(c[r]);
  c[kFLAG] = s->FLAG;
}

}  // namespace Corvane::GTE::words
