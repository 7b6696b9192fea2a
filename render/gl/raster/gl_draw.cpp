// The drawing slots (see gl_draw.h).
//
// Colours: 15-bit VRAM colours become c << 3 per channel (no low-bit
// replication), 24-bit ones are used as they are; the shaders see channel
// / 255. Positions arrive offset and clipped by the GPU core.
#include "render/gl/raster/gl_draw.h"

#include <math.h>

#include "mods/runtime/hd_texture.h"
#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/gl/raster/gl_transfer.h"
#include "render/gl/targets/gl_wide_layers.h"
#include "render/native_gpu/native_diag.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/sw_backend.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {

// ---- The software-first rule -----------------------------------------------

// The software rasteriser draws the primitive into the CPU copy first.
bool software_first() {
  // Without a ready raster this holds regardless of mode. With one, dual raster still skips the
  // software draw while nw_active is set or a transaction target is bound.
  const GlRendererState& s = g_glr;
  return !s.raster_ready || (s.cpu_auth_dual && !s.nw_active && !gl_transaction_target());
}

// Precise positions and perspective weights belong to a single triangle. Every triangle slot ends
// here, even when GL drew nothing, so armed values cannot carry over to the next triangle.
void clear_one_shots() { g_glr.precise_armed = g_glr.perspective_armed = 0; }

// Red lands in the low byte, green in the middle, blue above it, the layout the vertex code
// unpacks. 0x7FFF becomes 0xF8F8F8, so full intensity reaches the shader as 248/255.
uint32_t rgb15_to_24(uint16_t c) {
  return uint32_t(c & 31) << 3 | uint32_t((c >> 5) & 31) << 11 | uint32_t((c >> 10) & 31) << 19;
}

// Drops the low three bits of each channel, so 0x0000FF becomes 0x001F. It undoes rgb15_to_24
// exactly for colours that came from 15 bits.
uint16_t rgb24_to_15(uint32_t c) {
  return uint16_t(((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10));
}

// -1 stands for opaque; callers test the sign, since mode 0 is a real blend mode.
int semi_argument() { return g_glr.semi_enabled ? g_glr.semi_mode : -1; }

// ---- Flat triangles --------------------------------------------------------

void flat_triangle(const int x[3], const int y[3], const uint32_t c[3], int dither) {
  const GlRendererState& s = g_glr;
  // When armed, the precise positions replace the x and y arguments altogether. The integer copies
  // are cut toward zero (12.75 gives 12) and passed along with the unrounded floats.
  if (s.precise_armed) {
    const int bx[3] = {int(s.precise_x[0]), int(s.precise_x[1]), int(s.precise_x[2])};
    const int by[3] = {int(s.precise_y[0]), int(s.precise_y[1]), int(s.precise_y[2])};
    gl_emit_flat_triangle(bx, by, s.precise_x, s.precise_y, c, semi_argument(), dither);
  } else {
    gl_emit_flat_triangle(x, y, nullptr, nullptr, c, semi_argument(), dither);
  }
}

// ---- Textured primitives ---------------------------------------------------

struct TexturedInput {
  // Corners in the order of the arrays below; u and v may be shifted by the limit functions before
  // they are used.
  int x[3], y[3];
  int u[3], v[3];
  uint32_t color[3];
  // Palette position in VRAM columns and rows, and the undecoded page word.
  uint16_t clut_x, clut_y, texpage;
  int raw, dither;
};

// Both ends are inclusive: 0..63 and 63..70 meet, 0..63 and 64..70 do not.
bool spans_intersect(int a0, int a1, int b0, int b1) { return a0 <= b1 && b0 <= a1; }

// Whether the pack rectangle meets a VRAM area of w columns from x (wrapping
// at 1024) on rows y0..y1.
bool pack_meets(int x, int w, int y0, int y1) {
  const GlRect& p = g_glr.pack_dirty_rect;
  if (!p.valid || !spans_intersect(p.y0, p.y1, y0, y1)) return false;
  // A range past column 1023 is tested as two pieces. With x 960 and w 128, end is 1087, so
  // columns 960..1023 are tested first and then 0..63.
  const int end = x + w - 1;
  if (spans_intersect(p.x0, p.x1, x, end > 1023 ? 1023 : end)) return true;
  return end > 1023 && spans_intersect(p.x0, p.x1, 0, end - 1024);
}

// GL drew into what this primitive samples: pack first.
void pack_before_sample(int page_x, int page_y, int depth, int clut_x, int clut_y) {
  GlRendererState& s = g_glr;
  // During a replay nothing is uploaded or packed from here. Otherwise the upload flush comes
  // first, so queued CPU writes are in GL before the pack decision is made.
  if (gl_replay_running()) return;
  gl_upload_flush();
  if (s.texture_bank || !s.pack_dirty_rect.valid) return;
  // VRAM columns taken by a page of 256 texels, indexed by decoded depth: four, two or one texel
  // per 16-bit word. gl_decode_texpage never yields more than 2, which keeps the index in range.
  static const int kPageWidth[3] = {64, 128, 256};
  bool meets = pack_meets(page_x, kPageWidth[depth], page_y, page_y + 255);
  // Depths 0 and 1 also read a palette, one row of 16 or 256 entries, so a draw over the palette
  // alone is enough to need a pack. Depth 2 has no palette.
  if (!meets && depth < 2) meets = pack_meets(clut_x, depth == 0 ? 16 : 256, clut_y, clut_y);
  if (!meets || gl_replay_pending_for(kReplayTextureSource) != 0) return;
  // Triangles still waiting in the batches must reach the GL image first, or the packed words
  // would lack them and this primitive would sample old texels.
  gl_flush_batches();
  gl_pack_vram_words();
}

int backdrop_flag(const int x[3]) {
  const GlWideTargets& w = g_glwide;
  if (w.width <= 0 || !g_ws_bd_stretch_on) return 0;
  // In phase mode the widescreen state decides alone; the extent test below is for the other mode.
  if (g_ws_bd_phase_mode) return psx_ws_prim_in_backdrop();
  const int inner = w.width - 2 * w.margin;
  if (inner <= 0 || psx_ws_prim_is_tagged()) return 0;
  int lo = x[0], hi = x[0];
  for (int i = 1; i < 3; ++i) lo = x[i] < lo ? x[i] : lo, hi = x[i] > hi ? x[i] : hi;
  // The triangle must lie within the unwidened view, give or take the threshold. With width 432,
  // margin 56, key 0 and threshold 8, inner is 320 and x must stay within -8..328.
  return lo >= w.current_key - g_ws_bd_phase_thresh && hi <= w.current_key + inner + g_ws_bd_phase_thresh;
}

// Steps 1 and 3-10 of a textured triangle whose limits are known.
void textured_triangle(const TexturedInput& in, const int limits[4]) {
  GlRendererState& s = g_glr;
  ++g_glbatch.textured_primitives;
  int page_x, page_y, depth;
  gl_decode_texpage(in.texpage, &page_x, &page_y, &depth);
  // Runs before this triangle's own bounds are noted, so the check concerns what earlier
  // primitives drew.
  pack_before_sample(page_x, page_y, depth, in.clut_x, in.clut_y);
  gl_note_triangle_bounds(in.x, in.y, 1);
  GlTexturedKey key{};
  key.source = s.texture_bank;
  if (hd_texture_runtime_active() && !s.texture_bank && !s.native_services_active) {
    HdTextureResolve match{};
    // limits is ordered u min, v min, u max, v max, here and in the vertices below. The lookup
    // therefore sees the adjusted range, not the raw corner coordinates.
    const HdTextureUvBounds uv = {limits[0], limits[1], limits[2], limits[3]};
    if (hd_texture_runtime_resolve(uint16_t(page_x), uint16_t(page_y), uint8_t(depth), in.clut_x, in.clut_y, &uv,
                                   uint8_t(s.tw_mask_x), uint8_t(s.tw_mask_y), uint8_t(s.tw_off_x),
                                   uint8_t(s.tw_off_y), &match) == 1 &&
        match.valid && hd_texture_runtime_pack()) {
      key.hd_texture = gl_hd_texture_cache_bind_resolved(&match, 1);
      // Unit 0 is selected again after the cache call, whether or not it returned a texture.
      g_gl.ActiveTexture(GL_TEXTURE0);
      if (key.hd_texture) {
        key.hd_map[0] = match.origin_u, key.hd_map[1] = match.origin_v;
        key.hd_map[2] = match.width, key.hd_map[3] = match.height;
      }
    }
  }
  // Flat triangles wait in a batch of their own; drawing them now keeps them beneath this textured
  // one.
  gl_flush_triangle_batch();
  key.backdrop = backdrop_flag(in.x);
  const int semi = semi_argument();
  // Modes 0, 1 and 3 share key value 4 when the mask check is off, so a change among them does not
  // change the key; the vertices carry the actual mode. Mode 2, or any mode under the mask check,
  // keeps its own value: mode 1 gives 4 without the check and 1 with it.
  key.semi = semi < 0 ? -1 : (semi == 2 || s.mask_check) ? semi : 4;
  key.mask_set = s.mask_set;
  key.filter = s.texture_filter;
  key.window[0] = s.tw_mask_x, key.window[1] = s.tw_mask_y, key.window[2] = s.tw_off_x, key.window[3] = s.tw_off_y;
  key.dither = in.dither;
  // Opaque triangles are never overlap sensitive; blended ones are unless the bank rule allows
  // batching them.
  const int overlap_sensitive = semi >= 0 && !mod_texture_bank_batchable(s.texture_bank != 0, s.mask_check, semi);
  GlTexVertex v[3];
  for (int i = 0; i < 3; ++i) {
    GlTexVertex& t = v[i];
    t.x = s.precise_armed ? s.precise_x[i] : float(in.x[i]);
    t.y = s.precise_armed ? s.precise_y[i] : float(in.y[i]);
    t.u = float(in.u[i]);
    t.v = float(in.v[i]);
    t.r = float(in.color[i] & 0xFF) / 255.0f;
    t.g = float((in.color[i] >> 8) & 0xFF) / 255.0f;
    t.b = float((in.color[i] >> 16) & 0xFF) / 255.0f;
    t.one = 1.0f;
    t.page_x = float(page_x), t.page_y = float(page_y);
    t.clut_x = float(in.clut_x), t.clut_y = float(in.clut_y);
    t.depth = float(depth);
    t.raw = float(in.raw);
    t.u_min = float(limits[0]), t.v_min = float(limits[1]), t.u_max = float(limits[2]), t.v_max = float(limits[3]);
    // Shifted by one so that 0 can mean opaque: modes 0..3 travel as 1..4.
    t.semi = float(semi < 0 ? 0 : semi + 1);
    t.q = s.perspective_armed ? s.perspective_w[i] : 0.0f;
  }
  gl_emit_textured_triangle(v, key, overlap_sensitive);
}

// A triangle: limits from its own texture coordinates and gradients.
void textured_from_triangle(TexturedInput in) {
  const GlRendererState& s = g_glr;
  float fx[3], fy[3];
  for (int i = 0; i < 3; ++i) {
    // The gradients use the same positions the triangle will be drawn with, so the limits fit its
    // drawn shape.
    fx[i] = s.precise_armed ? s.precise_x[i] : float(in.x[i]);
    fy[i] = s.precise_armed ? s.precise_y[i] : float(in.y[i]);
  }
  float dudx, dudy, dvdx, dvdy;
  gl_plane_gradients(fx, fy, in.u, &dudx, &dudy);
  gl_plane_gradients(fx, fy, in.v, &dvdx, &dvdy);
  int limits[4];
  // The bitwise | is deliberate: both calls must run, because each writes its pair of limits and
  // may shift its coordinates in place. With || an adjusted u would skip v and leave limits[1] and
  // limits[3] unset.
  const int adjusted = gl_uv_limits_triangle(in.u, dudx, dudy, &limits[0], &limits[2]) |
                       gl_uv_limits_triangle(in.v, dvdx, dvdy, &limits[1], &limits[3]);
  // Adds at most one per triangle, even when both u and v were adjusted.
  g_glbatch.uv_limited += uint64_t(adjusted);
  textured_triangle(in, limits);
}

void textured_rect(int x, int y, int w, int h, int ua, int va, int ub, int vb, uint16_t clut_x, uint16_t clut_y,
                   uint16_t texpage) {
  const GlRendererState& s = g_glr;
  int limits[4];
  // Moves ua and ub in place for a mirrored axis, so the triangles must be built after these two
  // calls.
  gl_uv_limits_rect(&ua, &ub, &limits[0], &limits[2]);
  gl_uv_limits_rect(&va, &vb, &limits[1], &limits[3]);
  const uint32_t c = uint32_t(s.mod_r & 255) | uint32_t(s.mod_g & 255) << 8 | uint32_t(s.mod_b & 255) << 16;
  // The rectangle is split along the diagonal from top right to bottom left. Both halves get the
  // limits of the whole rectangle and no dithering.
  const TexturedInput a = {{x, x + w, x}, {y, y, y + h}, {ua, ub, ua}, {va, va, vb}, {c, c, c},
                           clut_x, clut_y, texpage, s.mod_raw, 0};
  const TexturedInput b = {{x + w, x, x + w}, {y, y + h, y + h}, {ub, ua, ub}, {va, vb, vb}, {c, c, c},
                           clut_x, clut_y, texpage, s.mod_raw, 0};
  textured_triangle(a, limits);
  textured_triangle(b, limits);
}

// ---- Lines -----------------------------------------------------------------

void line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int dither) {
  GlRendererState& s = g_glr;
  // A line is drawn at once instead of being batched, so both batches and the pending uploads have
  // to go first to keep drawing order.
  gl_batch_flush(0);
  if (!gl_replay_running()) gl_upload_flush();
  // The ends may come in either order, so the box is sorted on each axis.
  gl_note_primitive_box(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 > x1 ? x0 : x1, y0 > y1 ? y0 : y1, 0);
  gl_flush_triangle_batch();
  const float a = s.mask_set ? 1.0f : 0.0f;
  const GlFlatVertex v[2] = {
      {float(x0), float(y0), float(c0 & 255) / 255.0f, float((c0 >> 8) & 255) / 255.0f,
       float((c0 >> 16) & 255) / 255.0f, a},
      {float(x1), float(y1), float(c1 & 255) / 255.0f, float((c1 >> 8) & 255) / 255.0f,
       float((c1 >> 16) & 255) / 255.0f, a},
  };
  const GlRaster& r = g_glraster;
  gl_bind_vram_target(1);
  gl_flat_blend_stencil(semi_argument(), s.mask_set);
  // One VRAM pixel covers scale pixels of the target, so the line is widened to match.
  g_gl.LineWidth(float(s.scale));
  // Half the width of the coordinate space: 512 for the 1024 columns of VRAM, or half of nw_width
  // while the native-wide target is active.
  gl_use_flat_program(dither, s.nw_active ? float(s.nw_width) * 0.5f : 512.0f);
  // The returned offset lets the wide repeat below draw the same two vertices without uploading
  // them again.
  const int first = gl_draw_flat_vertices(v, 2, GL_LINES);
  const GlWideTargets& w = g_glwide;
  if (w.current_fbo && !gl_transaction_target() && !gl_batch_full_width_rect() && g_glsettings.ws_ablate != 1) {
    int stretch = 0;
    const int inner = w.width - 2 * w.margin;
    if (g_ws_bd_stretch_on && w.width > 0) {
      // The flat-backdrop setting wins over phase mode, and phase mode over the extent test. That
      // test is the one backdrop_flag applies, here on the line's two ends.
      if (gpu_ws_nw_flat_backdrop_enabled()) stretch = 1;
      else if (g_ws_bd_phase_mode) stretch = psx_ws_prim_in_backdrop();
      else
        stretch = inner > 0 && !psx_ws_prim_is_tagged() && (x0 < x1 ? x0 : x1) >= w.current_key - g_ws_bd_phase_thresh &&
                  (x0 > x1 ? x0 : x1) <= w.current_key + inner + g_ws_bd_phase_thresh;
    }
    if (gl_wide_repeat_wanted(float(x0 < x1 ? x0 : x1), float(x0 > x1 ? x0 : x1), stretch)) {
      // The offset moves current_key to column margin: with key 320 and margin 56 it is -264, so x
      // 320 lands on 56.
      gl_bind_wide_target(w.margin - w.current_key, r.flat_u.xoff, r.flat_u.xhalf);
      gl_ws_backdrop_stretch(stretch, r.flat_u.xscale, r.flat_u.xcenter);
      if (g_glsettings.ws_ablate != 2) g_gl.DrawArrays(GL_LINES, first, 2);
      // Uniforms stay with the program, so the stretch is put back to neutral or later flat draws
      // would inherit it.
      g_gl.Uniform1f(r.flat_u.xscale, 1.0f);
      g_gl.Uniform1f(r.flat_u.xcenter, 0.0f);
    }
  }
  g_gl.LineWidth(1.0f);
  gl_draw_cleanup();
}

// The repeat of a full-width flat rectangle over the wide target's whole
// width.
void full_width_repeat(int y, int h, uint32_t color) {
  const GlRendererState& s = g_glr;
  const GlWideTargets& w = g_glwide;
  const GlRaster& r = g_glraster;
  const int k = s.scale;
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, w.current_fbo);
  // Viewport and scissor both span the whole wide target, so the drawing area set for VRAM does
  // not cut off the margins.
  g_gl.Viewport(0, 0, k * w.width, k * 512);
  g_gl.Enable(GL_SCISSOR_TEST);
  g_gl.Scissor(0, 0, k * w.width, k * 512);
  gl_flat_blend_stencil(semi_argument(), s.mask_set);
  gl_use_flat_program(0, float(w.width) * 0.5f);
  const float fr = float(color & 255) / 255.0f, fg = float((color >> 8) & 255) / 255.0f,
              fb = float((color >> 16) & 255) / 255.0f, a = s.mask_set ? 1.0f : 0.0f;
  // The rectangle's own x range is ignored: the quad runs from column 0 to the full width, with y
  // and h kept.
  const float l = 0, t = float(y), rr = float(w.width), b = float(y + h);
  const GlFlatVertex v[6] = {{l, t, fr, fg, fb, a},  {rr, t, fr, fg, fb, a}, {l, b, fr, fg, fb, a},
                             {rr, t, fr, fg, fb, a}, {l, b, fr, fg, fb, a},  {rr, b, fr, fg, fb, a}};
  gl_draw_flat_vertices(v, 6, GL_TRIANGLES);
  // The half width was set for the wide target; 512 restores the value for VRAM drawing.
  g_gl.Uniform1f(r.flat_u.xhalf, 512.0f);
  gl_draw_cleanup();
}

}  // namespace

// ---- Limits ----------------------------------------------------------------

namespace {
void boundary_rule(int lo, int hi, int* out_min, int* out_max) {
  // A range that crosses a multiple of 256 wraps inside the page, so it gets the full 0..255.
  // 240..270 crosses and gives 0..255; 260..300 does not and gives 4..44.
  if ((lo >> 8) != (hi >> 8)) {
    *out_min = 0;
    *out_max = 255;
  } else {
    *out_min = lo & 255;
    *out_max = hi & 255;
  }
}
}  // namespace

void gl_uv_limits_rect(int* a, int* b, int* out_min, int* out_max) {
  int lo = *a < *b ? *a : *b, hi = *a < *b ? *b : *a;
  // The end coordinate is exclusive. 0 to 16 gives limits 0..15 with the coordinates untouched.
  // Mirrored, 15 to -1 also gives 0..15, and the coordinates move to 16 and 0 so pixel centres
  // sample 15.5 down to 0.5. Equal ends change nothing.
  if (*b > *a && lo < hi) --hi;
  if (*b < *a && lo < hi) ++lo;
  if (*b < *a) ++*a, ++*b;
  boundary_rule(lo, hi, out_min, out_max);
}

int gl_uv_limits_triangle(int c[3], float ddx, float ddy, int* out_min, int* out_max) {
  int lo = c[0], hi = c[0];
  for (int i = 1; i < 3; ++i) lo = c[i] < lo ? c[i] : lo, hi = c[i] > hi ? c[i] : hi;
  // A direction is taken only when the coordinate varies along a single screen axis. If both
  // gradients are non-zero, or both are zero, g is 0 and the triangle keeps its plain range.
  const float g = ddy == 0.0f ? ddx : ddx == 0.0f ? ddy : 0.0f;
  int adjusted = 0;
  // Rising coordinates never reach their top value at a pixel centre: {0, 16, 0} gives limits
  // 0..15.
  if (g > 0 && lo < hi) --hi, adjusted = 1;
  if (g < 0) {
    if (lo < hi) ++lo;
    // Falling coordinates move up by one, as in the rectangle rule: {15, -1, 15} becomes {16, 0,
    // 16} with limits 0..15. The caller's array is changed.
    for (int i = 0; i < 3; ++i) ++c[i];
    adjusted = 1;
  }
  boundary_rule(lo, hi, out_min, out_max);
  return adjusted;
}

void gl_plane_gradients(const float x[3], const float y[3], const int c[3], float* ddx, float* ddy) {
  // Twice the signed area, in double to limit rounding. Corners (0,0), (16,0), (0,16) with c 0,
  // 16, 0 give d 256, ddx 1 and ddy 0.
  const double d = double(x[1] - x[0]) * (y[2] - y[0]) - double(x[2] - x[0]) * (y[1] - y[0]);
  // Corners on one line have no plane; zero gradients avoid the division and leave the limits
  // unadjusted.
  if (d == 0) {
    *ddx = *ddy = 0;
    return;
  }
  const double c1 = c[1] - c[0], c2 = c[2] - c[0];
  *ddx = float((c1 * (y[2] - y[0]) - c2 * (y[1] - y[0])) / d);
  *ddy = float((c2 * (x[1] - x[0]) - c1 * (x[2] - x[0])) / d);
}

void gl_decode_texpage(uint16_t texpage, int* page_x, int* page_y, int* depth) {
  *page_x = (texpage & 0xF) * 64;
  *page_y = ((texpage >> 4) & 1) * 256;
  // Depth value 3 is treated as 2. For example, 0x0115 decodes to column 320, row 256, depth 2.
  const int d = (texpage >> 7) & 3;
  *depth = d == 3 ? 2 : d;
}

// ---- Slots -----------------------------------------------------------------

void gl_fill_rect(int x, int y, int w, int h, uint16_t color) {
  if (software_first()) sw_fill_rect(x, y, w, h, color);
  if (!g_glr.raster_ready || w <= 0 || h <= 0) return;
  // Outside a replay, a non-zero answer ends the slot here with no GL fill; the software fill
  // above has already run.
  if (!gl_replay_running() && gl_replay_pending_for(kReplayFill) != 0) return;
  gl_fill_vram_rect_wrapped(x, y, w, h, color);
}

void gl_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color) {
  if (software_first()) sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, color);
  if (g_glr.raster_ready) {
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint32_t c = rgb15_to_24(color), cs[3] = {c, c, c};
    flat_triangle(x, y, cs, 0);
  }
  clear_one_shots();
}

void gl_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2) {
  if (software_first()) sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  if (g_glr.raster_ready) {
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint32_t cs[3] = {rgb15_to_24(c0), rgb15_to_24(c1), rgb15_to_24(c2)};
    flat_triangle(x, y, cs, g_glr.dither);
  }
  clear_one_shots();
}

void gl_draw_flat_triangle_rgb888(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t color) {
  // The software rasteriser takes 15-bit colours, so the CPU copy gets the reduced colour while GL
  // keeps all eight bits per channel.
  if (software_first()) sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, rgb24_to_15(color));
  if (g_glr.raster_ready) {
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint32_t cs[3] = {color, color, color};
    flat_triangle(x, y, cs, 0);
  }
  clear_one_shots();
}

void gl_draw_gouraud_triangle_rgb888(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                                     uint32_t c2) {
  if (software_first())
    sw_draw_gouraud_triangle(x0, y0, rgb24_to_15(c0), x1, y1, rgb24_to_15(c1), x2, y2, rgb24_to_15(c2));
  if (g_glr.raster_ready) {
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint32_t cs[3] = {c0, c1, c2};
    flat_triangle(x, y, cs, g_glr.dither);
  }
  clear_one_shots();
}

void gl_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  const GlRendererState& s = g_glr;
  if (software_first())
    sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
  if (s.raster_ready) {
    // One modulation colour from the state serves all three corners; raw texturing also switches
    // dithering off.
    const uint32_t c = uint32_t(s.mod_r & 255) | uint32_t(s.mod_g & 255) << 8 | uint32_t(s.mod_b & 255) << 16;
    textured_from_triangle(TexturedInput{{x0, x1, x2}, {y0, y1, y2}, {u0, u1, u2}, {v0, v1, v2}, {c, c, c},
                                         clut_x, clut_y, texpage, s.mod_raw, s.mod_raw ? 0 : s.dither});
  }
  clear_one_shots();
}

void gl_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw_texture) {
  if (software_first())
    sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                     texpage, raw_texture);
  if (g_glr.raster_ready) {
    // Any non-zero argument becomes 1, since the value is passed to the shader as a number.
    const int raw = raw_texture ? 1 : 0;
    textured_from_triangle(TexturedInput{{x0, x1, x2}, {y0, y1, y2}, {u0, u1, u2}, {v0, v1, v2}, {c0, c1, c2},
                                         clut_x, clut_y, texpage, raw, raw ? 0 : g_glr.dither});
  }
  clear_one_shots();
}

void gl_draw_flat_rect(int x, int y, int w, int h, uint16_t color) {
  if (software_first()) sw_draw_flat_rect(x, y, w, h, color);
  if (!g_glr.raster_ready || w <= 0 || h <= 0) return;
  const uint32_t c = rgb15_to_24(color), cs[3] = {c, c, c};
  const int ax[3] = {x, x + w, x}, ay[3] = {y, y, y + h};
  const int bx[3] = {x + w, x, x + w}, by[3] = {y, y + h, y + h};
  const GlWideTargets& wt = g_glwide;
  const int inner = wt.width - 2 * wt.margin;
  // The rectangle must cover the whole unwidened view. With key 0 and inner 320, x 0 and w 320
  // qualify, while x 1 with w 320 does not.
  const bool full_width = !gl_transaction_target() && wt.current_fbo && inner > 0 && x <= wt.current_key &&
                          x + w - wt.current_key >= inner;
  const int semi = semi_argument();
  if (!full_width) {
    gl_emit_flat_triangle(ax, ay, nullptr, nullptr, cs, semi, 0);
    gl_emit_flat_triangle(bx, by, nullptr, nullptr, cs, semi, 0);
    return;
  }
  // Flushing on both sides of the flag confines it to these two triangles; earlier ones in the
  // batch would otherwise be drawn as full-width too.
  gl_flush_triangle_batch();
  gl_batch_set_full_width_rect(1);
  gl_emit_flat_triangle(ax, ay, nullptr, nullptr, cs, semi, 0);
  gl_emit_flat_triangle(bx, by, nullptr, nullptr, cs, semi, 0);
  gl_flush_triangle_batch();
  gl_batch_set_full_width_rect(0);
  if (g_glsettings.ws_ablate != 1) full_width_repeat(y, h, c);
}

void gl_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
  if (software_first()) sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
  // A flipped sprite is the mirrored rectangle from its first texel.
  if (g_glr.raster_ready && w > 0 && h > 0) {
    // The software call takes u and v as they came; GL needs explicit end coordinates, which may
    // run backwards for a flip and are then handled by gl_uv_limits_rect.
    const GrSpriteTexture t = gr_sprite_texture(u, v, w, h, texpage);
    textured_rect(x, y, w, h, t.u0, t.v0, t.u1, t.v1, clut_x, clut_y, texpage);
  }
}

void gl_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage) {
  if (software_first()) sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
  if (g_glr.raster_ready && w > 0 && h > 0) textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

void gl_draw_line(int x0, int y0, int x1, int y1, uint16_t color) {
  if (software_first()) sw_draw_line(x0, y0, x1, y1, color);
  if (!g_glr.raster_ready) return;
  const uint32_t c = rgb15_to_24(color);
  // Unlike flat triangles, single-colour lines follow the dither setting.
  line(x0, y0, c, x1, y1, c, g_glr.dither);
}

void gl_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  if (software_first()) sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
  if (!g_glr.raster_ready) return;
  line(x0, y0, rgb15_to_24(c0), x1, y1, rgb15_to_24(c1), g_glr.dither);
}
