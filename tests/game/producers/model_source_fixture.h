// A built textured quad for model sources in the repository's tests and
// benchmarks: 16 pixels square at (x, y), texels 0..15, neutral colour.
#pragma once

#include "game/native_render/geometry/quad_builder.h"

namespace model_test {

inline RenderPrimitive quad_primitive(int16_t x = 10, int16_t y = 20) {
  RenderQuad q{};
  for (int i = 0; i < 4; ++i) {
    q.corners[i].x = int16_t(i & 1 ? x + 16 : x);
    q.corners[i].y = int16_t(i & 2 ? y + 16 : y);
    q.corners[i].u = uint8_t(i & 1 ? 15 : 0);
    q.corners[i].v = uint8_t(i & 2 ? 15 : 0);
    q.corners[i].r = q.corners[i].g = q.corners[i].b = 128;
  }
  q.material.textured = 1;
  q.material.area_right = 1023;
  q.material.area_bottom = 511;
  RenderPrimitive p{};
  od_render_quad_build_primitive(&q, &p);  // always drawable
  return p;
}

}  // namespace model_test
