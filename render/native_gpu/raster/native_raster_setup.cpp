// Triangle and depth-plane setup (see native_raster.h). The planes are per
// scale-1 pixel; the fixed-point steps are per scaled pixel. When corners and
// texel coordinates are whole numbers the fixed-point planes reproduce the
// console's integer interpolation exactly, and the double planes are replaced
// by them so every consumer sees the same values.
#include <math.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "render/native_gpu/raster/native_raster.h"

namespace {

constexpr uint32_t kMask20 = 0xFFFFFu;

int sign_of(float v) { return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0); }

// n / d truncated toward zero, as the integer division gives it, for
// |n| < 2^53 and d != 0: the double quotient is within one of it, and the
// remainder says which way to correct (a 64-bit division costs several
// times as much, ten of them a triangle).
int64_t div_trunc(int64_t n, int64_t d) {
  if (n >= (int64_t(1) << 52) || n <= -(int64_t(1) << 52)) return n / d;
  int64_t q = int64_t(double(n) / double(d));
  const int64_t r = n - q * d;
  const bool negative = (n < 0) != (d < 0);
  if (r != 0 && (r < 0) != (n < 0)) q += negative ? 1 : -1;  // one past the quotient
  else if ((r < 0 ? -r : r) >= (d < 0 ? -d : d)) q += negative ? -1 : 1;  // one short of it
  return q;
}

// Direction of a texel axis along the screen axes: +1 or -1 when the
// coordinate changes along exactly one axis, else 0.
int axis_direction(const int32_t T[3], const float fx[3], const float fy[3], float area) {
  float nx = float(T[2]) * (fy[0] - fy[1]) + float(T[0]) * (fy[1] - fy[2]) + float(T[1]) * (fy[2] - fy[0]);
  float ny = float(T[2]) * (fx[1] - fx[0]) + float(T[0]) * (fx[2] - fx[1]) + float(T[1]) * (fx[0] - fx[2]);
  int d = nx == 0.0f ? sign_of(ny) : (ny == 0.0f ? sign_of(nx) : 0);
  return area < 0.0f ? -d : d;
}

void clamp_range(int32_t lo, int32_t hi, int dir, uint32_t* out_lo, uint32_t* out_hi) {
  if (dir > 0 && lo < hi) --hi;
  else if (dir < 0 && lo < hi) ++lo;
  if ((lo >> 8) == (hi >> 8)) {
    *out_lo = uint32_t(lo) & 255u;
    *out_hi = uint32_t(hi) & 255u;
  } else {
    *out_lo = 0;
    *out_hi = 255;
  }
}

}  // namespace

void native_raster_setup_triangle(const RenderTriangle& tri, const double X[3], const double Y[3], uint32_t scale,
                                  bool gouraud, NativeRasterPrimitive* out) {
  memset(out, 0, offsetof(NativeRasterPrimitive, depth));
  if (scale == 0) scale = 1;
  const RenderVertex* c = tri.vertices;
  double area = (Y[2] - Y[0]) * (X[1] - X[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  int ref = X[0] < X[1] ? (X[2] < X[0] ? 2 : 0) : (X[1] < X[2] ? 1 : 2);
  out->attribute_origin[0] = X[ref];
  out->attribute_origin[1] = Y[ref];

  uint32_t exact = 1;
  for (int i = 0; i < 3; ++i) {
    if (X[i] != floor(X[i]) || Y[i] != floor(Y[i])) exact = 0;
    if ((c[i].u & 0xFFFF) || (c[i].v & 0xFFFF)) exact = 0;
  }
  out->integer_exact = exact;

  // Texel clamp: an axis-aligned mapping never samples past its far edge.
  int32_t U[3], V[3];
  float fx[3], fy[3];
  for (int i = 0; i < 3; ++i) {
    U[i] = c[i].u >> 16;
    V[i] = c[i].v >> 16;
    fx[i] = float(X[i]);
    fy[i] = float(Y[i]);
  }
  int32_t umin = std::min({U[0], U[1], U[2]}), umax = std::max({U[0], U[1], U[2]});
  int32_t vmin = std::min({V[0], V[1], V[2]}), vmax = std::max({V[0], V[1], V[2]});
  float area_f = (fy[2] - fy[0]) * (fx[1] - fx[0]) - (fx[2] - fx[0]) * (fy[1] - fy[0]);
  int du = 0, dv = 0;
  if (area_f != 0.0f) {
    du = axis_direction(U, fx, fy, area_f);
    dv = axis_direction(V, fx, fy, area_f);
  }
  clamp_range(umin, umax, du, &out->sample_lim[0], &out->sample_lim[2]);
  clamp_range(vmin, vmax, dv, &out->sample_lim[1], &out->sample_lim[3]);

  if (area == 0.0) return;
  const double S = double(scale);
  for (int k = 0; k < NATIVE_ATTRS; ++k) {
    double a[3];
    bool texel = k <= NATIVE_ATTR_V;
    for (int i = 0; i < 3; ++i) {
      const RenderVertex& v = c[gouraud || texel ? i : 0];
      switch (k) {
        case NATIVE_ATTR_U: a[i] = double(v.u) / 65536.0; break;
        case NATIVE_ATTR_V: a[i] = double(v.v) / 65536.0; break;
        case NATIVE_ATTR_R: a[i] = v.r; break;
        case NATIVE_ATTR_G: a[i] = v.g; break;
        default: a[i] = v.b; break;
      }
    }
    NativeAttributePlane& p = out->attribute_plane[k];
    NativeAttributeDda& f = out->attribute_dda[k];
    if (!texel && !gouraud) {
      p.base = a[0] + 0.5;
      f.base = (uint32_t(a[0]) * 4096u + 2048u) & kMask20;
      continue;
    }
    double nx = (Y[2] - Y[0]) * (a[1] - a[0]) - (Y[1] - Y[0]) * (a[2] - a[0]);
    double ny = (X[1] - X[0]) * (a[2] - a[0]) - (X[2] - X[0]) * (a[1] - a[0]);
    bool flipped;
    if (exact) {
      // The fixed-point planes below replace the double ones; the steps'
      // signs come from the whole-number numerators and the area's sign
      // alone (a non-zero quotient of them cannot round to zero).
      const double sx = area < 0 ? -nx : nx, sy = area < 0 ? -ny : ny;
      flipped = (sx < 0 && sy == 0) || (sx == 0 && sy < 0);
    } else {
      p.step_x = nx / area;
      p.step_y = ny / area;
      flipped = (p.step_x < 0 && p.step_y == 0) || (p.step_x == 0 && p.step_y < 0);
    }
    double offset = texel ? 0.5 / S + (flipped ? 1.0 - 1.0 / S : 0.0) : 0.5;
    p.base = a[ref] + offset;
    if (!exact) continue;
    int64_t denom = int64_t(trunc(area)) * int64_t(scale);
    int64_t sx = div_trunc(int64_t(trunc(nx)) * 4096, denom);
    int64_t sy = div_trunc(int64_t(trunc(ny)) * 4096, denom);
    int64_t base = int64_t(trunc(a[ref])) * 4096;
    if (texel) base += int64_t(2048 / scale) + (flipped ? 4096 - int64_t(4096 / scale) : 0);
    else base += 2048;
    f.base = uint32_t(base) & kMask20;
    f.step_x = uint32_t(sx) & kMask20;
    f.step_y = uint32_t(sy) & kMask20;
    p.base = double(base) / 4096.0;
    p.step_x = double(sx) * S / 4096.0;
    p.step_y = double(sy) * S / 4096.0;
  }
}

void native_raster_setup_depth(NativeDepthPlane* out, const SourceCommitDraw& draw, const RenderTriangle& tri,
                               const double X[3], const double Y[3]) {
  uint32_t keep = native_draw_material(draw).semi_transparent ? 1u : 0u;
  memset(out, 0, sizeof(*out));
  out->mode = 1;
  out->keep = keep;
  uint32_t mode = native_draw_depth_mode(draw);
  if (draw.form != 0 || draw.classification != 0 || draw.indexed != 0 || (mode != 1 && mode != 2)) return;
  out->status = NATIVE_DEPTH_UNUSABLE;  // until the plane is formed

  double Z[3];
  for (int i = 0; i < 3; ++i) {
    const RenderVertex& v = tri.vertices[i];
    double d;
    if (v.native_depth_q12 >= 1) d = double(v.native_depth_q12);
    else if (v.projection_valid && v.projection_distance >= 1) d = double(v.projection_distance) * 4096.0;
    else return;
    Z[i] = 1099511627776.0 / d;  // 2^40 / depth
  }
  double area = (Y[2] - Y[0]) * (X[1] - X[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0.0 || !isfinite(area) || !isfinite(X[0]) || !isfinite(Y[0])) return;
  if (fabs(X[0]) > 1048576.0 || fabs(Y[0]) > 1048576.0) return;

  double gx = ((Y[2] - Y[0]) * (Z[1] - Z[0]) - (Y[1] - Y[0]) * (Z[2] - Z[0])) / area;
  double gy = ((X[1] - X[0]) * (Z[2] - Z[0]) - (X[2] - X[0]) * (Z[1] - Z[0])) / area;
  double step_x = nearbyint(256.0 * gx), step_y = nearbyint(256.0 * gy);
  double key = nearbyint(256.0 * ((floor(X[0]) - X[0]) * gx + Z[0] + gy * (floor(Y[0]) - Y[0])));
  bool planar = isfinite(gx) && isfinite(gy) && fabs(step_x) <= 4194304.0 && fabs(step_y) <= 4194304.0 &&
                key >= 256.0 && key < 1073741824.0;
  if (!planar) {
    double m = 256.0 * std::min({Z[0], Z[1], Z[2]});
    if (!isfinite(m) || m < 256.0) return;
    key = std::min(m, 1073741823.0);
    step_x = step_y = 0.0;
  }
  uint32_t bias = native_draw_depth_bias(draw);
  out->test = 1;
  out->mode = mode;
  out->bias = bias > 16 ? 0 : bias;
  out->status = mode;
  out->key = int32_t(key);
  out->step_x = int32_t(step_x);
  out->step_y = int32_t(step_y);
  out->origin_x = int32_t(floor(X[0]));
  out->origin_y = int32_t(floor(Y[0]));
}
