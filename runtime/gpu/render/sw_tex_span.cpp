// Textured spans of the software rasteriser: the inner loop of every
// textured and shaded-textured triangle.
//
// The common case (nearest sampling, no perspective) is one function per
// texture depth, blending mode and modulation source, so that nothing is
// decided per pixel; bilinear sampling and perspective correction share one
// general span. Texel 0x0000 is transparent; a texel blends only when
// semi-transparency is on and its bit 15 is set; the texel's bit 15 is never
// stored (only set-mask sets it).
#include <algorithm>

#include "runtime/gpu/render/sw_raster.h"

namespace psx_sw {
namespace {

// An interpolated 8-bit colour channel, truncated toward zero.
inline uint32_t clamp255(int32_t i) { return uint32_t(std::clamp(i, 0, 255)); }
inline uint32_t clamp255(float v) { return clamp255(int32_t(v)); }

// Colour of texel t under the modulation source (0 raw, 1 constant, 2 the
// pixel's interpolated colour r, g, b).
template <int Mod>
inline uint16_t shade(uint16_t t, const SpanContext& c, float r, float g, float b) {
  if constexpr (Mod == 0) return uint16_t(t & 0x7FFF);
  else if constexpr (Mod == 1) return modulate(t, c.mr, c.mg, c.mb);
  else return modulate(t, clamp255(r), clamp255(g), clamp255(b));
}

template <int Depth, int Blend, int Mod>
bool nearest_span(const SpanContext& c, uint16_t* row, int32_t xs, int32_t xe, int32_t xl, int32_t xr,
                  const float* aL, const float* aR) {
  float w = float(xr - xl > 0 ? xr - xl : 1);
  float u0 = aL[kAttrU], du = aR[kAttrU] - u0, v0 = aL[kAttrV], dv = aR[kAttrV] - v0;
  float r0 = 0, dr = 0, g0 = 0, dg = 0, b0 = 0, db = 0;
  if constexpr (Mod == 2) {
    r0 = aL[kAttrR], dr = aR[kAttrR] - r0;
    g0 = aL[kAttrG], dg = aR[kAttrG] - g0;
    b0 = aL[kAttrB], db = aR[kAttrB] - b0;
  }
  // Locals: the row's stores could otherwise alias the context.
  const SwTexture tex = c.tex;
  const SpanContext mod = c;
  const uint16_t set = c.set;
  const bool check = c.check;
  bool any = false;
  // Coordinates (and clamped colours) for a block of pixels first (a loop
  // the compiler turns into vector arithmetic, with the same IEEE results),
  // then the texels.
  constexpr int kBlock = 8;
  for (int32_t x0 = xs; x0 < xe; x0 += kBlock) {
    int32_t n = xe - x0 < kBlock ? xe - x0 : kBlock;
    int32_t uu[kBlock], vv[kBlock];
    uint32_t rr[kBlock], gg[kBlock], bb[kBlock];
    for (int k = 0; k < kBlock; ++k) {
      float f = float(x0 + k - xl) / w;
      uu[k] = int32_t(u0 + du * f);
      vv[k] = int32_t(v0 + dv * f);
      if constexpr (Mod == 2) {
        rr[k] = clamp255(int32_t(r0 + dr * f));
        gg[k] = clamp255(int32_t(g0 + dg * f));
        bb[k] = clamp255(int32_t(b0 + db * f));
      }
    }
    for (int k = 0; k < n; ++k) {
      uint16_t t = fetch<Depth>(tex, uint32_t(uu[k]) & 255, uint32_t(vv[k]) & 255);
      if (t == 0) continue;
      uint16_t color;
      if constexpr (Mod == 2) color = modulate(t, rr[k], gg[k], bb[k]);
      else color = shade<Mod>(t, mod, 0, 0, 0);
      any |= put_texel<Blend>(row + x0 + k, t, color, set, check);
    }
  }
  return any;
}

// Bilinear sampling and/or perspective correction.
template <int Mod>
bool general_span(const SpanContext& c, uint16_t* row, int32_t xs, int32_t xe, int32_t xl, int32_t xr,
                  const float* aL, const float* aR) {
  float w = float(xr - xl > 0 ? xr - xl : 1);
  float d[kAttrCount];
  for (int k = 0; k < kAttrCount; ++k) d[k] = aR[k] - aL[k];
  bool any = false;
  for (int32_t x = xs; x < xe; ++x) {
    float f = float(x - xl) / w;
    float u = aL[kAttrU] + d[kAttrU] * f, v = aL[kAttrV] + d[kAttrV] * f;
    if (c.perspective) {
      float pw = aL[kAttrW] + d[kAttrW] * f;
      if (pw > 1e-12f) {
        u = (aL[kAttrUW] + d[kAttrUW] * f) / pw;
        v = (aL[kAttrVW] + d[kAttrVW] * f) / pw;
      }
    }
    uint16_t t;
    if (c.bilinear) {
      if (!bilinear(c.tex, u + c.offset, v + c.offset, &t)) continue;
    } else {
      t = fetch_any(c.tex, uint32_t(int32_t(u)) & 255, uint32_t(int32_t(v)) & 255);
      if (t == 0) continue;
    }
    uint16_t color = shade<Mod>(t, c, aL[kAttrR] + d[kAttrR] * f, aL[kAttrG] + d[kAttrG] * f,
                                aL[kAttrB] + d[kAttrB] * f);
    if (c.blend >= 0 && (t & 0x8000)) {
      uint16_t* p = row + x;
      if (c.check && (*p & 0x8000)) continue;
      *p = uint16_t(blend_mode(c.blend, *p, color) | c.set);
      any = true;
    } else {
      any |= store<-1>(row + x, color, c.set, c.check);
    }
  }
  return any;
}

template <int Depth, int Mod>
SpanFn nearest_for(int32_t blend) {
  return by_blend(blend, [](auto b) -> SpanFn { return nearest_span<Depth, decltype(b)::value, Mod>; });
}

template <int Mod>
SpanFn by_depth(const SpanContext& c) {
  switch (c.tex.depth) {
    case 0: return nearest_for<0, Mod>(c.blend);
    case 1: return nearest_for<1, Mod>(c.blend);
    default: return nearest_for<2, Mod>(c.blend);
  }
}

}  // namespace

SpanFn textured_span(const SpanContext& c, int modulation) {
  // Modulation by 128 on every channel leaves texels as they are.
  if (modulation == 1 && c.mr == 128 && c.mg == 128 && c.mb == 128) modulation = 0;
  if (c.bilinear || c.perspective) {
    switch (modulation) {
      case 0: return general_span<0>;
      case 1: return general_span<1>;
      default: return general_span<2>;
    }
  }
  switch (modulation) {
    case 0: return by_depth<0>(c);
    case 1: return by_depth<1>(c);
    default: return by_depth<2>(c);
  }
}

}  // namespace psx_sw
