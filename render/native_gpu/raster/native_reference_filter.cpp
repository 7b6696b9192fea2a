// Bilinear and anisotropic texel filtering (see native_reference_filter.h).
#include "render/native_gpu/raster/native_reference_filter.h"

#include <math.h>

#include <algorithm>

namespace {

// Bit 15 of the texel takes no part in the sums.
void add_texel(uint16_t t, double weight, double sum[3]) {
  sum[0] += weight * (t & 31);
  sum[1] += weight * ((t >> 5) & 31);
  sum[2] += weight * ((t >> 10) & 31);
}

// floor(t) as a texel coordinate; one outside the 32-bit range is reduced
// modulo 256 (any value the draw's wrapping maps alike).
int32_t texel_coord(double t) {
  // The bounds leave room for one step either way, so the neighbour at u + sx or v + sy cannot
  // overflow. NaN and infinity become 0.
  const double f = floor(t);
  if (f >= -2147483647.0 && f <= 2147483646.0) return int32_t(f);
  return int32_t(fmod(isfinite(f) ? f : 0.0, 256.0));
}

}  // namespace

bool native_filter_bilinear(NativeTexelFetch fetch, void* context, double fu, double fv, double out[3]) {
  const double u0 = floor(fu), v0 = floor(fv);
  // Offsets from the texel centre pick the neighbour on the nearer side: fu = 10.25 gives dx =
  // -0.25, so texel 10 weighs 0.75 and texel 9 weighs 0.25.
  const double dx = fu - u0 - 0.5, dy = fv - v0 - 0.5;
  const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const double ax = fabs(dx), ay = fabs(dy);
  const int32_t u = texel_coord(u0), v = texel_coord(v0);
  const struct {
    int32_t u, v;
    double weight;
  } taps[4] = {{u, v, (1 - ax) * (1 - ay)},
               {u + sx, v, ax * (1 - ay)},
               {u, v + sy, (1 - ax) * ay},
               {u + sx, v + sy, ax * ay}};
  double sum[3] = {0, 0, 0}, total = 0;
  for (const auto& t : taps) {
    if (t.weight <= 0) continue;
    const uint16_t texel = fetch(context, t.u, t.v);
    if (texel == 0) continue;  // transparent texels drop out
    add_texel(texel, t.weight, sum);
    total += t.weight;
  }
  // Written as a negation so that a NaN total from NaN coordinates also fails.
  if (!(total > 0)) return false;
  for (int c = 0; c < 3; ++c) out[c] = sum[c] / total;
  return true;
}

// span is written only when the result is 2 or more.
int native_filter_anisotropy_taps(const double ax[2], const double ay[2], int level, double span[2]) {
  if (level != 2 && level != 4 && level != 8 && level != 16) return 1;
  const double xx = ax[0] * ax[0] + ax[1] * ax[1];
  const double yy = ay[0] * ay[0] + ay[1] * ay[1];
  const double xy = ax[0] * ay[0] + ax[1] * ay[1];
  // The larger eigenvalue of the matrix (xx, xy; xy, yy) is the squared length of the footprint's
  // major axis.
  const double major2 = (xx + yy + sqrt((xx - yy) * (xx - yy) + 4 * xy * xy)) / 2;
  // The floor of one texel keeps a thin footprint from raising the tap count. Gradients (8, 0) and
  // (0, 2) give 64 / 4, so 4 taps at level 16 and a span of (8, 0).
  const double minor2 = std::max(xx + yy - major2, 1.0);
  const double ratio = ceil(sqrt(major2 / minor2));
  const int n = int(std::min<double>(level, std::min(16.0, ratio)));
  if (n < 2) return 1;
  double d[2];
  // With xy near 0 this eigenvector can shrink to zero length, so the longer axis is taken
  // directly.
  if (fabs(xy) > 1e-6) {
    d[0] = xy, d[1] = major2 - xx;
    const double len = sqrt(d[0] * d[0] + d[1] * d[1]);
    d[0] /= len, d[1] /= len;
  } else if (xx >= yy) {
    d[0] = 1, d[1] = 0;
  } else {
    d[0] = 0, d[1] = 1;
  }
  span[0] = ax[0] * d[0] + ay[0] * d[1];
  span[1] = ax[1] * d[0] + ay[1] * d[1];
  return n;
}

bool native_filter_anisotropic(NativeTexelFetch fetch, void* context, double fu, double fv, int taps,
                               const double span[2], bool bilinear, double out[3]) {
  double sum[3] = {0, 0, 0};
  int valid = 0;
  for (int i = 0; i < taps; ++i) {
    // Taps sit at the centres of equal parts: four give -0.375, -0.125, 0.125 and 0.375.
    const double k = (i + 0.5) / taps - 0.5;
    const double pu = fu + k * span[0], pv = fv + k * span[1];
    double sample[3];
    if (bilinear) {
      if (!native_filter_bilinear(fetch, context, pu, pv, sample)) continue;
    } else {
      const uint16_t t = fetch(context, texel_coord(pu), texel_coord(pv));
      if (t == 0) continue;
      sample[0] = t & 31, sample[1] = (t >> 5) & 31, sample[2] = (t >> 10) & 31;
    }
    for (int c = 0; c < 3; ++c) sum[c] += sample[c];
    ++valid;
  }
  if (!valid) return false;
  // Each valid tap counts equally, however many of its bilinear texels were transparent.
  for (int c = 0; c < 3; ++c) out[c] = sum[c] / valid;
  return true;
}
