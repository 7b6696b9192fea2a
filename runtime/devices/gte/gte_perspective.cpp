// GTE perspective commands: RTPS and RTPT (rotate, translate and project one
// or three vertices into the screen and depth FIFOs), NCLIP (the winding of
// the three newest screen points) and AVSZ3/AVSZ4 (scaled depth averages).
//
// The perspective quotient H / SZ3 is computed the way the console does it,
// by a reciprocal table and two Newton steps, never by a host division, so
// every rounding matches. The table is a compile-time constant.
//
// The precise winding state (the sign of the last NCLIP from sub-pixel
// positions, when the precise layer knows them) and its counters are module
// state; the rest of the side outputs go through the hooks of gte_side.h.
// Guest thread only.
#include <algorithm>
#include <array>
#include <bit>

#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte/gte_arith.h"
#include "runtime/devices/gte/gte_side.h"
#include "runtime/devices/gte/gte_state.h"

namespace Corvane::GTE {
namespace {

// Reciprocal seeds: entry i = max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101).
constexpr std::array<uint8_t, 257> make_unr_table() {
  std::array<uint8_t, 257> t{};
  for (int i = 0; i <= 256; ++i) t[i] = (uint8_t)std::max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101);
  return t;
}
constexpr std::array<uint8_t, 257> kUnr = make_unr_table();

// The same table by the console's own iteration; both must agree.
constexpr bool unr_matches_iteration() {
  std::array<uint8_t, 257> t{};
  for (uint32_t i = 256; i < 512; ++i) {
    uint32_t x = (1024 - i) & 0x3FFF;
    for (int n = 0; n < 3; ++n) x = ((0x80000 - i * x) * x) >> 18;
    t[i - 256] = (uint8_t)(((x + 1) >> 1) - 1);
  }
  t[256] = t[255];
  return t == kUnr;
}
static_assert(unr_matches_iteration());
static_assert(kUnr[0] == 0xFF && kUnr[255] == 0 && kUnr[256] == 0);

// H / SZ3 in 1.16 fixed point, limited to 0x1FFFF (FLAG bit 17 on overflow).
inline uint32_t divide(uint32_t& flag, uint32_t h, uint32_t sz3) {
  if (h >= sz3 * 2) {
    flag |= kFlagDivide;
    return 0x1FFFF;
  }
  int z = std::countl_zero((uint16_t)sz3);
  uint64_t n = (uint64_t)h << z;
  int32_t d = (int32_t)(sz3 << z);
  int32_t u = kUnr[((d & 0x7FFF) + 0x40) >> 7] + 0x101;
  int32_t d2 = (0x2000080 - d * u) >> 8;
  int32_t d3 = (0x0000080 + d2 * u) >> 8;
  uint64_t q = (n * (uint64_t)(uint32_t)d3 + 0x8000) >> 16;
  return q > 0x1FFFF ? 0x1FFFF : (uint32_t)q;
}

// A 64-bit MAC0-sized result: FLAG bits 16/15 when outside 32 bits.
inline void check_mac0(uint32_t& flag, int64_t v) {
  flag |= v > INT32_MAX ? kFlagMac0Pos : 0;
  flag |= v < INT32_MIN ? kFlagMac0Neg : 0;
}

struct PreciseWinding {
  int32_t raw_mac0;
  bool valid;
  uint8_t sign;  // 0xFF negative, 1 positive, 0 zero
  uint64_t tests, disagreements, fallbacks;
};
PreciseWinding s_winding;

}  // namespace

void gte_rtps_internal(GTEState* s, const int16_t* v, bool last, uint32_t command) {
  const int shift = cmd_shift(command);
  const int32_t floor = cmd_ir_floor(command);
  uint32_t f = 0;  // FLAG bits of this vertex, kept in a register
  // The sums wrap at 44 bits as the console's adder does; the depth below
  // and the division after it come from the wrapped sum.
  int64_t sum[3];
  for (int k = 0; k < 3; ++k) {
    sum[k] = mac_row(f, k, (int64_t)s->TR[k] * 0x1000, s->RT[k], v[0], v[1], v[2]);
    s->MAC[k + 1] = (int32_t)(sum[k] >> shift);
  }
  s->IR[1] = clamp_ir(f, 0, s->MAC[1], floor);
  s->IR[2] = clamp_ir(f, 1, s->MAC[2], floor);
  // IR3 saturates silently; its flag follows the depth before the sf shift.
  s->IR[3] = (int16_t)std::clamp<int32_t>(s->MAC[3], floor, 0x7FFF);
  const int64_t depth = sum[2] >> 12;
  f |= depth < -0x8000 || depth > 0x7FFF ? kFlagIr(2) : 0;

  s->SZ[0] = s->SZ[1];
  s->SZ[1] = s->SZ[2];
  s->SZ[2] = s->SZ[3];
  const uint16_t sz3 = (uint16_t)clamp_flag(f, depth, 0, 0xFFFF, kFlagSzOtz);
  s->SZ[3] = sz3;
  const int64_t q = divide(f, s->H, sz3);

  int64_t nx = s->IR[1] * q;
  if (PSX_UNLIKELY(g_gte_side_channels & kSideScreenX)) nx = gte_side_screen_x(nx, sz3);
  const int64_t mx = (int64_t)s->OFX + nx;
  const int64_t my = (int64_t)s->OFY + s->IR[2] * q;
  check_mac0(f, mx);
  check_mac0(f, my);
  const int32_t sx = (int32_t)clamp_flag(f, mx >> 16, -0x400, 0x3FF, kFlagSx);
  const int32_t sy = (int32_t)clamp_flag(f, my >> 16, -0x400, 0x3FF, kFlagSy);
  s->SXY[0] = s->SXY[1];
  s->SXY[1] = s->SXY[2];
  s->SXY[2] = s->SXY[3] = (uint32_t)sy << 16 | ((uint32_t)sx & 0xFFFF);

  if (PSX_UNLIKELY(g_gte_side_channels & kSideProjectionRecord) && !gte_replaying()) {
    const GteProjection p{mx, my, sum[0], sum[1], sum[2], s->OFX, s->OFY, s->SXY[2],
                          s->H, sz3, (int16_t)sx, (int16_t)sy};
    gte_side_projected(&p);
  }

  if (last) {
    const int64_t t = q * s->DQA + s->DQB;
    s->MAC[0] = (int32_t)t;
    check_mac0(f, t);
    // Beyond 32 bits IR0 follows the sign; within, t / 4096 limited to 0..1.0.
    const int64_t ir0 = t > INT32_MAX ? 0x1000 : t < INT32_MIN ? 0 : t >> 12;
    s->IR[0] = (int16_t)clamp_flag(f, ir0, 0, 0x1000, kFlagIr0);
    f |= t > INT32_MAX || t < INT32_MIN ? kFlagIr0 : 0;
  }
  s->FLAG |= f;
}

void gte_rtps(GTEState* s, uint32_t command) {
  s->FLAG = 0;
  gte_rtps_internal(s, s->V[0], true, command);
  flag_summarise(s);
}

void gte_rtpt(GTEState* s, uint32_t command) {
  s->FLAG = 0;
  gte_rtps_internal(s, s->V[0], false, command);
  gte_rtps_internal(s, s->V[1], false, command);
  gte_rtps_internal(s, s->V[2], true, command);
  flag_summarise(s);
}

void gte_nclip(GTEState* s, uint32_t) {
  s->FLAG = 0;
  int64_t x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = (int16_t)s->SXY[i];
    y[i] = (int16_t)(s->SXY[i] >> 16);
  }
  const int64_t m = x[0] * (y[1] - y[2]) + x[1] * (y[2] - y[0]) + x[2] * (y[0] - y[1]);
  check_mac0(s->FLAG, m);
  s->MAC[0] = (int32_t)m;

  s_winding.raw_mac0 = s->MAC[0];
  s_winding.valid = false;
  if (PSX_LIKELY(!(g_gte_side_channels & kSidePreciseNclip)) || gte_replaying()) return;
  GtePrecisePoint p[3];
  const int known = gte_side_precise_points(s, p);
  if (known < 0) return;
  if (known == 0) {
    ++s_winding.fallbacks;
    return;
  }
  ++s_winding.tests;
  const int64_t c = (int64_t)(p[1].x - p[0].x) * (p[2].y - p[0].y) - (int64_t)(p[1].y - p[0].y) * (p[2].x - p[0].x);
  s_winding.sign = c < 0 ? 0xFF : c > 0 ? 1 : 0;
  s_winding.valid = true;
  if ((c < 0 && s->MAC[0] >= 0) || (c > 0 && s->MAC[0] <= 0)) ++s_winding.disagreements;
}

namespace {

// OTZ = the scaled depth sum / 4096, limited to 0..0xFFFF.
void average_z(GTEState* s, int64_t depth_sum, int16_t factor) {
  s->FLAG = 0;
  const int64_t v = depth_sum * factor;
  s->MAC[0] = (int32_t)v;
  if (v > INT32_MAX) {
    s->FLAG |= kFlagMac0Pos | kFlagSzOtz;
    s->OTZ = 0xFFFF;
  } else if (v < INT32_MIN) {
    s->FLAG |= kFlagMac0Neg | kFlagSzOtz;
    s->OTZ = 0;
  } else if (v < 0) {
    s->FLAG |= kFlagSzOtz;
    s->OTZ = 0;
  } else if ((v >> 12) > 0xFFFF) {
    s->FLAG |= kFlagSzOtz;
    s->OTZ = 0xFFFF;
  } else {
    s->OTZ = (uint16_t)(v >> 12);
  }
  flag_summarise(s);
}

}  // namespace

void gte_avsz3(GTEState* s) { average_z(s, (int64_t)s->SZ[1] + s->SZ[2] + s->SZ[3], s->ZSF3); }

void gte_avsz4(GTEState* s) { average_z(s, (int64_t)s->SZ[0] + s->SZ[1] + s->SZ[2] + s->SZ[3], s->ZSF4); }

void gte_nclip_precise_forget() { s_winding.valid = false; }

GteWindingState gte_nclip_precise_state() {
  return GteWindingState{s_winding.raw_mac0, s_winding.sign, uint8_t(s_winding.valid ? 1 : 0)};
}

void gte_nclip_precise_restore(const GteWindingState& w) {
  s_winding.raw_mac0 = w.raw_mac0;
  s_winding.sign = w.sign;
  s_winding.valid = w.valid != 0;
}

}  // namespace Corvane::GTE

int gte_nclip_precise_bltz(uint32_t value) {
  const auto& w = Corvane::GTE::s_winding;
  if (w.valid && (int32_t)value == w.raw_mac0) return w.sign >> 7;
  return (int)(value >> 31);
}

void gte_nclip_precise_stats(uint64_t* tests, uint64_t* fallbacks, uint64_t* disagreements) {
  const auto& w = Corvane::GTE::s_winding;
  if (tests) *tests = w.tests;
  if (fallbacks) *fallbacks = w.fallbacks;
  if (disagreements) *disagreements = w.disagreements;
}
