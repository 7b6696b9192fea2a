// Rectangles of the software rasteriser: flat rectangles, sprites (one texel
// per VRAM pixel, each texel an s x s block at scale s), scaled textured
// rectangles and the wide target's tile emitter.
//
// A textured rectangle's texel column is u0 + (nu * i) / den (and its row
// likewise) with division truncating toward zero: a sprite steps one texel
// every s pixels (nu = 1, den = s, or nu = -1 along an axis its page word
// flips, from the texel the page word starts it on), a scaled rectangle
// runs from u0 towards u1 over its drawn width.
// Rows and columns are stepped incrementally, so the inner loop divides
// nothing.
#include <stdlib.h>

#include "runtime/gpu/render/sw_backend.h"
#include "runtime/gpu/render/sw_raster.h"

using namespace psx_sw;

namespace {

struct RectTex {
  int32_t u0, v0;
  int32_t nu, den_u, nv, den_v;
};

// (n * i) / den truncated toward zero.
inline int32_t step_div(int32_t n, int32_t i, int32_t den) { return int32_t((int64_t(n) * i) / den); }

template <int Depth, int Blend, int Mod>
bool rect_row(const SpanContext& c, uint16_t* row, int32_t i0, int32_t i1, uint32_t v, const RectTex& rt) {
  // The texel column of pixel i as quotient and remainder of |nu| * i / den.
  int32_t n = rt.nu < 0 ? -rt.nu : rt.nu, den = rt.den_u;
  int64_t start = int64_t(n) * i0;
  int32_t q = int32_t(start / den), r = int32_t(start % den), qstep = n / den, rstep = n % den;
  int32_t sign = rt.nu < 0 ? -1 : 1;
  // Locals: the row's stores could otherwise alias the context.
  const SwTexture tex = c.tex;
  const uint16_t set = c.set;
  const bool check = c.check;
  const uint32_t mr = c.mr, mg = c.mg, mb = c.mb;
  bool any = false;
  for (int32_t i = i0; i < i1; ++i) {
    uint32_t u = uint32_t(rt.u0 + sign * q) & 255;
    q += qstep;
    r += rstep;
    if (r >= den) {
      ++q;
      r -= den;
    }
    uint16_t t = fetch<Depth>(tex, u, v);
    if (t == 0) continue;
    uint16_t color = Mod == 0 ? uint16_t(t & 0x7FFF) : modulate(t, mr, mg, mb);
    any |= put_texel<Blend>(row + i, t, color, set, check);
  }
  return any;
}

using RectRowFn = bool (*)(const SpanContext&, uint16_t*, int32_t, int32_t, uint32_t, const RectTex&);

template <int Depth, int Mod>
RectRowFn rect_row_blend(int32_t blend) {
  return by_blend(blend, [](auto b) -> RectRowFn { return rect_row<Depth, decltype(b)::value, Mod>; });
}

template <int Mod>
RectRowFn rect_row_depth(const SpanContext& c) {
  switch (c.tex.depth) {
    case 0: return rect_row_blend<0, Mod>(c.blend);
    case 1: return rect_row_blend<1, Mod>(c.blend);
    default: return rect_row_blend<2, Mod>(c.blend);
  }
}

RectRowFn rect_row_for(const SpanContext& c, bool raw) {
  if (raw || (c.mr == 128 && c.mg == 128 && c.mb == 128)) return rect_row_depth<0>(c);
  return rect_row_depth<1>(c);
}

// The bilinear filter's row: samples at u0 + nu * i / den + d in floats.
bool rect_row_bilinear(const SpanContext& c, uint16_t* row, int32_t i0, int32_t i1, float v, const RectTex& rt,
                       bool raw) {
  bool any = false;
  for (int32_t i = i0; i < i1; ++i) {
    float u = float(rt.u0) + float(rt.nu) * float(i) / float(rt.den_u) + c.offset;
    uint16_t t;
    if (!bilinear(c.tex, u, v, &t)) continue;
    uint16_t color = raw ? uint16_t(t & 0x7FFF) : modulate(t, c.mr, c.mg, c.mb);
    uint16_t* p = row + i;
    if (c.check && (*p & 0x8000)) continue;
    *p = uint16_t(((c.blend >= 0 && (t & 0x8000)) ? blend_mode(c.blend, *p, color) : color) | c.set);
    any = true;
  }
  return any;
}

struct Clip {
  int32_t l, t, r, b;  // inclusive
};

inline Clip clip_of(const SwTarget& t) { return Clip{t.clip_l, t.clip_t, t.clip_r, t.clip_b}; }

// The textured rectangle of W x H pixels at (X, Y) on target t.
void tex_rect_on(const SwTarget& t, const Clip& clip, int32_t X, int32_t Y, int32_t W, int32_t H, const RectTex& rt,
                 const SpanContext& c, bool raw) {
  if (W <= 0 || H <= 0) return;
  int32_t i0 = clip.l - X > 0 ? clip.l - X : 0, i1 = clip.r + 1 - X < W ? clip.r + 1 - X : W;
  int32_t j0 = clip.t - Y > 0 ? clip.t - Y : 0, j1 = clip.b + 1 - Y < H ? clip.b + 1 - Y : H;
  if (i0 >= i1 || j0 >= j1) return;
  RectRowFn fn = c.bilinear ? nullptr : rect_row_for(c, raw);
  for (int32_t j = j0; j < j1; ++j) {
    uint16_t* row = t.buf + size_t(Y + j) * size_t(t.stride) + X;
    bool any;
    if (fn) {
      any = fn(c, row, i0, i1, uint32_t(rt.v0 + step_div(rt.nv, j, rt.den_v)) & 255, rt);
    } else {
      float v = float(rt.v0) + float(rt.nv) * float(j) / float(rt.den_v) + c.offset;
      any = rect_row_bilinear(c, row, i0, i1, v, rt, raw);
    }
    if (any) mark_row(t, Y + j);
  }
}

SpanContext rect_context(uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  const SwState& s = g_sw;
  SpanContext c{};
  c.set = s.set_mask ? 0x8000 : 0;
  c.check = s.check_mask != 0;
  c.blend = s.semi_enabled ? s.semi_mode : -1;
  c.mr = uint32_t(s.mod_r);
  c.mg = uint32_t(s.mod_g);
  c.mb = uint32_t(s.mod_b);
  c.tex = texture(clut_x, clut_y, texpage);
  c.bilinear = s.filter != 0;
  return c;
}

// The sampling box of a rectangle whose texture runs from a to b.
void rect_box(int32_t u0, int32_t u1, int32_t v0, int32_t v1) {
  SwState& s = g_sw;
  auto axis = [](int32_t a, int32_t b, int32_t* lo, int32_t* hi) {
    int g = b > a ? 1 : b < a ? -1 : 0;
    sampling_box_axis(a < b ? a : b, a < b ? b : a, g, lo, hi);
  };
  axis(u0, u1, &s.box_u_min, &s.box_u_max);
  axis(v0, v1, &s.box_v_min, &s.box_v_max);
}

void flat_rect_on(const SwTarget& t, int32_t X, int32_t Y, int32_t W, int32_t H, uint16_t color, int32_t blend,
                  uint16_t set, bool check) {
  int32_t x0 = X > t.clip_l ? X : t.clip_l, x1 = X + W - 1 < t.clip_r ? X + W - 1 : t.clip_r;
  int32_t y0 = Y > t.clip_t ? Y : t.clip_t, y1 = Y + H - 1 < t.clip_b ? Y + H - 1 : t.clip_b;
  if (x0 > x1 || y0 > y1) return;
  for (int32_t y = y0; y <= y1; ++y) {
    uint16_t* row = t.buf + size_t(y) * size_t(t.stride);
    bool any = false;
    if (blend < 0 && !check) {
      for (int32_t x = x0; x <= x1; ++x) row[x] = uint16_t(color | set);
      any = true;
    } else {
      for (int32_t x = x0; x <= x1; ++x) {
        uint16_t* p = row + x;
        if (check && (*p & 0x8000)) continue;
        *p = uint16_t((blend >= 0 ? blend_mode(blend, *p, color) : color) | set);
        any = true;
      }
    }
    if (any) mark_row(t, y);
  }
}

int32_t inner_width() { return g_sw.wide_width - 2 * g_sw.wide_margin; }

// Draws a textured rectangle on every target: a sprite (scaled = false,
// texture from (u0, v0) one texel per VRAM pixel towards (u1, v1), w and h
// texels away) or a scaled rectangle.
void textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, bool scaled, uint16_t clut_x,
                   uint16_t clut_y, uint16_t texpage) {
  const SwState& s = g_sw;
  if (w < 1 || h < 1) return;
  SpanContext c = rect_context(clut_x, clut_y, texpage);
  bool raw = s.raw != 0;
  if (c.bilinear) rect_box(u0, u1, v0, v1);
  SwTarget ts[3];
  int n = targets(ts);
  for (int k = 0; k < n; ++k) {
    const SwTarget& t = ts[k];
    int32_t sc = t.scale;
    c.offset = bilinear_offset(sc);
    int32_t X = x * sc, W = w * sc;
    bool as_scaled = scaled;
    if (t.kind == kTargetWide) {
      SwStretch st = backdrop_stretch();
      if (st.on) {
        int32_t xa = stretch_x(st, x), xb = stretch_x(st, x + w);
        X = sc * wide_x(xa);
        W = (xb - xa) * sc;
        as_scaled = true;  // a stretched sprite samples its texture over the new width
        if (W <= 0) continue;
      } else {
        X = sc * wide_x(x);
      }
    }
    // A sprite steps one texel every sc pixels, backwards along a flipped
    // axis: the sign is chosen here, once per rectangle.
    RectTex rt;
    if (as_scaled) {
      rt = RectTex{u0, v0, u1 - u0, W, v1 - v0, h * sc};
    } else {
      rt = RectTex{u0, v0, u1 < u0 ? -1 : 1, sc, v1 < v0 ? -1 : 1, sc};
    }
    tex_rect_on(t, clip_of(t), X, y * sc, W, h * sc, rt, c, raw);
  }
}

}  // namespace

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t color) {
  const SwState& s = g_sw;
  if (w < 1 || h < 1) return;
  int32_t blend = s.semi_enabled ? s.semi_mode : -1;
  uint16_t set = s.set_mask ? 0x8000 : 0;
  bool check = s.check_mask != 0;
  SwTarget ts[3];
  int n = targets(ts);
  for (int k = 0; k < n; ++k) {
    const SwTarget& t = ts[k];
    int32_t sc = t.scale, X = x * sc, W = w * sc;
    if (t.kind == kTargetWide) {
      int32_t inner = inner_width();
      SwStretch st;
      if (inner > 0 && x <= s.wide_key && x + w >= s.wide_key + inner) {
        X = 0;
        W = s.wide_width * sc;
      } else if ((st = backdrop_stretch()).on) {
        int32_t xa = stretch_x(st, x), xb = stretch_x(st, x + w);
        X = sc * wide_x(xa);
        W = (xb - xa) * sc;
      } else {
        X = sc * wide_x(x);
      }
    }
    flat_rect_on(t, X, y * sc, W, h * sc, color, blend, set, check);
  }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
  const GrSpriteTexture t = gr_sprite_texture(u, v, w, h, texpage);
  textured_rect(x, y, w, h, t.u0, t.v0, t.u1, t.v1, false, clut_x, clut_y, texpage);
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage) {
  textured_rect(x, y, w, h, u0, v0, u1, v1, true, clut_x, clut_y, texpage);
}

void sw_wide_emit_tile(int top, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                       uint32_t rgb, int semi_enabled, int semi_mode, int raw) {
  SwState& s = g_sw;
  if (!s.wide_cur || !s.vram) return;
  sw_set_color_modulation(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF), raw);
  sw_set_semi_transparency(semi_enabled, semi_mode);
  SwTarget ts[3];
  const SwTarget& t = ts[targets(ts) - 1];
  int32_t sc = t.scale;
  SpanContext c = rect_context(clut_x, clut_y, texpage);
  c.offset = bilinear_offset(sc);
  if (c.bilinear) rect_box(u, u + 16, v, v + 16);
  int32_t last = sc * (top + 240) - 1;
  Clip clip{0, sc * top > 0 ? sc * top : 0, t.stride - 1, last < t.height - 1 ? last : t.height - 1};
  tex_rect_on(t, clip, sc * wide_x(x), y * sc, 16 * sc, 16 * sc, RectTex{u, v, 1, sc, 1, sc}, c, s.raw != 0);
}
