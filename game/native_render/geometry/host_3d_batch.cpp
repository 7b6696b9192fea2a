// Host 3D operations: many vertices projected under one state (see
// host_3d.h). Each vertex gets exactly what od_host_3d_rtps_parts gives it
// alone: on hosts with AVX-512 the guest-exact arithmetic runs eight
// vertices at a time in 64-bit lanes (every sum, product and clamp is the
// one-vertex form's, in the same widths), the native projection and the
// records stay one vertex at a time through the shared core; elsewhere
// every vertex goes through the one-vertex core.
// GCC 12 takes the undefined pass-through operand inside the AVX-512 shift
// and move intrinsics for an uninitialised read.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <atomic>
#include <cstring>

#include "game/native_render/geometry/host_3d_batch_seam.h"
#include "game/native_render/geometry/host_3d_core.h"

namespace {

using namespace od_host_3d;

constexpr uint32_t kLanes = 8;

// The division table in 32-bit words for the lanes' gather, from the same
// closed form the table is defined by.
struct WideTable {
  int32_t at[257];
};
constexpr WideTable kWideTable = [] {
  WideTable t{};
  for (int i = 0; i <= 256; ++i) {
    const int v = ((0x40000 / (i + 0x100)) + 1) / 2 - 0x101;
    t.at[i] = v > 0 ? v : 0;
  }
  return t;
}();

// Eight vertices' guest-exact results, a row per field.
struct Lanes {
  int64_t sum[3][kLanes];
  int32_t mac[3][kLanes];
  int32_t sx[kLanes], sy[kLanes], sz[kLanes], fx[kLanes], fy[kLanes];
  int32_t valid[kLanes];
  int32_t flags[kLanes], cue_flags[kLanes];
  int32_t ir0[kLanes];
};

#define BATCH_TARGET __attribute__((target("avx512f,avx512dq,avx512cd,avx512vl,avx512bw")))

BATCH_TARGET inline __m512i wide(int64_t v) { return _mm512_set1_epi64(v); }

BATCH_TARGET inline __mmask8 outside(__m512i v, int64_t lo, int64_t hi) {
  return _mm512_cmplt_epi64_mask(v, wide(lo)) | _mm512_cmpgt_epi64_mask(v, wide(hi));
}

BATCH_TARGET inline __m512i clamped(__m512i v, int64_t lo, int64_t hi) {
  return _mm512_min_epi64(_mm512_max_epi64(v, wide(lo)), wide(hi));
}

BATCH_TARGET inline __m512i flag_where(__m512i f, __mmask8 where, uint32_t bits) {
  return _mm512_mask_or_epi64(f, where, f, wide(bits));
}

BATCH_TARGET inline __m512i summarised_lanes(__m512i f) {
  return flag_where(f, _mm512_test_epi64_mask(f, wide(kFlagErrorBits)), kFlagSummary);
}

BATCH_TARGET inline void store32(int32_t* out, __m512i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi64_epi32(v));
}

// The rotate-translate sums of eight vertices (x, y, z, pad as the four
// 16-bit parts of each lane): translation x 4096 + rotation x vertex, each
// product of two 16-bit values exact in 64 bits.
BATCH_TARGET void lane_sums(const Host3dState& s, __m512i v, __m512i sum[3]) {
  const __m512i x = _mm512_srai_epi64(_mm512_slli_epi64(v, 48), 48);
  const __m512i y = _mm512_srai_epi64(_mm512_slli_epi64(v, 32), 48);
  const __m512i z = _mm512_srai_epi64(_mm512_slli_epi64(v, 16), 48);
  for (int k = 0; k < 3; ++k) {
    __m512i t = wide(int64_t(s.translation[k]) * 4096);
    t = _mm512_add_epi64(t, _mm512_mul_epi32(wide(s.rotation[k][0]), x));
    t = _mm512_add_epi64(t, _mm512_mul_epi32(wide(s.rotation[k][1]), y));
    sum[k] = _mm512_add_epi64(t, _mm512_mul_epi32(wide(s.rotation[k][2]), z));
  }
}

// project_sums for eight vertices, without the native projection.
BATCH_TARGET void project_lanes(const Host3dState& s, const __m512i sum[3], Lanes& o) {
  __m512i f = _mm512_setzero_si512();
  const __m512i mac0 = _mm512_srai_epi64(sum[0], 12);
  const __m512i mac1 = _mm512_srai_epi64(sum[1], 12);
  const __m512i mac2 = _mm512_srai_epi64(sum[2], 12);
  f = flag_where(f, outside(mac0, -32768, 32767), kFlagIr(0));
  const __m512i ir1 = clamped(mac0, -32768, 32767);
  f = flag_where(f, outside(mac1, -32768, 32767), kFlagIr(1));
  const __m512i ir2 = clamped(mac1, -32768, 32767);
  f = flag_where(f, outside(mac2, -32768, 32767), kFlagIr(2));
  f = flag_where(f, outside(mac2, 0, 0xFFFF), kFlagSzOtz);
  const __m512i sz = clamped(mac2, 0, 0xFFFF);

  // The division: 0x1FFFF with the overflow bit where H >= 2 SZ, else the
  // table and two Newton steps in 32-bit lanes, the last product in 64.
  const __m512i h = wide(s.projection_distance);
  const __mmask8 overflow = _mm512_cmpge_epi64_mask(h, _mm512_add_epi64(sz, sz));
  f = flag_where(f, overflow, kFlagDivide);
  const __m256i sz32 = _mm512_cvtepi64_epi32(sz);
  const __m256i lead = _mm256_sub_epi32(_mm256_lzcnt_epi32(sz32), _mm256_set1_epi32(16));
  const __m256i d = _mm256_sllv_epi32(sz32, lead);
  const __m256i index =
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_and_si256(d, _mm256_set1_epi32(0x7FFF)), _mm256_set1_epi32(0x40)), 7);
  const __m256i u = _mm256_add_epi32(_mm256_i32gather_epi32(kWideTable.at, index, 4), _mm256_set1_epi32(0x101));
  const __m256i d2 = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32(0x2000080), _mm256_mullo_epi32(d, u)), 8);
  const __m256i d3 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_set1_epi32(0x80), _mm256_mullo_epi32(d2, u)), 8);
  const __m512i hz = _mm512_sllv_epi64(h, _mm512_cvtepu32_epi64(lead));
  __m512i n = _mm512_srli_epi64(_mm512_add_epi64(_mm512_mul_epu32(hz, _mm512_cvtepu32_epi64(d3)), wide(0x8000)), 16);
  n = _mm512_min_epu64(n, wide(0x1FFFF));
  n = _mm512_mask_mov_epi64(n, overflow, wide(0x1FFFF));

  const __m512i mx = _mm512_add_epi64(_mm512_mul_epi32(n, ir1), wide(s.screen_offset_x));
  const __m512i my = _mm512_add_epi64(_mm512_mul_epi32(n, ir2), wide(s.screen_offset_y));
  f = flag_where(f, _mm512_cmpgt_epi64_mask(mx, wide(INT32_MAX)) | _mm512_cmpgt_epi64_mask(my, wide(INT32_MAX)),
                 kFlagMac0Pos);
  f = flag_where(f, _mm512_cmplt_epi64_mask(mx, wide(INT32_MIN)) | _mm512_cmplt_epi64_mask(my, wide(INT32_MIN)),
                 kFlagMac0Neg);
  const __m512i qx = _mm512_srai_epi64(mx, 16), qy = _mm512_srai_epi64(my, 16);
  f = flag_where(f, outside(qx, -1024, 1023), kFlagSx);
  f = flag_where(f, outside(qy, -1024, 1023), kFlagSy);
  const __mmask8 valid = __mmask8(~(outside(mac0, -32768, 32767) | outside(mac1, -32768, 32767) |
                                    outside(mac2, 1, 65535)) &
                                  _mm512_cmplt_epi64_mask(h, _mm512_add_epi64(mac2, mac2)));

  // The depth cue: IR0 = MAC0 >> 12 saturated to 0..4096; a MAC0 beyond
  // 32 bits saturates the same way and flags its overflow.
  const __m512i t = _mm512_add_epi64(_mm512_mul_epi32(wide(s.depth_cue_slope), n), wide(s.depth_cue_base));
  __m512i g = flag_where(f, _mm512_cmpgt_epi64_mask(t, wide(INT32_MAX)), kFlagMac0Pos | kFlagIr0);
  g = flag_where(g, _mm512_cmplt_epi64_mask(t, wide(INT32_MIN)), kFlagMac0Neg | kFlagIr0);
  const __m512i q0 = _mm512_srai_epi64(t, 12);
  g = flag_where(g, outside(q0, 0, 4096), kFlagIr0);

  for (int k = 0; k < 3; ++k) _mm512_storeu_si512(o.sum[k], sum[k]);
  store32(o.mac[0], mac0);
  store32(o.mac[1], mac1);
  store32(o.mac[2], mac2);
  store32(o.sx, clamped(qx, -1024, 1023));
  store32(o.sy, clamped(qy, -1024, 1023));
  store32(o.sz, sz);
  store32(o.fx, mx);
  store32(o.fy, my);
  store32(o.valid, _mm512_maskz_mov_epi64(valid, wide(1)));
  store32(o.flags, summarised_lanes(f));
  store32(o.cue_flags, summarised_lanes(g));
  store32(o.ir0, clamped(q0, 0, 4096));
}

// Lane i's record as project_sums writes it, the native projection done
// here.
inline void lane_record(const Host3dState& s, const Lanes& l, uint32_t i, const Host3dVertex& v, const View& view,
                        ProjectedPosition& out) {
  out = ProjectedPosition{};
  out.screen_x = int16_t(l.sx[i]);
  out.screen_y = int16_t(l.sy[i]);
  out.screen_z = uint16_t(l.sz[i]);
  out.screen_x_fixed = l.fx[i];
  out.screen_y_fixed = l.fy[i];
  out.view_x = l.mac[0][i];
  out.view_y = l.mac[1][i];
  out.view_z = l.mac[2][i];
  out.screen_offset_x = s.screen_offset_x;
  out.screen_offset_y = s.screen_offset_y;
  out.projection_distance = s.projection_distance;
  out.projection_valid = uint8_t(l.valid[i]);
  if (!view.enabled) return;
  double position[3];
  bool known = true;
  if (s.native_transform_enabled) {
    known = native_view(s, v, position);
  } else {
    const int64_t sum[3] = {l.sum[0][i], l.sum[1][i], l.sum[2][i]};
    integer_view(sum, position);
  }
  if (known && native_screen(s, position, view.margin_fixed, &out.native_x, &out.native_y, &out.native_depth_q12)) {
    out.native_valid = 1;
    out.native_margin = view.margin_fixed;
  }
}

BATCH_TARGET void project_wide(const Host3dState& s, const Host3dVertex* vertices, uint32_t count,
                               ProjectedPosition* out, uint32_t* out_flags, uint32_t* out_cue_flags,
                               uint16_t* out_depth_cue) {
  const View view = od_host_3d::view();
  Lanes lanes;
  for (uint32_t first = 0; first < count; first += kLanes) {
    const uint32_t n = count - first < kLanes ? count - first : kLanes;
    // A short last group is loaded from a copy, so no load reaches past the
    // caller's array.
    Host3dVertex tail[kLanes] = {};
    const Host3dVertex* group = vertices + first;
    if (n < kLanes) group = static_cast<const Host3dVertex*>(std::memcpy(tail, group, n * sizeof *group));
    const __m512i v = _mm512_loadu_si512(group);
    __m512i sum[3];
    lane_sums(s, v, sum);
    project_lanes(s, sum, lanes);
    for (uint32_t i = 0; i < n; ++i) {
      lane_record(s, lanes, i, vertices[first + i], view, out[first + i]);
      if (out_flags) out_flags[first + i] = uint32_t(lanes.flags[i]);
      if (out_cue_flags) out_cue_flags[first + i] = uint32_t(lanes.cue_flags[i]);
      if (out_depth_cue) out_depth_cue[first + i] = uint16_t(lanes.ir0[i]);
    }
  }
}

void project_one_by_one(const Host3dState& s, const Host3dVertex* vertices, uint32_t count, ProjectedPosition* out,
                        uint32_t* out_flags, uint32_t* out_cue_flags, uint16_t* out_depth_cue) {
  const View view = od_host_3d::view();
  for (uint32_t i = 0; i < count; ++i) {
    int16_t ir0 = 0;
    uint32_t position = 0;
    const uint32_t cue = project(s, vertices[i], view, &ir0, out[i], &position);
    if (out_flags) out_flags[i] = summarised(position);
    if (out_cue_flags) out_cue_flags[i] = summarised(cue);
    if (out_depth_cue) out_depth_cue[i] = uint16_t(ir0);
  }
}

uint32_t host_lanes() {
  static const uint32_t lanes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                                        __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vl") &&
                                        __builtin_cpu_supports("avx512bw")
                                    ? kLanes
                                    : 1;
  return lanes;
}

std::atomic<uint32_t> s_lanes{0};  // 0: the host's

}  // namespace

int od_host_3d_rtps_batch(const Host3dState* state, const Host3dVertex* vertices, uint32_t count,
                          ProjectedPosition* out, uint32_t* out_flags, uint32_t* out_cue_flags,
                          uint16_t* out_depth_cue) {
  if (!state || !vertices || !out) return 0;
  if (od_host_3d_batch_lanes() == kLanes)
    project_wide(*state, vertices, count, out, out_flags, out_cue_flags, out_depth_cue);
  else
    project_one_by_one(*state, vertices, count, out, out_flags, out_cue_flags, out_depth_cue);
  return 1;
}

uint32_t od_host_3d_batch_lanes(void) {
  const uint32_t chosen = s_lanes.load(std::memory_order_relaxed);
  return chosen ? chosen : host_lanes();
}

uint32_t od_host_3d_batch_host_lanes(void) { return host_lanes(); }

bool od_host_3d_seam_set_batch_lanes(uint32_t lanes) {
  if (lanes != 1 && (lanes != kLanes || host_lanes() != kLanes)) return false;
  s_lanes.store(lanes, std::memory_order_relaxed);
  return true;
}
