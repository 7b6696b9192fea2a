// Small builders of semantic draws and anchors for the workload tests: the
// identity and corner identities set as the native layer sets them, and
// anchors filled as its backend translation fills them.
#pragma once

#include <cstdint>

#include "render/gl/workload/semantic_workload.h"

namespace semantic_test {

constexpr int32_t fx(double px) { return (int32_t)(px * 65536.0); }

struct Pt {
  double x, y;
};

// A polygon of one triangle, drawn with a 320 x 240 area at (area_x, 0) and
// the offset of the same x.
inline GpuSemanticDraw triangle(Pt a, Pt b, Pt c, int area_x = 0) {
  GpuSemanticDraw d{};
  d.draw_left = (uint16_t)area_x;
  d.draw_right = (uint16_t)(area_x + 319);
  d.draw_bottom = 239;
  d.offset_x = (int16_t)area_x;
  d.kind = GPU_SEMANTIC_POLYGON;
  d.triangle_count = 1;
  d.triangles[0].count = 1;
  const Pt p[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    d.triangles[0].v[k].x = fx(p[k].x);
    d.triangles[0].v[k].y = fx(p[k].y);
    d.triangles[0].v[k].r = d.triangles[0].v[k].g = d.triangles[0].v[k].b = 128;
  }
  return d;
}

// A w x h quad at (x, y) as two triangles (v0, v1, v2) and (v2, v1, v3).
inline GpuSemanticDraw quad(double x, double y, double w, double h, int area_x = 0) {
  GpuSemanticDraw d = triangle({x, y}, {x + w, y}, {x, y + h}, area_x);
  d.triangle_count = 2;
  d.triangles[0].count = 2;
  d.triangles[1] = d.triangles[0];
  d.triangles[1].index = 1;
  d.triangles[1].v[0] = d.triangles[0].v[2];
  d.triangles[1].v[1] = d.triangles[0].v[1];
  d.triangles[1].v[2].x = fx(x + w);
  d.triangles[1].v[2].y = fx(y + h);
  return d;
}

// Textured with texel coordinates from the corner's position in the quad.
inline GpuSemanticDraw textured(GpuSemanticDraw d) {
  d.textured = 1;
  d.texpage = 5;
  d.page_x = 5;
  for (auto& t : d.triangles)
    for (auto& v : t.v) {
      v.u = v.x & ~0xFFFF;
      v.v = v.y & ~0xFFFF;
    }
  return d;
}

inline GpuSemanticDraw keyed(GpuSemanticDraw d, uint64_t scene, uint32_t producer, uint32_t primitive) {
  if (producer == 0) return d;
  d.interpolation_scene = scene;
  d.interpolation_id = producer;
  d.interpolation_index = primitive;
  d.interpolation_identity_set = 1;
  return d;
}

// Corner identities a, 4b + k (k = 0, 1, 2 for triangle 0, 2, 1, 3 for
// triangle 1) on the corners that have none yet.
inline GpuSemanticDraw cornered(GpuSemanticDraw d, uint32_t a, uint32_t b) {
  if (d.kind != GPU_SEMANTIC_POLYGON || d.triangle_count < 1 || d.triangle_count > 2 || b > 0x3FFFFFFF) return d;
  static const uint32_t k[2][3] = {{0, 1, 2}, {2, 1, 3}};
  for (int t = 0; t < d.triangle_count; ++t)
    for (int i = 0; i < 3; ++i) {
      GpuSemanticVertex& v = d.triangles[t].v[i];
      if (v.corner_identity_set) continue;
      v.corner_id = a;
      v.corner_number = 4 * b + k[t][i];
      v.corner_identity_set = 1;
    }
  return d;
}

// An anchor for corner (a, b) of the draw's identity, at the draw's state.
inline GpuSemanticAnchor anchor(const GpuSemanticDraw& d, uint32_t a, uint32_t b, Pt at) {
  GpuSemanticAnchor n{};
  n.anchor_id = d.interpolation_scene;
  n.anchor_slot = d.interpolation_id;
  n.primitive = d.interpolation_index;
  n.texpage = d.texpage;
  n.draw_left = d.draw_left;
  n.draw_top = d.draw_top;
  n.draw_right = d.draw_right;
  n.draw_bottom = d.draw_bottom;
  n.offset_x = d.offset_x;
  n.offset_y = d.offset_y;
  n.x = fx(at.x);
  n.y = fx(at.y);
  n.r = n.g = n.b = 128;
  n.corner_identity = ((uint64_t)b << 32) | a;
  n.corner_identity_valid = 1;
  return n;
}

inline GpuSemanticDrawKey key_of(const GpuSemanticDraw& d) {
  return GpuSemanticDrawKey{d.interpolation_scene, d.interpolation_id, d.interpolation_index,
                            d.interpolation_identity_set};
}

// Moves every vertex of a draw by (dx, dy) pixels.
inline GpuSemanticDraw moved(GpuSemanticDraw d, double dx, double dy) {
  for (auto& t : d.triangles)
    for (auto& v : t.v) {
      v.x += fx(dx);
      v.y += fx(dy);
    }
  return d;
}

}  // namespace semantic_test
