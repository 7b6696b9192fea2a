// Triangles of the software rasteriser: the edge walker, the flat and
// Gouraud spans, and the four triangle operations, which draw into every
// render target and then clear the one-shot precise and perspective
// requests.
//
// Colours interpolate in 32-bit floats: Gouraud colours truncate toward
// zero on the edges and across the span; texture coordinates (and the
// colours of shaded-textured triangles) stay fractional until the texel
// lookup (sw_tex_span.cpp).
#include <immintrin.h>

#include <utility>

#include "runtime/gpu/render/sw_backend.h"
#include "runtime/gpu/render/sw_raster.h"

namespace psx_sw {

// Turns triangles given in VRAM coordinates into rows of 15-bit pixels. Each draw call builds
// three vertices and a SpanContext from g_sw, picks a span function and hands them to draw_all,
// which places a copy of the vertices on each target and runs raster_triangle there. That function
// sorts the vertices by y, walks the long edge against the two short ones and gives the span the
// clipped piece of each row with the attributes at its two ends. Precise and perspective requests
// must be set in g_sw before the draw call, since every path through it ends by clearing them.
void raster_triangle(const SwTarget& t, const RasterVertex v[3], int nattr, bool trunc_edges, SpanFn span,
                     const SpanContext& c) {
  const RasterVertex *top = &v[0], *mid = &v[1], *bot = &v[2];
  if (mid->y < top->y) std::swap(top, mid);
  if (bot->y < mid->y) std::swap(mid, bot);
  if (mid->y < top->y) std::swap(top, mid);
  if (top->y == bot->y) return;

  RasterEdge long_edge = raster_edge(*top, *bot), upper = raster_edge(*top, *mid), lower = raster_edge(*mid, *bot);
  int32_t y0 = top->y > t.clip_t ? top->y : t.clip_t;
  // The end is exclusive, so the row of the bottom vertex is not drawn, while clip_b is itself a
  // drawable row and needs the + 1.
  int32_t y1 = bot->y < t.clip_b + 1 ? bot->y : t.clip_b + 1;
  float long_span = float(bot->y - top->y);
  // lower_span is 0 when mid and bot share a row, but then every row drawn lies above mid and the
  // division by it is not reached.
  float upper_span = float(mid->y - top->y > 1 ? mid->y - top->y : 1), lower_span = float(bot->y - mid->y);
  float a_long[kAttrCount], a_short[kAttrCount];

  for (int32_t y = y0; y < y1; ++y) {
    bool above = y < mid->y;
    int32_t x_long = raster_edge_x(long_edge, y);
    int32_t x_short = above ? raster_edge_x(upper, y) : raster_edge_x(lower, y);
    if (x_long == x_short) continue;
    if (nattr) {
      // Fraction of the way down the long edge: with top at 10 and bot at 30, row 15 gives 0.25.
      float tl = float(y - top->y) / long_span;
      const RasterVertex* s0 = above ? top : mid;
      const RasterVertex* s1 = above ? mid : bot;
      float ts = above ? float(y - top->y) / upper_span : float(y - mid->y) / lower_span;
      for (int k = 0; k < nattr; ++k) {
        float dl = (bot->a[k] - top->a[k]) * tl, ds = (s1->a[k] - s0->a[k]) * ts;
        // The change is truncated, not the sum, so falling values round toward the start: from 20
        // to 10 at 0.25 the change is -2.5, cut to -2, giving 18.
        if (trunc_edges) {
          dl = float(int32_t(dl));
          ds = float(int32_t(ds));
        }
        a_long[k] = top->a[k] + dl;
        a_short[k] = s0->a[k] + ds;
      }
    }
    bool short_left = x_short < x_long;
    int32_t xl = short_left ? x_short : x_long, xr = short_left ? x_long : x_short;
    // Only xs and xe are clipped. The span also gets the unclipped xl and xr, so a clipped
    // triangle keeps the same colour at each remaining pixel.
    int32_t xs = xl > t.clip_l ? xl : t.clip_l;
    int32_t xe = xr < t.clip_r + 1 ? xr : t.clip_r + 1;
    if (xs >= xe) continue;
    uint16_t* row = t.buf + size_t(y) * size_t(t.stride);
    // The attribute arrays are swapped along with the x values so that the first always belongs to
    // the left end. The row is marked only when the span reports a write.
    if (span(c, row, xs, xe, xl, xr, short_left ? a_short : a_long, short_left ? a_long : a_short)) mark_row(t, y);
  }
}

}  // namespace psx_sw

using namespace psx_sw;

namespace {

template <int Blend>
bool flat_span(const SpanContext& c, uint16_t* row, int32_t xs, int32_t xe, int32_t, int32_t, const float*,
               const float*) {
  uint16_t color = uint16_t(c.color | c.set);
  // Without blending or a mask check no pixel has to be read first, and the caller guarantees xs <
  // xe, so the answer is true.
  if (Blend < 0 && !c.check) {
    for (int32_t x = xs; x < xe; ++x) row[x] = color;
    return true;
  }
  const uint16_t f = c.color, set = c.set;
  const bool check = c.check;
  bool any = false;
  // The |= does not short-circuit, so store runs for every pixel even after one has been written.
  for (int32_t x = xs; x < xe; ++x) any |= store<Blend>(row + x, f, set, check);
  return any;
}

// Keeps a channel within its five bits so it cannot spill into its neighbour when packed: -3 gives
// 0, 40 gives 31.
inline uint32_t clamp31(int32_t v) { return v < 0 ? 0 : v > 31 ? 31 : uint32_t(v); }

// The opaque Gouraud span without the mask check, eight pixels at a time,
// on hosts with AVX2: the packed divide, multiply and truncation round as
// the four-lane and scalar ones do. Writes pixels from x while eight fit
// before xe and returns the first one not written.
__attribute__((target("avx2"))) int32_t gouraud_opaque8(uint16_t* row, int32_t x, int32_t xe, int32_t xl, float w,
                                                        int32_t r0, int32_t g0, int32_t b0, float dr, float dg,
                                                        float db, uint16_t set) {
  const __m256 vw = _mm256_set1_ps(w), vdr = _mm256_set1_ps(dr), vdg = _mm256_set1_ps(dg), vdb = _mm256_set1_ps(db);
  const __m256i vr0 = _mm256_set1_epi32(r0), vg0 = _mm256_set1_epi32(g0), vb0 = _mm256_set1_epi32(b0);
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(31), eight = _mm256_set1_epi32(8);
  const __m128i set16 = _mm_set1_epi16(int16_t(set));
  // Each lane holds its pixel's distance from the unclipped left end: x = 12 with xl = 10 starts
  // with 2 to 9.
  __m256i dx = _mm256_add_epi32(_mm256_set1_epi32(x - xl), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  for (; x + 8 <= xe; x += 8, dx = _mm256_add_epi32(dx, eight)) {
    const __m256 f = _mm256_div_ps(_mm256_cvtepi32_ps(dx), vw);
    const __m256i r =
        _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(vr0, _mm256_cvttps_epi32(_mm256_mul_ps(f, vdr))), zero), top);
    const __m256i g =
        _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(vg0, _mm256_cvttps_epi32(_mm256_mul_ps(f, vdg))), zero), top);
    const __m256i b =
        _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(vb0, _mm256_cvttps_epi32(_mm256_mul_ps(f, vdb))), zero), top);
    const __m256i px = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 5)), _mm256_slli_epi32(b, 10));
    // Colours fit in 15 bits, so the signed pack keeps them as they are.
    const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(px), _mm256_extracti128_si256(px, 1));
    // The mask bit is added after the pack, because 0x8000 in a 32-bit lane would saturate to
    // 0x7FFF. The store is unaligned since a span may start at any pixel.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_or_si128(packed, set16));
  }
  return x;
}

// Tested at run time because gouraud_opaque8 is built with AVX2 instructions, which a processor
// lacking them cannot execute.
const bool s_have_avx2 = __builtin_cpu_supports("avx2");

// Each channel is the left value plus the truncated share of the difference: from 0 to 31 over xl
// = 10, xr = 20, pixel 13 gets int(0.3 * 31) = 9. Up to three loops of eight, four and one pixels
// share x, each going on where the last stopped, and must round alike or seams would show.
template <int Blend>
bool gouraud_span(const SpanContext& c, uint16_t* row, int32_t xs, int32_t xe, int32_t xl, int32_t xr,
                  const float* aL, const float* aR) {
  float w = float(xr - xl);
  int32_t r0 = int32_t(aL[kAttrR]), g0 = int32_t(aL[kAttrG]), b0 = int32_t(aL[kAttrB]);
  float dr = float(int32_t(aR[kAttrR]) - r0), dg = float(int32_t(aR[kAttrG]) - g0),
        db = float(int32_t(aR[kAttrB]) - b0);
  const uint16_t set = c.set;
  const bool check = c.check;
  bool any = false;
  int32_t x = xs;
  if (Blend < 0 && !check && s_have_avx2) {
    x = gouraud_opaque8(row, x, xe, xl, w, r0, g0, b0, dr, dg, db, set);
    any = x > xs;
  }
  // Four pixels at a time: the packed divide, multiply and truncation round
  // exactly as the scalar ones below, so the colours are the same.
  const __m128 vw = _mm_set1_ps(w), vdr = _mm_set1_ps(dr), vdg = _mm_set1_ps(dg), vdb = _mm_set1_ps(db);
  const __m128i vr0 = _mm_set1_epi32(r0), vg0 = _mm_set1_epi32(g0), vb0 = _mm_set1_epi32(b0);
  const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(31);
  // Clamps to 0..31 with compare masks, as baseline SSE2 has no signed 32-bit min or max: the
  // first AND zeroes negative lanes, then lanes above 31 are replaced by 31.
  const auto clamp4 = [&](__m128i v) {
    v = _mm_and_si128(v, _mm_cmpgt_epi32(v, zero));
    const __m128i over = _mm_cmpgt_epi32(v, top);
    return _mm_or_si128(_mm_andnot_si128(over, v), _mm_and_si128(over, top));
  };
  const __m128i four = _mm_set1_epi32(4), set16 = _mm_set1_epi16(int16_t(set));
  // Starts from x, not xs, because the eight-pixel loop may already have advanced it.
  __m128i dx = _mm_setr_epi32(x - xl, x + 1 - xl, x + 2 - xl, x + 3 - xl);
  for (; x + 4 <= xe; x += 4, dx = _mm_add_epi32(dx, four)) {
    const __m128 f = _mm_div_ps(_mm_cvtepi32_ps(dx), vw);
    const __m128i r = clamp4(_mm_add_epi32(vr0, _mm_cvttps_epi32(_mm_mul_ps(f, vdr))));
    const __m128i g = clamp4(_mm_add_epi32(vg0, _mm_cvttps_epi32(_mm_mul_ps(f, vdg))));
    const __m128i b = clamp4(_mm_add_epi32(vb0, _mm_cvttps_epi32(_mm_mul_ps(f, vdb))));
    const __m128i px4 = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 5)), _mm_slli_epi32(b, 10));
    if (Blend < 0 && !check) {
      // Colours fit in 15 bits, so the signed pack keeps them as they are.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x), _mm_or_si128(_mm_packs_epi32(px4, px4), set16));
      any = true;
    } else {
      // Blending and the mask check work on one pixel at a time, so the lanes are spilled to an
      // array, which _mm_store_si128 requires to be 16-byte aligned.
      alignas(16) uint32_t px[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(px), px4);
      for (int i = 0; i < 4; ++i) any |= store<Blend>(row + x + i, uint16_t(px[i]), set, check);
    }
  }
  for (; x < xe; ++x) {
    float f = float(x - xl) / w;
    uint32_t px = clamp31(r0 + int32_t(f * dr)) | clamp31(g0 + int32_t(f * dg)) << 5 |
                  clamp31(b0 + int32_t(f * db)) << 10;
    any |= store<Blend>(row + x, uint16_t(px), set, check);
  }
  return any;
}

// Maps the run-time blend number to a template instantiation, so the choice is made once per
// triangle instead of once per pixel.
SpanFn flat_span_for(int32_t blend) {
  return by_blend(blend, [](auto b) -> SpanFn { return flat_span<decltype(b)::value>; });
}

SpanFn gouraud_span_for(int32_t blend) {
  return by_blend(blend, [](auto b) -> SpanFn { return gouraud_span<decltype(b)::value>; });
}

// Snapshots the drawing state shared by all triangle kinds. A blend of -1 means opaque, which the
// spans test as Blend < 0; the fields not set here start as zero.
SpanContext base_context(bool semi) {
  const SwState& s = g_sw;
  SpanContext c{};
  c.set = s.set_mask ? 0x8000 : 0;
  c.check = s.check_mask != 0;
  c.blend = semi ? s.semi_mode : -1;
  c.mr = uint32_t(s.mod_r);
  c.mg = uint32_t(s.mod_g);
  c.mb = uint32_t(s.mod_b);
  return c;
}

// Also needed when a triangle is dropped undrawn, or the next one would pick up its leftover px,
// py and pw values.
void clear_requests() {
  g_sw.precise_on = 0;
  g_sw.persp_on = 0;
}

// The vertices of the triangle on target t: scaled (or from the precise
// request) and shifted into the wide target.
void place(const SwTarget& t, const SwStretch& stretch, RasterVertex v[3]) {
  const SwState& s = g_sw;
  // The base target works in plain VRAM coordinates, so the vertices stay as given and a precise
  // request has no effect on it.
  if (t.kind == kTargetBase) return;
  // Moves the display's left edge to just after the margin: with scale 2, margin 40 and key 320
  // the shift is -560, so x = 330 lands on 660 - 560 = 100, which is (10 + 40) * 2.
  int32_t k = t.scale, shift = t.kind == kTargetWide ? k * (s.wide_margin - s.wide_key) : 0;
  for (int i = 0; i < 3; ++i) {
    if (s.precise_on) {
      v[i].x = precise_round(s.px[i], k) + shift;
      v[i].y = precise_round(s.py[i], k);
    } else {
      // The stretch works on unscaled x and so comes before the multiplication by k.
      int32_t x = (t.kind == kTargetWide && stretch.on) ? stretch_x(stretch, v[i].x) : v[i].x;
      v[i].x = k * x + shift;
      v[i].y = k * v[i].y;
    }
  }
}

// Draws the triangle given in VRAM coordinates on every target.
void draw_all(const RasterVertex in[3], int nattr, bool trunc_edges, SpanFn span, SpanContext c,
              bool textured_offsets) {
  SwTarget targets_[3];
  int n = targets(targets_);
  SwStretch stretch{false, 0, 1};
  // Looks only at the last entry, so this relies on targets() putting the wide target at the end.
  if (n && targets_[n - 1].kind == kTargetWide && !g_sw.precise_on) stretch = backdrop_stretch();
  for (int i = 0; i < n; ++i) {
    // A fresh copy for each target, since place overwrites the vertices.
    RasterVertex v[3] = {in[0], in[1], in[2]};
    place(targets_[i], stretch, v);
    // The offset depends on the target's scale and so is set again for each one.
    if (textured_offsets) c.offset = bilinear_offset(targets_[i].scale);
    raster_triangle(targets_[i], v, nattr, trunc_edges, span, c);
  }
  // Must follow the loop, because place reads the precise request for each target.
  clear_requests();
}

RasterVertex vertex(int x, int y) {
  RasterVertex v{};
  v.x = x;
  v.y = y;
  return v;
}

// Red is in the low five bits, then green, then blue; bit 15 is ignored. 0x7C1F gives 31, 0, 31.
void set_rgb555(RasterVertex& v, uint16_t c) {
  v.a[kAttrR] = float(c & 31);
  v.a[kAttrG] = float((c >> 5) & 31);
  v.a[kAttrB] = float((c >> 10) & 31);
}

// The vertex colour of a shaded-textured triangle, 8 bits a channel: it
// modulates the texels whole.
void set_rgb888(RasterVertex& v, uint32_t c) {
  v.a[kAttrR] = float(c & 0xFF);
  v.a[kAttrG] = float((c >> 8) & 0xFF);
  v.a[kAttrB] = float((c >> 16) & 0xFF);
}

// Direction of one texture coordinate on screen: the sign of its gradient
// along x when it does not change along y, and the other way round; 0 when
// it changes along both.
int direction(const RasterVertex v[3], int attr) {
  int64_t ax = int64_t(v[1].x) - v[0].x, ay = int64_t(v[1].y) - v[0].y;
  int64_t bx = int64_t(v[2].x) - v[0].x, by = int64_t(v[2].y) - v[0].y;
  int64_t area = ax * by - ay * bx;
  int64_t d1 = int64_t(v[1].a[attr] - v[0].a[attr]), d2 = int64_t(v[2].a[attr] - v[0].a[attr]);
  // Cramer's rule without the division. For (0,0), (10,0), (0,10) with values 0, 20, 0 the area is
  // 100, gx is 200 and gy is 0, so the result is 1. Swapping the last two vertices negates both
  // area and gx, and sign_area brings the result back to 1.
  int64_t gx = d1 * by - d2 * ay, gy = d2 * ax - d1 * bx;  // gradients times the area
  int sign_area = area > 0 ? 1 : -1;
  auto sgn = [](int64_t x) { return x > 0 ? 1 : x < 0 ? -1 : 0; };
  if (gy == 0) return sgn(gx) * sign_area;
  if (gx == 0) return sgn(gy) * sign_area;
  return 0;
}

// Stores in g_sw the texel range of the triangle on each axis. It uses the vertices before
// scaling, so one box serves all targets, and the loop needs kAttrV to follow kAttrU directly.
void set_sampling_box(const RasterVertex v[3]) {
  SwState& s = g_sw;
  for (int attr = kAttrU; attr <= kAttrV; ++attr) {
    int32_t lo = int32_t(v[0].a[attr]), hi = lo;
    for (int i = 1; i < 3; ++i) {
      int32_t c = int32_t(v[i].a[attr]);
      lo = c < lo ? c : lo;
      hi = c > hi ? c : hi;
    }
    int g = direction(v, attr);
    if (attr == kAttrU) sampling_box_axis(lo, hi, g, &s.box_u_min, &s.box_u_max);
    else sampling_box_axis(lo, hi, g, &s.box_v_min, &s.box_v_max);
  }
}

void draw_textured(RasterVertex v[3], uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int modulation) {
  const SwState& s = g_sw;
  int64_t area = (int64_t(v[1].x) - v[0].x) * (int64_t(v[2].y) - v[0].y) -
                 (int64_t(v[1].y) - v[0].y) * (int64_t(v[2].x) - v[0].x);
  // A zero area has no gradients, and direction would take it for a negative one, so such
  // triangles leave here.
  if (area == 0 || !s.vram) return clear_requests();
  SpanContext c = base_context(s.semi_enabled != 0);
  c.tex = texture(clut_x, clut_y, texpage);
  c.bilinear = s.filter != 0;
  c.perspective = s.persp_on != 0;
  if (c.bilinear) set_sampling_box(v);
  // The edge walker interpolates attributes from index 0 up to a count, so the count must reach
  // the last one the span reads; only modulation 2 needs the vertex colours.
  int nattr = modulation == 2 ? kAttrB + 1 : kAttrV + 1;
  // Under perspective U and V are not linear on screen, but their products with the weight are, as
  // is the weight. Dividing recovers the coordinate: U = 100 with weight 0.5 is stored as 50, and
  // 50 / 0.5 = 100.
  if (c.perspective) {
    for (int i = 0; i < 3; ++i) {
      v[i].a[kAttrW] = s.pw[i];
      v[i].a[kAttrUW] = v[i].a[kAttrU] * s.pw[i];
      v[i].a[kAttrVW] = v[i].a[kAttrV] * s.pw[i];
    }
    nattr = kAttrCount;
  }
  draw_all(v, nattr, false, textured_span(c, modulation), c, true);
}

}  // namespace

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color) {
  RasterVertex v[3] = {vertex(x0, y0), vertex(x1, y1), vertex(x2, y2)};
  SpanContext c = base_context(g_sw.semi_enabled != 0);
  c.color = color;
  // With no attributes the edge walker leaves its arrays unfilled, so flat_span must not read the
  // two pointers it is given.
  draw_all(v, 0, false, flat_span_for(c.blend), c, false);
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2) {
  RasterVertex v[3] = {vertex(x0, y0), vertex(x1, y1), vertex(x2, y2)};
  set_rgb555(v[0], c0);
  set_rgb555(v[1], c1);
  set_rgb555(v[2], c2);
  SpanContext c = base_context(g_sw.semi_enabled != 0);
  draw_all(v, kAttrB + 1, true, gouraud_span_for(c.blend), c, false);
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  RasterVertex v[3] = {vertex(x0, y0), vertex(x1, y1), vertex(x2, y2)};
  int u[3] = {u0, u1, u2}, w[3] = {v0, v1, v2};
  for (int i = 0; i < 3; ++i) {
    v[i].a[kAttrU] = float(u[i]);
    v[i].a[kAttrV] = float(w[i]);
  }
  // Neither mode uses vertex colours, so those stay at zero from vertex().
  draw_textured(v, clut_x, clut_y, texpage, g_sw.raw ? 0 : 1);
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t rgb0, int x1, int y1, int u1,
                                      int v1, uint32_t rgb1, int x2, int y2, int u2, int v2, uint32_t rgb2,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw) {
  RasterVertex v[3] = {vertex(x0, y0), vertex(x1, y1), vertex(x2, y2)};
  int u[3] = {u0, u1, u2}, w[3] = {v0, v1, v2};
  uint32_t rgb[3] = {rgb0, rgb1, rgb2};
  for (int i = 0; i < 3; ++i) {
    v[i].a[kAttrU] = float(u[i]);
    v[i].a[kAttrV] = float(w[i]);
    set_rgb888(v[i], rgb[i]);
  }
  // Here raw comes from the caller and g_sw.raw is not consulted.
  draw_textured(v, clut_x, clut_y, texpage, raw ? 0 : 2);
}
