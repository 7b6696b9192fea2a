// The material rules that the quad builder, the render IR and the backend
// translation share: a RenderMaterial must describe a drawing state the GPU
// can encode. C++ only, internal to the geometry group.
#pragma once

#include <cstring>

#include "game/native_render/geometry/quad_builder.h"

namespace od_render_geometry {

enum class MaterialCheck { ok, invalid, unsupported };

enum class AreaRule {
  ordered,     // left <= right <= 1023 and top <= bottom <= 1023
  coordinates  // each coordinate <= 1023
};

// Unsupported (colour depth above 2, semi-transparency mode above 3, shading
// above 1) is decided before invalid.
MaterialCheck check_material(const RenderMaterial& m, AreaRule area);

// For flat shading: the three vertices have the first one's colour.
inline bool flat_colours_agree(const RenderTriangle& t) {
  const RenderVertex& a = t.vertices[0];
  for (int i = 1; i < 3; ++i) {
    const RenderVertex& b = t.vertices[i];
    if (b.r != a.r || b.g != a.g || b.b != a.b) return false;
  }
  return true;
}

// A one-material memo's answer: kept while the material asked about is the
// remembered one byte for byte, worked out by answer(m) otherwise. Memo has
// the fields material, known and the answer's field, named by Field.
template <auto Field, class Memo, class Answer>
inline auto remembered_answer(const RenderMaterial& m, Memo& memo, Answer&& answer) {
  if (!memo.known || std::memcmp(&memo.material, &m, sizeof m) != 0) {
    memo.material = m;
    memo.*Field = answer(m);
    memo.known = 1;
  }
  return memo.*Field;
}

}  // namespace od_render_geometry
