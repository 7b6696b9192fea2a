// The decode command: parameter entries to coefficient blocks, blocks to
// samples, samples to pixels.
//
// An entry is a 6-bit field over a signed 10-bit value. A block starts with
// its DC entry (quantisation scale, value); AC entries add a run of zeros
// plus one to the zig-zag index; 0xFE00 ends a block and pads between them.
// Colour macroblocks are Cr, Cb, then the four 8 x 8 luminance blocks
// (top left, top right, bottom left, bottom right) of a 16 x 16 area.
// Every shift, rounding and saturation is part of the result: movie frames
// go to VRAM exactly as decoded.
#include <string.h>

#include "runtime/devices/mdec/mdec_internal.h"

namespace psx_mdec {
namespace {

constexpr uint16_t kEndOfBlock = 0xFE00;

// Zig-zag index k to coefficient position, transposed: the column of z(k)
// times 8 plus its row, where z is the usual JPEG order.
constexpr uint8_t kTransposedZigZag[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

inline int sign_extend10(uint16_t e) { return int(e & 0x3FF) - ((e & 0x200) << 1); }

inline int16_t saturate(int v) { return int16_t(v < -16384 ? -16384 : v > 16383 ? 16383 : v); }

inline int round_toward_zero_bias(int c, int v) { return v > 0 ? c - 8 : v < 0 ? c + 8 : c; }

}  // namespace

uint32_t parse_block(const uint16_t* e, uint32_t n, uint32_t pos, const uint8_t* q, int16_t k[64]) {
  memset(k, 0, 64 * sizeof(int16_t));
  while (pos + 1 < n && e[pos] == kEndOfBlock) ++pos;
  uint16_t dc = e[pos++];
  int v = sign_extend10(dc);
  int scale = dc >> 10;
  k[0] = q[0] == 0 ? saturate(v * 32) : saturate(round_toward_zero_bias(v * q[0] * 16, v));
  int index = 0;
  while (pos < n) {
    uint16_t a = e[pos++];
    if (a == kEndOfBlock) break;
    index += (a >> 10) + 1;
    if (index > 63) break;
    int m = q[index] * scale;
    int av = sign_extend10(a);
    int c = m == 0 ? av * 32 : round_toward_zero_bias(((m * av) >> 3) * 16, av);
    k[kTransposedZigZag[index]] = saturate(c);
    if (index == 63) break;
  }
  ++g_mdec.blocks;
  return pos;
}

namespace {

uint32_t decode_block(const uint16_t* e, uint32_t n, uint32_t pos, const uint8_t* q, int8_t samples[64]) {
  alignas(16) int16_t k[64];
  pos = parse_block(e, n, pos, q, k);
  idct_fast(k, samples);
  return pos;
}

void decode_mono(const uint16_t* e, uint32_t n) {
  MdecState& m = g_mdec;
  uint8_t flip = m.is_signed ? 0x00 : 0x80;
  uint32_t pos = 0;
  alignas(16) int8_t s[64];
  while (pos < n) {
    pos = decode_block(e, n, pos, m.luma_q, s);
    ++m.macroblocks;
    if (!grow_output(m.out_len + 64)) continue;
    uint8_t* o = m.out + m.out_len;
    for (int i = 0; i < 64; ++i) o[i] = uint8_t(s[i]) ^ flip;
    m.out_len += 64;
  }
  m.result_status = 1;
  m.end_position = pos;
}

void emit_macroblock(const int8_t blocks[6][64]) {
  MdecState& m = g_mdec;
  const int8_t* cr = blocks[0];
  const int8_t* cb = blocks[1];
  bool is24 = m.depth == 2;
  uint32_t bytes = is24 ? 768 : 512;
  if (!grow_output(m.out_len + bytes)) return;
  uint8_t* o = m.out + m.out_len;
  alignas(16) int8_t y[16];
  for (int row = 0; row < 16; ++row) {
    const int8_t* top = blocks[2 + (row >= 8 ? 2 : 0)] + (row & 7) * 8;
    memcpy(y, top, 8);
    memcpy(y + 8, top + 64, 8);  // the block to the right
    const int8_t* crow = cr + (row >> 1) * 8;
    const int8_t* brow = cb + (row >> 1) * 8;
    if (is24) {
      row24_fast(y, crow, brow, m.is_signed, o + row * 48);
    } else {
      uint16_t px[16];
      row15_fast(y, crow, brow, m.is_signed, m.bit15, px);
      memcpy(o + row * 32, px, 32);
    }
  }
  m.out_len += bytes;
}

void decode_color(const uint16_t* e, uint32_t n) {
  MdecState& m = g_mdec;
  uint32_t pos = 0;
  uint32_t status = 1;
  alignas(16) int8_t blocks[6][64];
  while (pos < n) {
    int b = 0;
    for (; b < 6; ++b) {
      if (b > 0 && pos >= n) break;
      pos = decode_block(e, n, pos, b < 2 ? m.chroma_q : m.luma_q, blocks[b]);
    }
    if (b < 6) {  // ran out before Cb (3), Y1 (4), Y2 (5), Y3 (6) or Y4 (7)
      status = 2 + uint32_t(b);
      break;
    }
    ++m.macroblocks;
    emit_macroblock(blocks);
  }
  m.result_status = status;
  m.end_position = pos;
}

}  // namespace

void decode_command() {
  MdecState& m = g_mdec;
  m.out_len = m.out_pos = 0;
  ++g_life.decode_count;
  uint32_t n = m.param_count;
  m.last_entries = n;
  m.macroblocks = m.blocks = 0;
  m.output_words = m.underflows = 0;
  m.result_status = m.end_position = 0;
  if (m.depth >= 2) {
    decode_color(m.params, n);
    capture_native_frame();
  } else {
    decode_mono(m.params, n);
  }
}

}  // namespace psx_mdec
