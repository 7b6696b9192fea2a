// The world models' bounding-box test: 21 points of the box (its corners,
// centre and edge midpoints) projected with the model's template; one point
// on screen makes the model visible.
#include "game/world_map/models/world_models_guest.h"

namespace world_models_builder {

bool model_visible(const Host3dState& state, const WorldModelBox& lo, const WorldModelBox& hi, int32_t margin,
                   uint32_t right_clip, uint32_t bottom_clip) {
  const int32_t a = lo.x, b = lo.y, c = lo.z, d = hi.x, e = hi.y, f = hi.z;
  // Halves taken from either end, each rounding toward zero.
  const int32_t G = a + (d - a) / 2, I = d + (a - d) / 2, D = b + (e - b) / 2, H = e + (b - e) / 2,
                A = c + (f - c) / 2, J = f + (c - f) / 2;
  const int32_t points[21][3] = {{a, b, c}, {d, e, f}, {G, D, A}, {d, b, c}, {a, e, c}, {d, e, c}, {a, b, f},
                                 {d, b, f}, {a, e, f}, {G, b, c}, {a, b, A}, {a, D, c}, {d, H, c}, {I, e, c},
                                 {d, e, A}, {a, e, J}, {a, H, f}, {G, e, f}, {d, b, J}, {I, b, f}, {d, D, f}};
  for (const auto& p : points) {
    const Host3dVertex v{int16_t(p[0]), int16_t(p[1]), int16_t(p[2]), 0};
    ProjectedPosition q;
    uint32_t flag = 0;
    if (!od_host_3d_rtps(&state, &v, &q, &flag)) continue;
    if (q.screen_z < 1 || q.screen_z > 0xFFFE) continue;
    const uint32_t xy = uint32_t(uint16_t(q.screen_y)) << 16 | uint16_t(q.screen_x);
    if (xy >= bottom_clip) continue;
    if (margin > 0) {
      if (q.screen_x >= -int64_t(margin) && q.screen_x < int64_t(right_clip) + margin) return true;
    } else if (uint16_t(q.screen_x) < right_clip) {
      return true;
    }
  }
  return false;
}

}  // namespace world_models_builder
