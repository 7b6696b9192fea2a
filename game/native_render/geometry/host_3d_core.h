// The one-vertex projection core that the single and the batched
// projections share (host_3d.cpp, host_3d_batch.cpp), so that both give
// the same bits. C++ only, internal to the geometry group.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/host_3d_native.h"
#include "runtime/devices/gte/gte_arith.h"

namespace od_host_3d {

using Corvane::GTE::clamp_flag;
using Corvane::GTE::kFlagDivide;
using Corvane::GTE::kFlagErrorBits;
using Corvane::GTE::kFlagIr;
using Corvane::GTE::kFlagIr0;
using Corvane::GTE::kFlagMac0Neg;
using Corvane::GTE::kFlagMac0Pos;
using Corvane::GTE::kFlagSummary;
using Corvane::GTE::kFlagSx;
using Corvane::GTE::kFlagSy;
using Corvane::GTE::kFlagSzOtz;

inline uint32_t summarised(uint32_t flag) { return flag & kFlagErrorBits ? flag | kFlagSummary : flag; }

// H / SZ in 1.16 by the GTE's table and two Newton steps; 0x1FFFF with the
// divide-overflow bit when H >= 2 * SZ (which includes SZ = 0).
inline uint32_t divide(uint32_t& flag, uint32_t h, uint32_t sz) {
  if (h >= sz * 2) {
    flag |= kFlagDivide;
    return 0x1FFFF;
  }
  const int z = std::countl_zero(uint16_t(sz));
  const int32_t d = int32_t(sz << z);
  const int32_t u = od_host_3d_division_table[((d & 0x7FFF) + 0x40) >> 7] + 0x101;
  const int32_t d2 = (0x2000080 - d * u) >> 8;
  const int32_t d3 = (0x80 + d2 * u) >> 8;
  const uint64_t n = ((uint64_t(h) << z) * uint64_t(uint32_t(d3)) + 0x8000) >> 16;
  return n > 0x1FFFF ? 0x1FFFF : uint32_t(n);
}

// One vertex into its projected position from its rotate-translate sums
// (translation x 4096 + rotation x vertex): returns the vertex's FLAG bits
// (without the summary bit) and, when ir0 is given, computes the depth cue
// into it. native_position(double[3]) -> bool gives the vertex's native view
// position. The GTE's Z FIFO needs no keeping here: after a call's last
// vertex it holds the calls' screen depths, newest last. Inlined into each
// caller, so a quad's four vertices share their loads of the state.
template <typename NativePosition>
[[gnu::always_inline]] inline uint32_t project_sums(const Host3dState& s, const int64_t sum[3],
                                                    NativePosition native_position, const od_host_3d::View& view,
                                                    int16_t* ir0, ProjectedPosition& out,
                                                    uint32_t* position_flags = nullptr) {
  out = ProjectedPosition{};
  uint32_t f = 0;
  const int64_t mac[3] = {sum[0] >> 12, sum[1] >> 12, sum[2] >> 12};
  const int64_t ir1 = clamp_flag(f, mac[0], -32768, 32767, kFlagIr(0));
  const int64_t ir2 = clamp_flag(f, mac[1], -32768, 32767, kFlagIr(1));
  if (mac[2] < -32768 || mac[2] > 32767) f |= kFlagIr(2);

  const uint16_t sz = uint16_t(clamp_flag(f, mac[2], 0, 0xFFFF, kFlagSzOtz));
  const uint32_t h = s.projection_distance;
  const int64_t n = divide(f, h, sz);

  // The screen sums are MAC0-sized: the GTE flags them beyond 32 bits.
  const int64_t mx = n * ir1 + s.screen_offset_x;
  const int64_t my = n * ir2 + s.screen_offset_y;
  for (int64_t m : {mx, my}) {
    if (m > INT32_MAX) f |= kFlagMac0Pos;
    if (m < INT32_MIN) f |= kFlagMac0Neg;
  }
  out.screen_x = int16_t(clamp_flag(f, mx >> 16, -1024, 1023, kFlagSx));
  out.screen_y = int16_t(clamp_flag(f, my >> 16, -1024, 1023, kFlagSy));
  out.screen_z = sz;
  out.screen_x_fixed = int32_t(uint32_t(uint64_t(mx)));
  out.screen_y_fixed = int32_t(uint32_t(uint64_t(my)));
  out.view_x = int32_t(mac[0]);
  out.view_y = int32_t(mac[1]);
  out.view_z = int32_t(mac[2]);
  out.screen_offset_x = s.screen_offset_x;
  out.screen_offset_y = s.screen_offset_y;
  out.projection_distance = uint16_t(h);
  out.projection_valid = mac[0] >= -32768 && mac[0] <= 32767 && mac[1] >= -32768 && mac[1] <= 32767 &&
                         mac[2] >= 1 && mac[2] <= 65535 && int64_t(h) < 2 * mac[2];

  if (view.enabled) {
    double position[3];
    if (native_position(position) && od_host_3d::native_screen(s, position, view.margin_fixed, &out.native_x,
                                                               &out.native_y, &out.native_depth_q12)) {
      out.native_valid = 1;
      out.native_margin = view.margin_fixed;
    }
  }

  if (position_flags) *position_flags = f;
  if (ir0) {
    const int64_t t = int64_t(s.depth_cue_slope) * n + s.depth_cue_base;
    if (t > INT32_MAX) {
      f |= kFlagMac0Pos | kFlagIr0;
      *ir0 = 4096;
    } else if (t < INT32_MIN) {
      f |= kFlagMac0Neg | kFlagIr0;
      *ir0 = 0;
    } else {
      *ir0 = int16_t(clamp_flag(f, t >> 12, 0, 4096, kFlagIr0));
    }
  }
  return f;
}

// One vertex of a state: its sums formed here, its native position from the
// native transform when enabled, else from the sums.
[[gnu::always_inline]] inline uint32_t project(const Host3dState& s, const Host3dVertex& v,
                                               const od_host_3d::View& view, int16_t* ir0, ProjectedPosition& out,
                                               uint32_t* position_flags = nullptr) {
  int64_t sum[3];
  for (int k = 0; k < 3; ++k)
    sum[k] = int64_t(s.translation[k]) * 4096 + int64_t(s.rotation[k][0]) * v.x + int64_t(s.rotation[k][1]) * v.y +
             int64_t(s.rotation[k][2]) * v.z;
  const auto native_position = [&](double position[3]) __attribute__((always_inline)) {
    if (s.native_transform_enabled) return od_host_3d::native_view(s, v, position);
    od_host_3d::integer_view(sum, position);
    return true;
  };
  return project_sums(s, sum, native_position, view, ir0, out, position_flags);
}

}  // namespace od_host_3d
