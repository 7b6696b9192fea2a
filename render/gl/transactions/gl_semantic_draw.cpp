// Semantic draws on the OpenGL raster (see gl_semantic.h): validation of a
// record, the drawing state it carries, and its primitives through the
// drawing operations, with the x mapping onto the native-wide surface.
//
// Positions are 16.16 and become pixels by floor division (-0.5 is -1);
// outside a render transaction and the native view's phase draws they must
// be whole pixels, as GP0 gives them. Main thread, main context current.
#include <cstdlib>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/raster/gl_draw.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/gl/raster/gl_transfer.h"
#include "render/gl/workload/semantic_fields.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {

// The source height of the native view until the view records its own.
constexpr int kNativeViewSourceHeight = 240;

// Set while the native view draws phase copies: their positions lie between
// two frames and are fractional by construction.
bool s_phase_fractions = false;

// Rounds toward minus infinity, so -0x8000 (-0.5) gives -1 where a division by 65536 would give 0;
// neighbouring primitives then meet on the same pixel on both sides of zero.
int32_t floor_px(int32_t v) { return v >> 16; }  // arithmetic shift floors

// Numbers the vertices of a record in one run, two to a line segment and three to a triangle:
// index 4 of a polygon is triangle 1, vertex 1, and index 3 of a line is segment 1, vertex 1. The
// caller keeps i within the record's counts.
const GpuSemanticVertex& vertex(const GpuSemanticDraw& d, int i) {
  return sd_is_line(d) ? d.lines[i >> 1].v[i & 1] : d.triangles[i / 3].v[i % 3];
}

bool same_colour(const GpuSemanticVertex& a, const GpuSemanticVertex& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The rules every vertex of a polygon or line follows.
int check_vertices(const GpuSemanticDraw& d, int n) {
  // An open transaction that is not ready has a non-zero target, which is how draws made inside it
  // may carry fractions.
  const bool fractions_allowed = s_phase_fractions || gl_transaction_target() != 0;
  for (int i = 0; i < n; ++i) {
    const GpuSemanticVertex& v = vertex(d, i);
    if (!fractions_allowed && ((v.x & 0xFFFF) || (v.y & 0xFFFF))) return 2;
    // Texture coordinates must be whole even where positions may be fractional, because the draw
    // shifts the low 16 bits away.
    if ((v.u & 0xFFFF) || (v.v & 0xFFFF)) return 2;
    if (v.projective > 1) return 7;
    // A second position bypasses the placement switch in gl_semantic_vertex_x, so a record asking
    // for both is refused instead of having its placement ignored.
    if (sv_has_alt(v) && sd_wide_placement(d) != 0) return 7;
    // Without the flag the second position must be zero, so leftover values there are caught as a
    // malformed record.
    if (!sv_has_alt(v) && (sv_alt_x(v) || sv_alt_y(v))) return 7;
  }
  return 0;
}

// Red goes in the low byte, then green, then blue.
uint32_t rgb888(const GpuSemanticVertex& v) { return (uint32_t)v.r | (uint32_t)v.g << 8 | (uint32_t)v.b << 16; }
// Keeps the top five bits of each channel with red lowest: (255, 128, 8) becomes 31 | 16 << 5 | 1
// << 10, which is 0x61F.
uint16_t rgb555(const GpuSemanticVertex& v) { return (uint16_t)((v.r >> 3) | (v.g >> 3) << 5 | (v.b >> 3) << 10); }

struct Box {
  int32_t x0, y0, x1, y1;
};

// The six vertices relative to the display span (truncating divisions), for
// a two-triangle polygon without second positions; false otherwise.
bool display_box(const GpuSemanticDraw& d, int32_t xs[6], int32_t ys[6], Box* box) {
  if (sd_is_line(d) || d.triangle_count != 2 || d.line_count != 0) return false;
  *box = Box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int i = 0; i < 6; ++i) {
    const GpuSemanticVertex& v = vertex(d, i);
    if (sv_has_alt(v)) return false;
    // Truncation and floor_px agree on whole pixels; they differ only for negative fractions,
    // where -0.5 is 0 here.
    xs[i] = d.offset_x + v.x / 65536 - g_glr.nw_origin_x;
    ys[i] = d.offset_y + v.y / 65536;
    box->x0 = xs[i] < box->x0 ? xs[i] : box->x0;
    box->y0 = ys[i] < box->y0 ? ys[i] : box->y0;
    box->x1 = xs[i] > box->x1 ? xs[i] : box->x1;
    box->y1 = ys[i] > box->y1 ? ys[i] : box->y1;
  }
  return true;
}

}  // namespace

// Hands back the previous setting as 0 or 1, so a caller can restore it after its phase draws.
int gl_semantic_accept_phase_fractions(int on) {
  const int was = s_phase_fractions ? 1 : 0;
  s_phase_fractions = on != 0;
  return was;
}

// Checks a record without changing any state: 0 accepted, 3 no record, 2 unsupported values, 7
// inconsistent fields. The drawing code relies on it for triangle and line counts, equal colours
// on flat primitives and field widths.
int gl_semantic_validate(const GpuSemanticDraw* record) {
  if (!record) return 3;
  const GpuSemanticDraw& d = *record;
  if (sd_wide_placement(d) > 2) return 7;
  // A tile index runs from 0 to 339 and must be 0 when the tile flag is clear.
  if (sd_bg_tile(d) > 1 || (sd_bg_tile(d) && sd_bg_tile_index(d) > 339) || (!sd_bg_tile(d) && sd_bg_tile_index(d)))
    return 7;
  if (sd_texture_depth(d) > 2 || d.semi_mode > 3 || sd_shaded(d) > 1) return 2;
  const uint32_t tp = d.texpage;
  // The texture page word repeats fields the record also holds separately, and both must agree.
  // 0xA5 demands page x 5, page y 0, semi mode 1 and depth 1; a depth of 3 is refused.
  if (tp > 0x1FF || ((tp >> 7) & 3) == 3 || sd_page_x(d) != (tp & 15) || sd_page_y(d) != ((tp >> 4) & 1) ||
      d.semi_mode != ((tp >> 5) & 3) || sd_texture_depth(d) != ((tp >> 7) & 3))
    return 7;
  if (d.clut_x < 0 || d.clut_x > 1023 || (d.clut_x & 15) || d.clut_y < 0 || d.clut_y > 511) return 7;
  if (sd_area_x0(d) > sd_area_x1(d) || sd_area_y0(d) > sd_area_y1(d) || sd_area_x1(d) > 1023 || sd_area_y1(d) > 1023)
    return 7;
  if (d.offset_x < -1024 || d.offset_x > 1023 || d.offset_y < -1024 || d.offset_y > 1023) return 7;
  if (d.window_mask_x > 31 || d.window_mask_y > 31 || d.window_offset_x > 31 || d.window_offset_y > 31) return 7;
  const uint8_t flags[8] = {d.textured, d.raw_texture, d.semi_transparent, d.dither,
                            d.set_mask, d.check_mask,  d.sprite,           d.interpolation_identity_set};
  for (uint8_t f : flags)
    if (f > 1) return 7;
  if (d.raw_texture && !d.textured) return 7;
  // Kind 0 is a polygon of one or two triangles and kind 1 a line of one or two segments; any
  // other kind falls through to the final 7.
  if (sd_is_line(d) == 0) {
    if (d.line_count != 0 || (d.triangle_count != 1 && d.triangle_count != 2)) return 7;
    for (int t = 0; t < d.triangle_count; ++t)
      if (d.triangles[t].index != t || d.triangles[t].count != d.triangle_count) return 7;
    if (int status = check_vertices(d, d.triangle_count * 3)) return status;
    // Flat colour is compared within each triangle only, so the two halves of a quad may differ;
    // the draw takes the colour from vertex 0 of each.
    if (!sd_shaded(d))
      for (int t = 0; t < d.triangle_count; ++t)
        if (!same_colour(d.triangles[t].v[1], d.triangles[t].v[0]) ||
            !same_colour(d.triangles[t].v[2], d.triangles[t].v[0]))
          return 7;
    return 0;
  }
  if (sd_is_line(d) == 1) {
    if (sd_wide_placement(d) || d.textured || d.raw_texture || d.triangle_count || (d.line_count != 1 && d.line_count != 2))
      return 7;
    if (int status = check_vertices(d, d.line_count * 2)) return status;
    if (!sd_shaded(d))
      for (int s = 0; s < d.line_count; ++s)
        if (!same_colour(d.lines[s].v[0], d.lines[s].v[1])) return 7;
    return 0;
  }
  return 7;
}

// True when a two-triangle polygon is an axis-aligned rectangle that spans the whole source width
// and the visible height.
int gl_semantic_covers_display(const GpuSemanticDraw* record) {
  if (!record) return 0;
  int32_t xs[6], ys[6];
  Box b;
  if (!display_box(*record, xs, ys, &b)) return 0;
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  // A missing height counts as 240 and the result is capped at 224, so a display of 480 lines
  // needs coverage down to 224 and one of 200 lines down to 200.
  int height = info.height > 0 ? info.height : kNativeViewSourceHeight;
  if (kNativeViewSourceHeight < height) height = kNativeViewSourceHeight;
  if (224 < height) height = 224;
  if (b.x0 > 0 || b.x1 < g_glr.nw_source_width || b.y0 > 0 || b.y1 < height) return 0;
  int used = 0;
  for (int i = 0; i < 6; ++i) {
    // Each vertex must sit exactly on a corner of the bounding box. Corners set bits 0 to 3, so 15
    // means all four occur among the six vertices, and two triangles over the same three corners
    // fail.
    const int cx = xs[i] == b.x0 ? 0 : xs[i] == b.x1 ? 1 : -1;
    const int cy = ys[i] == b.y0 ? 0 : ys[i] == b.y1 ? 1 : -1;
    if (cx < 0 || cy < 0) return 0;
    used |= 1 << (cy * 2 + cx);
  }
  return used == 15 ? 1 : 0;
}

// A looser test for backdrops that stop short of the edges: with a 320 wide source the box must
// reach from x 24 or less to 296 or more and be at least 64 tall. Vertices may stray 24 pixels
// from the box sides, and the vertical position on the display is not checked.
int gl_semantic_nearly_covers_display(const GpuSemanticDraw* record) {
  if (!record) return 0;
  int32_t xs[6], ys[6];
  Box b;
  if (!display_box(*record, xs, ys, &b)) return 0;
  if (b.x0 > 24 || b.x1 < g_glr.nw_source_width - 24 || b.y1 - b.y0 <= 63) return 0;
  for (int i = 0; i < 6; ++i) {
    if (std::abs(xs[i] - b.x0) > 24 && std::abs(xs[i] - b.x1) > 24) return 0;
    if (std::abs(ys[i] - b.y0) > 24 && std::abs(ys[i] - b.y1) > 24) return 0;
  }
  return 1;
}

// Maps a vertex to its drawing x with the offset applied. Without native_wide this is the plain
// position; with it the second position wins if there is one, then the record's placement decides.
// Both pointers must be valid, as neither is checked.
int gl_semantic_vertex_x(const GpuSemanticDraw* record, const GpuSemanticVertex* v, int native_wide,
                         int full_backdrop) {
  const GpuSemanticDraw& d = *record;
  const GlRendererState& s = g_glr;
  if (native_wide && sv_has_alt(*v)) {
    const int x = d.offset_x + floor_px(sv_alt_x(*v)) - s.nw_origin_x;
    // A polygon edge on the last column is pushed to the full width, since a triangle's right edge
    // is exclusive and the column would stay unpainted.
    return !sd_is_line(d) && x == s.nw_width - 1 ? s.nw_width : x;
  }
  const int x = d.offset_x + floor_px(v->x);
  if (!native_wide) return x;
  const int dx = x - s.nw_origin_x, w = s.nw_source_width, W = s.nw_width;
  if (sd_is_line(d)) return x + s.nw_margin - s.nw_origin_x;
  switch (sd_wide_placement(d)) {
    case 1: {
      // Stretches the source width over the wide surface with floor division, in 64 bits so the
      // product cannot overflow. With w 320 and W 426, dx 160 gives 213 and dx -1 gives -2, where
      // plain division would give -1.
      const int64_t num = (int64_t)W * dx;
      return w > 0 ? (int)(num >= 0 ? num / w : -((-num + w - 1) / w)) : x;
    }
    case 2: return x + s.nw_offset;
    default:
      // A full backdrop keeps its left edge and has its right edge moved to W, while points
      // between shift by the margin: with w 320, W 426 and margin 53, dx 0, 160 and 320 become 0,
      // 213 and 426.
      if (full_backdrop) return dx < 1 ? dx : dx >= w ? W : s.nw_margin + dx;
      return dx == w + s.nw_margin - 1 ? W : s.nw_margin + dx;
  }
}

// Validates, loads the record's state, then issues its primitives. Returns 0, a validation status
// or the first settle error; primitives drawn before an error stay drawn. With no_settle the
// caller has to settle the batches itself.
int gl_draw_semantic_record(const GpuSemanticDraw* record, int no_settle, int native_wide) {
  if (!record) return 3;
  const GpuSemanticDraw& d = *record;
  // Decided once for the whole record, so that all its vertices go through the same mapping.
  const bool full = native_wide && (gl_semantic_covers_display(record) ||
                                    (gpu_ws_nw_backdrop_enabled() && !sd_is_line(d) && d.triangle_count == 2 &&
                                     d.line_count == 0 && gl_semantic_nearly_covers_display(record)));
  if (int status = gl_semantic_validate(record)) return status;

  // Drawing state.
  gl_set_draw_area(sd_area_x0(d), sd_area_y0(d), sd_area_x1(d), sd_area_y1(d));
  gl_set_draw_offset(d.offset_x, d.offset_y);
  // Four five-bit fields in one word; validation holds each to 31, so none spills into its
  // neighbour.
  gl_set_texture_window((uint32_t)d.window_mask_x | (uint32_t)d.window_mask_y << 5 |
                        (uint32_t)d.window_offset_x << 10 | (uint32_t)d.window_offset_y << 15);
  gl_set_mask_bits(sd_mask_set(d), sd_mask_check(d));
  gl_set_semi_transparency(d.semi_transparent, (int)d.semi_mode);
  gl_set_dither(d.dither);

  // The drawing operations take positions with the offset applied.
  auto y_of = [&](const GpuSemanticVertex& v, bool alt) { return d.offset_y + floor_px(alt ? sv_alt_y(v) : v.y); };
  auto x_of = [&](const GpuSemanticVertex& v) { return gl_semantic_vertex_x(record, &v, native_wide, full); };
  auto settle = [&]() { return no_settle ? 0 : gl_raster_settle(); };

  if (sd_is_line(d)) {
    for (int s = 0; s < d.line_count; ++s) {
      const GpuSemanticVertex &a = d.lines[s].v[0], &b = d.lines[s].v[1];
      // The second y is used under the same condition as the second x, which keeps both
      // coordinates from one position.
      const bool alt_a = native_wide && sv_has_alt(a), alt_b = native_wide && sv_has_alt(b);
      if (sd_shaded(d))
        gl_draw_shaded_line(x_of(a), y_of(a, alt_a), rgb555(a), x_of(b), y_of(b, alt_b), rgb555(b));
      else
        gl_draw_line(x_of(a), y_of(a, alt_a), x_of(b), y_of(b, alt_b), rgb555(a));
      if (int status = settle()) return status;
    }
    return 0;
  }
  const GpuSemanticVertex& first = d.triangles[0].v[0];
  gl_set_color_modulation(first.r, first.g, first.b, d.raw_texture);
  for (int t = 0; t < d.triangle_count; ++t) {
    const GpuSemanticVertex* v = d.triangles[t].v;
    int x[3], y[3], u[3], vv[3];
    for (int k = 0; k < 3; ++k) {
      x[k] = x_of(v[k]);
      y[k] = y_of(v[k], native_wide && sv_has_alt(v[k]));
      u[k] = v[k].u >> 16;
      vv[k] = v[k].v >> 16;
    }
    const uint16_t cx = (uint16_t)d.clut_x, cy = (uint16_t)d.clut_y;
    if (d.textured && sd_shaded(d)) {
      gl_draw_shaded_textured_triangle(x[0], y[0], u[0], vv[0], rgb888(v[0]), x[1], y[1], u[1], vv[1], rgb888(v[1]),
                                       x[2], y[2], u[2], vv[2], rgb888(v[2]), cx, cy, d.texpage, d.raw_texture);
    } else if (d.textured) {
      // Set again for each triangle, because the halves of a flat quad can carry different
      // colours.
      gl_set_color_modulation(v[0].r, v[0].g, v[0].b, d.raw_texture);
      gl_draw_textured_triangle(x[0], y[0], u[0], vv[0], x[1], y[1], u[1], vv[1], x[2], y[2], u[2], vv[2], cx, cy,
                                d.texpage);
    } else if (sd_shaded(d)) {
      gl_draw_gouraud_triangle_rgb888(x[0], y[0], rgb888(v[0]), x[1], y[1], rgb888(v[1]), x[2], y[2], rgb888(v[2]));
    } else {
      gl_draw_flat_triangle_rgb888(x[0], y[0], x[1], y[1], x[2], y[2], rgb888(v[0]));
    }
    if (int status = settle()) return status;
  }
  return 0;
}
