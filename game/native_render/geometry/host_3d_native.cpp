// Host 3D operations, the native half: the double-precision projection for
// the host's native view, the native depth, the native transform helpers and
// the native view settings (see host_3d.h).
//
// The settings are module state written by the world-map view setup on the
// guest's thread between frames and read by projections on any thread; they
// live in atomics, the switch and margin in one word so that a projection
// reads a consistent pair. Everything else touches only its arguments.
#include "game/native_render/geometry/host_3d_native.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr double kMaxFactor = 1.9999847412109375;  // 0x1FFFF / 65536, the GTE's largest quotient
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo32 = 4294967296.0;
constexpr double kQ12 = 1.0 / 4096.0;

struct NativeView {
  // bit 32 enabled, low 32 bits the 16.16 margin added to native x
  std::atomic<uint64_t> switch_and_margin{0};
  std::atomic<int32_t> margin_pixels{0};
  // numerator << 32 | denominator
  std::atomic<uint64_t> aspect{uint64_t(4) << 32 | 3};
};
NativeView s_view;

// x reduced into -2^31..2^31 - 1 modulo 2^32.
double wrap32(double x) {
  if (x >= -kTwo31 && x < kTwo31) return x;
  return x - std::floor((x + kTwo31) / kTwo32) * kTwo32;
}

bool fits32(double x) { return std::isfinite(x) && x >= -kTwo31 && x <= kTwo31 - 1; }

// x rounded half away from zero, for |x| below 2^52 (where x - trunc(x) is
// exact); the same as llround without the library call.
int64_t round_half_away(double x) {
  int64_t t = int64_t(x);
  const double f = x - double(t);
  if (f >= 0.5) ++t;
  else if (f <= -0.5) --t;
  return t;
}

void store_view(bool enabled, int32_t margin_fixed, int32_t margin_pixels, uint32_t num, uint32_t den) {
  s_view.switch_and_margin.store((enabled ? uint64_t(1) << 32 : 0) | uint32_t(margin_fixed),
                                 std::memory_order_relaxed);
  s_view.margin_pixels.store(margin_pixels, std::memory_order_relaxed);
  s_view.aspect.store(uint64_t(num) << 32 | den, std::memory_order_relaxed);
}

bool view_enabled() { return s_view.switch_and_margin.load(std::memory_order_relaxed) >> 32; }

}  // namespace

namespace od_host_3d {

View view() {
  const uint64_t w = s_view.switch_and_margin.load(std::memory_order_relaxed);
  return View{(w >> 32) != 0, int32_t(uint32_t(w))};
}

void native_rotated(const Host3dState& s, const Host3dVertex& v, double out[3]) {
  const int64_t vin[3] = {v.x, v.y, v.z};
  for (int k = 0; k < 3; ++k) {
    const double* row = s.native_rotation[k];
    out[k] = (row[0] * double(vin[0]) + row[1] * double(vin[1]) + row[2] * double(vin[2])) * kQ12;
  }
}

bool native_translate(const double rotated[3], const double translation[3], double view[3]) {
  for (int k = 0; k < 3; ++k) {
    view[k] = rotated[k] + translation[k];
    if (!std::isfinite(view[k])) return false;
  }
  return true;
}

bool native_view(const Host3dState& s, const Host3dVertex& v, double view[3]) {
  if (!s.native_transform_enabled) {
    const int64_t vin[3] = {v.x, v.y, v.z};
    int64_t sum[3];
    for (int k = 0; k < 3; ++k)
      sum[k] = int64_t(s.translation[k]) * 4096 + s.rotation[k][0] * vin[0] + s.rotation[k][1] * vin[1] +
               s.rotation[k][2] * vin[2];
    integer_view(sum, view);
    return true;
  }
  double rotated[3];
  native_rotated(s, v, rotated);
  return native_translate(rotated, s.native_translation, view);
}

void integer_view(const int64_t sum[3], double view[3]) {
  // Below 2^48 in magnitude: exact in a double.
  for (int k = 0; k < 3; ++k) view[k] = double(sum[k]) * kQ12;
}

bool native_screen(const Host3dState& s, const double view_in[3], int32_t margin_fixed, int32_t* out_x,
                   int32_t* out_y, int32_t* out_depth_q12) {
  const double x = wrap32(view_in[0]), y = wrap32(view_in[1]), z = wrap32(view_in[2]);
  const double h = s.projection_distance;
  const double factor = z <= 0 ? kMaxFactor : std::min(h / std::min(z, 65535.0), kMaxFactor);
  const double sx = double(s.screen_offset_x) + margin_fixed + std::clamp(x, -32768.0, 32767.0) * factor * 65536;
  const double sy = double(s.screen_offset_y) + std::clamp(y, -32768.0, 32767.0) * factor * 65536;
  if (!fits32(sx) || !fits32(sy)) return false;
  *out_x = int32_t(round_half_away(sx));
  *out_y = int32_t(round_half_away(sy));
  if (out_depth_q12) *out_depth_q12 = z > 0 ? od_host_3d_native_depth_q12(s.projection_distance, z) : 0;
  return true;
}

}  // namespace od_host_3d

int32_t od_host_3d_native_depth_q12(uint32_t projection_distance, double depth) {
  if (!std::isfinite(depth) || depth <= 0) return 0;
  // The projection factor saturates at H x 65536 / 131071 (about H / 2), so
  // nothing nearer is told apart. A depth above H x 0.5000039 lies above that
  // floor however it rounds, and skips the division.
  const double h = projection_distance;
  const double b = depth > h * 0.5000039 ? depth : std::max(h * 65536.0 / 131071.0, depth);
  if (b > 65535) return 65535 * 4096;
  if (b < 1) return 0;
  return int32_t(round_half_away(b * 4096));
}

int od_host_3d_native_project(const Host3dState* state, const Host3dVertex* vertex, int32_t* out_x, int32_t* out_y,
                              int32_t* out_depth_q12) {
  if (!state || !vertex || !out_x || !out_y) return 0;
  const od_host_3d::View v = od_host_3d::view();
  double view[3];
  if (!v.enabled || !od_host_3d::native_view(*state, *vertex, view)) return 0;
  return od_host_3d::native_screen(*state, view, v.margin_fixed, out_x, out_y, out_depth_q12);
}

double od_host_3d_native_transform_point(const Host3dState* state, const double point[3], double out[3]) {
  if (!state || !point || !out) return 0;
  double r[3];
  for (int k = 0; k < 3; ++k)
    r[k] = (state->rotation[k][0] * point[0] + state->rotation[k][1] * point[1] + state->rotation[k][2] * point[2]) *
               kQ12 +
           state->translation[k];
  for (int k = 0; k < 3; ++k) out[k] = r[k];
  return r[2];
}

int od_host_3d_native_compose_rotation(const Host3dState* state, const int16_t m[3][3], double out[3][3]) {
  if (!state || !m || !out) return 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[i][j] = (double(state->rotation[i][0]) * m[0][j] + double(state->rotation[i][1]) * m[1][j] +
                   double(state->rotation[i][2]) * m[2][j]) *
                  kQ12;
  return 1;
}

int od_host_3d_set_native_transform(Host3dState* state, const double rotation[3][3], const double translation[3]) {
  if (!state || !translation) return 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) state->native_rotation[i][j] = rotation ? rotation[i][j] : state->rotation[i][j];
    state->native_translation[i] = translation[i];
  }
  state->native_transform_enabled = 1;
  return 1;
}

void od_host_3d_configure_native_view_aspect(int enabled, int32_t margin_fixed, uint16_t numerator,
                                             uint16_t denominator) {
  if (!enabled) {
    store_view(false, 0, 0, 4, 3);
    return;
  }
  const int32_t pixels = margin_fixed > 0 ? int32_t((int64_t(margin_fixed) + 0xFFFF) >> 16) : 0;
  store_view(true, margin_fixed, pixels, numerator ? numerator : 4, denominator ? denominator : 3);
}

void od_host_3d_configure_native_view(int enabled, int32_t margin_fixed) {
  od_host_3d_configure_native_view_aspect(enabled, margin_fixed, 4, 3);
}

void od_host_3d_configure_native_view_margin(int32_t margin_pixels) {
  s_view.margin_pixels.store(view_enabled() ? margin_pixels : 0, std::memory_order_relaxed);
}

int32_t od_host_3d_native_view_margin(void) {
  const int32_t m = s_view.margin_pixels.load(std::memory_order_relaxed);
  return view_enabled() && m >= 0 ? m : 0;
}

uint64_t od_host_3d_native_view_key(void) { return s_view.switch_and_margin.load(std::memory_order_relaxed); }

uint32_t od_host_3d_native_view_depth_limit(uint32_t limit) {
  const uint64_t a = s_view.aspect.load(std::memory_order_relaxed);
  const uint64_t num = a >> 32, den = uint32_t(a);
  if (!view_enabled() || 3 * num <= 4 * den) return limit;
  return uint32_t(std::min<uint64_t>(0xFFFFFFFFu, (uint64_t(limit) * num * 3 + 2 * den) / (4 * den)));
}
