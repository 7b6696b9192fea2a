// The world models' bounding-box test: 21 points of the box (its corners,
// centre and edge midpoints) projected with the model's template; one point
// on screen makes the model visible.
#include "game/world_map/models/world_models_guest.h"

namespace world_models_builder {
namespace {

using BoxPoints = int32_t[21][3];

void box_points(const WorldModelBox& lo, const WorldModelBox& hi, BoxPoints& points) {
  const int32_t a = lo.x, b = lo.y, c = lo.z, d = hi.x, e = hi.y, f = hi.z;
  // Halves taken from either end, each rounding toward zero.
  const int32_t G = a + (d - a) / 2, I = d + (a - d) / 2, D = b + (e - b) / 2, H = e + (b - e) / 2,
                A = c + (f - c) / 2, J = f + (c - f) / 2;
  const BoxPoints p = {{a, b, c}, {d, e, f}, {G, D, A}, {d, b, c}, {a, e, c}, {d, e, c}, {a, b, f},
                       {d, b, f}, {a, e, f}, {G, b, c}, {a, b, A}, {a, D, c}, {d, H, c}, {I, e, c},
                       {d, e, A}, {a, e, J}, {a, H, f}, {G, e, f}, {d, b, J}, {I, b, f}, {d, D, f}};
  __builtin_memcpy(points, p, sizeof p);
}

// A point that projects with SZ from 1 to 0xFFFE and above the bottom clip.
bool project(const Host3dState& state, const int32_t p[3], ProjectedPosition* q) {
  const Host3dVertex v{int16_t(p[0]), int16_t(p[1]), int16_t(p[2]), 0};
  uint32_t flag = 0;
  if (!od_host_3d_rtps(&state, &v, q, &flag)) return false;
  return q->screen_z >= 1 && q->screen_z <= 0xFFFE;
}

bool within(const ProjectedPosition& q, int32_t margin, uint32_t right_clip, uint32_t bottom_clip) {
  const uint32_t xy = uint32_t(uint16_t(q.screen_y)) << 16 | uint16_t(q.screen_x);
  if (xy >= bottom_clip) return false;
  if (margin > 0) return q.screen_x >= -int64_t(margin) && q.screen_x < int64_t(right_clip) + margin;
  return uint16_t(q.screen_x) < right_clip;
}

}  // namespace

bool model_visible(const Host3dState& state, const WorldModelBox& lo, const WorldModelBox& hi, int32_t margin,
                   uint32_t right_clip, uint32_t bottom_clip) {
  BoxPoints points;
  box_points(lo, hi, points);
  for (const auto& p : points) {
    ProjectedPosition q;
    if (project(state, p, &q) && within(q, margin, right_clip, bottom_clip)) return true;
  }
  return false;
}

ModelVisibility model_visibility(const Host3dState& state, const WorldModelBox& lo, const WorldModelBox& hi,
                                 int32_t margin, uint32_t right_clip, uint32_t widened_right_clip,
                                 uint32_t bottom_clip) {
  BoxPoints points;
  box_points(lo, hi, points);
  ModelVisibility v{false, false};
  for (const auto& p : points) {
    ProjectedPosition q;
    if (!project(state, p, &q)) continue;
    v.with_margin = v.with_margin || within(q, margin, right_clip, bottom_clip);
    v.without_margin = v.without_margin || within(q, 0, widened_right_clip, bottom_clip);
    if (v.with_margin && v.without_margin) break;
  }
  return v;
}

}  // namespace world_models_builder
