// The triangle edge walker of the software rasteriser and the per-pixel
// store, shared by the triangle operations (sw_triangle.cpp) and their
// textured spans (sw_tex_span.cpp).
//
// Rows top <= y < bottom are drawn; on each row the span runs from the
// smaller edge x (inclusive) to the larger (exclusive), so two triangles
// that share an edge never both write a pixel on it. Edge x values are
// 32.32 fixed point, rounded as the console's rasteriser does.
//
// Internal to the software backend.
#pragma once

#include <stdint.h>

#include <type_traits>

#include "runtime/gpu/render/sw_state.h"

namespace psx_sw {

// Vertex attributes, by index.
enum : int { kAttrU = 0, kAttrV, kAttrR, kAttrG, kAttrB, kAttrW, kAttrUW, kAttrVW, kAttrCount };

struct RasterVertex {
  int32_t x, y;
  float a[kAttrCount];
};

struct RasterEdge {
  int64_t step;
  int32_t xa, ya;
};

inline RasterEdge raster_edge(const RasterVertex& a, const RasterVertex& b) {
  RasterEdge e{0, a.x, a.y};
  int64_t dy = int64_t(b.y) - a.y;
  if (dy <= 0) return e;
  int64_t dx = int64_t(b.x) - a.x;
  int64_t num = dx * (int64_t(1) << 32);
  if (dx > 0) num += dy - 1;
  else if (dx < 0) num -= dy - 1;
  e.step = num / dy;
  return e;
}

inline int32_t raster_edge_x(const RasterEdge& e, int32_t y) {
  return e.xa + int32_t((e.step * (int64_t(y) - e.ya) + int64_t(4294965248LL)) >> 32);
}

// Everything a span needs besides its row.
struct SpanContext {
  SwTexture tex;
  uint16_t set;    // 0x8000 with set-mask
  bool check;      // check-mask
  int32_t blend;   // -1 opaque, else the semi-transparency mode
  uint32_t mr, mg, mb;  // constant modulation
  bool perspective;
  bool bilinear;
  float offset;    // bilinear sample offset of the target's scale
  uint16_t color;  // flat
};

// A span: writes pixels xs <= x < xe of row (its edge ends are xl, xr with
// attributes aL, aR); returns true when it wrote any pixel.
using SpanFn = bool (*)(const SpanContext& c, uint16_t* row, int32_t xs, int32_t xe, int32_t xl, int32_t xr,
                        const float* aL, const float* aR);

// Walks one triangle on a target, calling span for each row that has
// pixels inside the clip. Attributes 0..nattr-1 are interpolated along the
// edges; trunc_edges truncates each edge value's increment toward zero.
void raster_triangle(const SwTarget& t, const RasterVertex v[3], int nattr, bool trunc_edges, SpanFn span,
                     const SpanContext& c);

// The textured span for this context's depth, blending and modulation
// source (0 raw, 1 constant, 2 interpolated vertex colour).
SpanFn textured_span(const SpanContext& c, int modulation);

// The final store of one pixel value f over *p: check-mask, blending (whose
// result has bit 15 clear), set-mask.
template <int Blend>
inline bool store(uint16_t* p, uint16_t f, uint16_t set, bool check) {
  uint16_t b = *p;
  if (check && (b & 0x8000)) return false;
  if constexpr (Blend >= 0) f = blend<Blend>(b, f);
  *p = uint16_t(f | set);
  return true;
}

// make(std::integral_constant<int, B>) for B the blending mode 0..3, or -1
// (opaque) for any other value: picks the instance of a span template.
template <class Make>
inline auto by_blend(int32_t blend, Make make) {
  switch (blend) {
    case 0: return make(std::integral_constant<int, 0>{});
    case 1: return make(std::integral_constant<int, 1>{});
    case 2: return make(std::integral_constant<int, 2>{});
    case 3: return make(std::integral_constant<int, 3>{});
    default: return make(std::integral_constant<int, -1>{});
  }
}

// A texel's colour over *p: blended only when blending is on and the texel
// has bit 15 set.
template <int Blend>
inline bool put_texel(uint16_t* p, uint16_t texel, uint16_t color, uint16_t set, bool check) {
  if constexpr (Blend >= 0) {
    if (texel & 0x8000) return store<Blend>(p, color, set, check);
  }
  return store<-1>(p, color, set, check);
}

}  // namespace psx_sw
