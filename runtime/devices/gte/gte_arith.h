// Shared fixed-point steps of the GTE commands: 44-bit accumulator checks,
// IR saturation, the command word's fields and the colour FIFO push. Every
// step raises its FLAG bits on the working record; FLAG bit 31 (the error
// summary) is left to the end of the command.
//
// C++ only: the GTE and the native render core's host 3D operations, which
// reproduce its arithmetic.
#pragma once

#include <stdint.h>

#include <algorithm>

#include "runtime/core/export.h"
#include "runtime/devices/gte/gte_state.h"

namespace Corvane::GTE {

// FLAG bits by meaning. Rows and components count from 0 (MAC1/IR1/red).
constexpr uint32_t kFlagMacPos(int row) { return 1u << (30 - row); }
constexpr uint32_t kFlagMacNeg(int row) { return 1u << (27 - row); }
constexpr uint32_t kFlagIr(int row) { return 1u << (24 - row); }
constexpr uint32_t kFlagColour(int component) { return 1u << (21 - component); }
constexpr uint32_t kFlagSzOtz = 1u << 18;
constexpr uint32_t kFlagDivide = 1u << 17;
constexpr uint32_t kFlagMac0Pos = 1u << 16;
constexpr uint32_t kFlagMac0Neg = 1u << 15;
constexpr uint32_t kFlagSx = 1u << 14;
constexpr uint32_t kFlagSy = 1u << 13;
constexpr uint32_t kFlagIr0 = 1u << 12;
constexpr uint32_t kFlagErrorBits = 0x7F87E000u;  // bits that raise the summary
constexpr uint32_t kFlagSummary = 1u << 31;

constexpr int64_t kMac44Max = (int64_t(1) << 43) - 1;
constexpr int64_t kMac44Min = -(int64_t(1) << 43);

// The command word's fields.
inline int cmd_shift(uint32_t command) { return (command >> 19) & 1 ? 12 : 0; }
inline int32_t cmd_ir_floor(uint32_t command) { return (command >> 10) & 1 ? 0 : -0x8000; }
inline uint32_t cmd_mx(uint32_t command) { return (command >> 17) & 3; }
inline uint32_t cmd_v(uint32_t command) { return (command >> 15) & 3; }
inline uint32_t cmd_cv(uint32_t command) { return (command >> 13) & 3; }

inline void flag_summarise(GTEState* s) {
  if (s->FLAG & kFlagErrorBits) s->FLAG |= kFlagSummary;
}

// x reduced to a signed 44-bit value.
inline int64_t wrap44(int64_t x) { return (int64_t)((uint64_t)x << 20) >> 20; }

// The 44-bit overflow check of MAC row `row` (0..2), into `flag`. The
// helpers below raise FLAG bits in the flag word they are given.
inline void check44(uint32_t& flag, int row, int64_t x) {
  if (x > kMac44Max) flag |= kFlagMacPos(row);
  else if (x < kMac44Min) flag |= kFlagMacNeg(row);
}

// Checked accumulation: acc + x, checked, then wrapped for the next term.
inline int64_t acc44(uint32_t& flag, int row, int64_t acc, int64_t x) {
  int64_t sum = acc + x;
  check44(flag, row, sum);
  return wrap44(sum);
}

// Bases (a 32-bit vector times 0x1000) from which three products of 16-bit
// values cannot carry a partial sum out of 44 bits; from these the checks
// and wraps between the terms change nothing.
constexpr int64_t kSafeBaseMax = kMac44Max - 3 * (int64_t(1) << 30);
constexpr int64_t kSafeBaseMin = kMac44Min + 3 * (int64_t(1) << 30);

// base + m0*x + m1*y + m2*z for MAC row `row`: every partial sum, the final
// one included, checked against 44 bits and wrapped.
inline int64_t mac_row(uint32_t& flag, int row, int64_t base, const int16_t* m, int32_t x, int32_t y, int32_t z) {
  const int64_t p0 = (int64_t)m[0] * x, p1 = (int64_t)m[1] * y, p2 = (int64_t)m[2] * z;
  if (PSX_LIKELY(base >= kSafeBaseMin && base <= kSafeBaseMax)) return base + p0 + p1 + p2;
  int64_t a = acc44(flag, row, base, p0);
  a = acc44(flag, row, a, p1);
  return acc44(flag, row, a, p2);
}

// x clamped to lo..hi, raising `bit` when clamped (no branch).
inline int64_t clamp_flag(uint32_t& flag, int64_t x, int64_t lo, int64_t hi, uint32_t bit) {
  const int64_t c = std::clamp(x, lo, hi);
  flag |= c != x ? bit : 0;
  return c;
}

// IR(row + 1) = x clamped to floor..0x7FFF, raising the row's IR flag.
inline int16_t clamp_ir(uint32_t& flag, int row, int64_t x, int32_t floor) {
  return (int16_t)clamp_flag(flag, x, floor, 0x7FFF, kFlagIr(row));
}

// MAC1-MAC3 = the three values; IR1-IR3 = lim(MAC).
inline void set_mac_ir(GTEState* s, const int64_t* values, int shift, int32_t floor) {
  for (int k = 0; k < 3; ++k) {
    s->MAC[k + 1] = (int32_t)(values[k] >> shift);
    s->IR[k + 1] = clamp_ir(s->FLAG, k, s->MAC[k + 1], floor);
  }
}

// RGB0 = RGB1, RGB1 = RGB2, RGB2 = the code byte of RGBC and MAC1-MAC3 / 16
// clamped to 0..255.
inline void push_colour(GTEState* s) {
  uint32_t rgb = s->RGBC & 0xFF000000u;
  for (int c = 0; c < 3; ++c) rgb |= (uint32_t)clamp_flag(s->FLAG, s->MAC[c + 1] >> 4, 0, 255, kFlagColour(c)) << (8 * c);
  s->RGB[0] = s->RGB[1];
  s->RGB[1] = s->RGB[2];
  s->RGB[2] = rgb;
}

}  // namespace Corvane::GTE
