// The renderer state record and the state slots of the table (see
// gl_state.h). Every setter records its value and forwards the same call to
// the software rasteriser, which keeps drawing into the CPU copy at scale 1
// whenever it has to (dual raster, or no GL path). No setter but
// set_mask_bits and set_dither flushes: the batch keys notice the rest, and
// the draw area is applied when a batch is flushed.
#include "render/gl/gl_state.h"

#include <math.h>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/gl/targets/gl_wide_layers.h"
#include "render/gl/targets/gl_wide_slots.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/sw_backend.h"

// Holds the record that drawing code reads and turns it into GL bindings, scissors and clears.
// Values set through the state slots wait here until a target is bound, when the draw area becomes
// a scissor in scaled pixels. Mask checking depends on a stencil derived from alpha, so queued
// work and uploads go out before the stencil is rebuilt. Changed VRAM areas collect separately as
// merged rectangles in a fixed-size queue. Snapshots carry the drawing state out and back, and a
// restore also brings the software rasteriser into step.
GlRendererState g_glr = [] {
  GlRendererState s{};
  s.requested_scale = s.scale = 1;
  s.phase_count = 1;
  s.area_right = 1023;
  s.area_bottom = 511;
  s.mod_r = s.mod_g = s.mod_b = 128;
  // This is a divisor in gl_native_wide_columns, so it must not start at zero.
  s.nw_source_width = 320;
  return s;
}();

namespace {

int clamp_scale(int n) { return n < 1 ? 1 : n > kGlMaxScale ? kGlMaxScale : n; }

// Inverse of gl_set_texture_window. Each field must already fit in 5 bits, or it would spill into
// its neighbour.
uint32_t packed_window(const GlRendererState& s) {
  return uint32_t(s.tw_mask_x) | uint32_t(s.tw_mask_y) << 5 | uint32_t(s.tw_off_x) << 10 |
         uint32_t(s.tw_off_y) << 15;
}

// The restored drawing state pushed to the software rasteriser.
void push_to_software(const GlRendererState& s) {
  sw_set_draw_area(s.area_left, s.area_top, s.area_right, s.area_bottom);
  sw_set_draw_offset(s.offset_x, s.offset_y);
  sw_set_semi_transparency(s.semi_enabled, s.semi_mode);
  sw_set_mask_bits(s.mask_set, s.mask_check);
  sw_set_texture_window(packed_window(s));
  sw_set_color_modulation(s.mod_r, s.mod_g, s.mod_b, s.mod_raw);
  sw_set_texture_filter(s.texture_filter);
}

// Copies the fields without clamping or flushing, relying on a snapshot of values the setters have
// already normalised.
void store_snapshot(const DrawStateSnapshot& d) {
  GlRendererState& s = g_glr;
  s.offset_x = d.offset_x, s.offset_y = d.offset_y;
  s.area_left = d.area_left, s.area_top = d.area_top, s.area_right = d.area_right, s.area_bottom = d.area_bottom;
  s.semi_enabled = d.semi_enabled, s.semi_mode = d.semi_mode;
  s.mod_r = d.mod_r, s.mod_g = d.mod_g, s.mod_b = d.mod_b, s.mod_raw = d.mod_raw;
  s.dither = d.dither, s.mask_set = d.mask_set, s.mask_check = d.mask_check;
  s.tw_mask_x = d.tw_mask_x, s.tw_mask_y = d.tw_mask_y, s.tw_off_x = d.tw_off_x, s.tw_off_y = d.tw_off_y;
  s.texture_filter = d.texture_filter, s.sprite_filter = d.sprite_filter;
}

// Merges only when the union is itself a rectangle, so an entry never grows over words that
// neither rectangle covered.
bool absorbs(GlUploadRect& e, int x0, int y0, int x1, int y1) {
  if (x0 >= e.x0 && y0 >= e.y0 && x1 <= e.x1 && y1 <= e.y1) return true;
  if (x0 <= e.x0 && y0 <= e.y0 && x1 >= e.x1 && y1 >= e.y1) {
    e.x0 = x0, e.y0 = y0, e.x1 = x1, e.y1 = y1;
    return true;
  }
  // Corners are inclusive, so the 1 added lets touching spans join: with equal columns, rows 0..9
  // and 10..19 pass as 9 + 1 >= 10 and become 0..19.
  if (x0 == e.x0 && x1 == e.x1 && e.y1 + 1 >= y0 && y1 >= e.y0 - 1) {
    e.y0 = y0 < e.y0 ? y0 : e.y0;
    e.y1 = y1 > e.y1 ? y1 : e.y1;
    return true;
  }
  if (y0 == e.y0 && y1 == e.y1 && e.x1 + 1 >= x0 && x1 >= e.x0 - 1) {
    e.x0 = x0 < e.x0 ? x0 : e.x0;
    e.x1 = x1 > e.x1 ? x1 : e.x1;
    return true;
  }
  return false;
}

}  // namespace

// ---- State slots -----------------------------------------------------------

void gl_init(uint16_t* vram) {
  GlRendererState& s = g_glr;
  // Queued primitives keep the state they were queued with.
  if (s.raster_ready) gl_flush_batches();
  // Runs while cpu_vram still holds the previous pointer, because the reset replays pending margin
  // clears only if that pointer, the raster and the context are all live. The list is emptied
  // either way.
  if (!s.native_services_active) gl_native_midpoint_reset(1);
  s.cpu_vram = vram;
  s.dither = s.precise_armed = s.perspective_armed = 0;
  sw_renderer_init(vram);
  // The software rasteriser starts from its defaults; so does the mirror.
  s.area_left = s.area_top = 0;
  s.area_right = 1023;
  s.area_bottom = 511;
  s.semi_enabled = s.semi_mode = s.mask_set = s.mask_check = 0;
  s.tw_mask_x = s.tw_mask_y = s.tw_off_x = s.tw_off_y = 0;
  s.mod_r = s.mod_g = s.mod_b = 128;
  s.mod_raw = 0;
  s.texture_filter = 0;
}

void gl_set_scale(int scale) {
  GlRendererState& s = g_glr;
  s.requested_scale = clamp_scale(scale);
  // Only the request is recorded. The live scale must keep matching the existing targets, since
  // viewports and scissors multiply by it. With native services active, a rebuild already waiting
  // is cancelled too.
  s.rebuild_pending = s.native_services_active ? 0 : 1;
  sw_renderer_set_scale(1);  // the CPU copy stays at scale 1
}

int gl_scale(void) { return g_glr.scale; }

void gl_set_texture_filter(int filter) {
  g_glr.texture_filter = filter ? 1 : 0;
  sw_set_texture_filter(filter);
}

int gl_texture_filter(void) { return g_glr.texture_filter; }

void gl_set_semi_transparency(int enabled, int mode) {
  g_glr.semi_enabled = enabled ? 1 : 0;
  g_glr.semi_mode = mode & 3;
  sw_set_semi_transparency(enabled, mode);
}

// Only a change of the check flag costs a replay and a flush. A nonzero replay status returns
// before the record or the software rasteriser changes, so both keep the old mask state.
int gl_apply_mask_bits(int set_mask, int check_mask) {
  GlRendererState& s = g_glr;
  const int check = check_mask ? 1 : 0;
  if (check != s.mask_check) {
    if (!gl_replay_running()) {
      if (int status = gl_replay_pending_for(kReplayMaskCheck)) return status;
    }
    gl_flush_batches();
    // Uploads must land before the rebuild below, which reads the mask bit from the target's
    // alpha.
    if (!gl_replay_running() && s.raster_ready && s.upload_count > 0) gl_upload_flush();
    // A stale stencil is tolerated while checking is off and is repaired only when checking turns
    // on.
    if (check && !s.stencil_valid && s.raster_ready) gl_rebuild_mask_stencil();
  }
  s.mask_check = check;
  s.mask_set = set_mask ? 1 : 0;
  sw_set_mask_bits(set_mask, check_mask);
  return s.mask_set;
}

void gl_set_mask_bits(int set_mask, int check_mask) { gl_apply_mask_bits(set_mask, check_mask); }

// Unpacks four 5-bit fields from the low 20 bits: 0x8C63 gives mask 3, 3 and offset 3, 1. Higher
// bits are dropped from the record.
void gl_set_texture_window(uint32_t v) {
  GlRendererState& s = g_glr;
  s.tw_mask_x = int32_t(v & 31);
  s.tw_mask_y = int32_t((v >> 5) & 31);
  s.tw_off_x = int32_t((v >> 10) & 31);
  s.tw_off_y = int32_t((v >> 15) & 31);
  sw_set_texture_window(v);
}

void gl_set_color_modulation(int r, int g, int b, int raw_texture) {
  GlRendererState& s = g_glr;
  s.mod_r = r, s.mod_g = g, s.mod_b = b, s.mod_raw = raw_texture ? 1 : 0;
  sw_set_color_modulation(r, g, b, raw_texture);
}

int gl_set_dither(int enabled) {
  GlRendererState& s = g_glr;
  // The global dithering switch is sampled at this call, so a later change to it shows only at the
  // next call.
  const int effective = enabled && gpu_dithering_enabled() ? 1 : 0;
  if (effective != s.dither) gl_flush_batches();
  s.dither = effective;
  return effective;
}

int gl_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  GlRendererState& s = g_glr;
  s.precise_armed = enabled ? 1 : 0;
  if (s.precise_armed) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; ++i) {
      // The inputs are 16.16 fixed point: 98304 becomes 1.5 pixels.
      s.precise_x[i] = float(xs[i]) / 65536.0f;
      s.precise_y[i] = float(ys[i]) / 65536.0f;
    }
  }
  return sw_set_precise_triangle(enabled, x0, y0, x1, y1, x2, y2);
}

int gl_set_perspective_triangle(int enabled, float w0, float w1, float w2) {
  GlRendererState& s = g_glr;
  // One weight that is zero, negative or NaN disarms the whole request, and the return value tells
  // the caller so.
  s.perspective_armed = enabled && w0 > 0 && w1 > 0 && w2 > 0 ? 1 : 0;
  s.perspective_w[0] = w0, s.perspective_w[1] = w1, s.perspective_w[2] = w2;
  sw_set_perspective_triangle(enabled, w0, w1, w2);
  return s.perspective_armed;
}

// ---- Target binding --------------------------------------------------------

void gl_native_wide_columns(int32_t* out_x0, int32_t* out_x1) {
  const GlRendererState& s = g_glr;
  const int32_t W = s.nw_width, w = s.nw_source_width, o = s.nw_origin_x;
  // True when the draw area spans the full source width. The unscaled modes then open all W
  // columns, margins included.
  const bool covers = s.area_left <= o && s.area_right >= o + w - 1;
  int32_t x0 = 0, x1 = W;
  if (s.nw_mode == 1) {
    // Rounding outwards keeps partly covered columns. With W 426, w 320, o 0 and area 10..99, the
    // edges 13.3 and 133.1 become 13 and 134.
    x0 = int32_t(floor(double(W) * (s.area_left - o) / w));
    x1 = int32_t(ceil(double(W) * (s.area_right + 1 - o) / w));
  } else if (s.nw_mode == 2) {
    if (!covers) x0 = s.area_left + s.nw_offset, x1 = s.area_right + s.nw_offset + 1;
  } else if (!s.nw_full && !covers) {
    // Source column o lands at nw_margin. With margin 53 and o 0, area 20..99 becomes [73, 153).
    // An area outside the surface can leave x1 at or below x0 after clamping, so callers must
    // treat that as empty.
    x0 = s.area_left + s.nw_margin - o;
    x1 = s.area_right + s.nw_margin - o + 1;
  }
  *out_x0 = x0 < 0 ? 0 : x0;
  *out_x1 = x1 > W ? W : x1;
}

void gl_draw_area_scissor(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  const GlRendererState& s = g_glr;
  const int32_t k = s.scale;
  // Corners are inclusive, hence the 1 added: rows 0..239 at scale 2 give 480. Reversed areas end
  // as size 0 below, because glScissor rejects negative sizes.
  int32_t height = s.area_bottom - s.area_top + 1;
  int32_t x0 = s.area_left, x1 = s.area_right + 1;
  if (s.nw_active) gl_native_wide_columns(&x0, &x1);
  *x = k * x0;
  *y = k * s.area_top;
  *w = x1 > x0 ? k * (x1 - x0) : 0;
  *h = height > 0 ? k * height : 0;
}

void gl_bind_vram_target(int apply_scissor) {
  const GlRendererState& s = g_glr;
  // A transaction's target takes precedence over the native-wide surface, which in turn replaces
  // VRAM.
  uint32_t fbo = gl_transaction_target();
  if (!fbo) fbo = s.nw_active ? s.nw_framebuffer : g_glraster.vram_fbo;
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  const int width = s.nw_active ? s.nw_width : 1024;
  g_gl.Viewport(0, 0, s.scale * width, s.scale * 512);
  // The test is enabled even without apply_scissor, so such a caller must set its own box or
  // inherit the last one.
  g_gl.Enable(GL_SCISSOR_TEST);
  if (apply_scissor) {
    int32_t x, y, w, h;
    gl_draw_area_scissor(&x, &y, &w, &h);
    g_gl.Scissor(x, y, w, h);
  }
}

// ---- Saved drawing state ---------------------------------------------------

void gl_draw_state_save(DrawStateSnapshot* out) {
  // The initialiser is positional and the fields share one type, so a swapped pair would compile
  // silently; keep the struct's order. Armed triangle requests and the wide surface are not saved.
  const GlRendererState& s = g_glr;
  *out = DrawStateSnapshot{s.offset_x,     s.offset_y,     s.area_left,    s.area_top,      s.area_right,
                           s.area_bottom,  s.semi_enabled, s.semi_mode,    s.mod_r,         s.mod_g,
                           s.mod_b,        s.mod_raw,      s.dither,       s.mask_set,      s.mask_check,
                           s.tw_mask_x,    s.tw_mask_y,    s.tw_off_x,     s.tw_off_y,      s.texture_filter,
                           s.sprite_filter};
}

void gl_draw_state_restore(const DrawStateSnapshot* in) {
  store_snapshot(*in);
  // Must follow the store, as it reads the values back from the record.
  push_to_software(g_glr);
}

void gl_restore_draw_state(const DrawStateSnapshot* in, int rebuild_stencil) {
  // Tests the snapshot's mask_check, because the record still holds the value about to be
  // replaced.
  if (rebuild_stencil && in->mask_check && !g_glr.stencil_valid && g_glr.raster_ready) gl_rebuild_mask_stencil();
  gl_draw_state_restore(in);
}

// One flag covers all these targets, so each is rebuilt from its own alpha before the flag is set.
// Zero names are skipped because framebuffer 0 is the window's. The binding is lost, so callers
// must bind their target again.
void gl_rebuild_mask_stencil(void) {
  const GlRendererState& s = g_glr;
  const GlRaster& r = g_glraster;
  gl_stencil_from_alpha(r.vram_fbo, 1024, 512);
  if (!s.native_services_active)
    for (int i = 0; i < s.phase_count && i < kGlPhaseTargets; ++i)
      if (r.phase_fbo[i]) gl_stencil_from_alpha(r.phase_fbo[i], 1024, 512);
  const GlWideTargets& w = g_glwide;
  for (int i = 0; i < kGlWideTargets; ++i)
    if (w.fbo[i]) gl_stencil_from_alpha(w.fbo[i], w.width, 512);
  gl_wide_slots_rebuild_stencil();
  g_glr.stencil_valid = 1;
}

void gl_clear_color15(uint16_t color, float alpha) {
  // Red sits in the low five bits, and 31 gives 248/255, not 1.0. Bit 15 is ignored; the mask bit
  // comes in through alpha.
  g_gl.ClearColor(float((color & 31) << 3) / 255.0f, float(((color >> 5) & 31) << 3) / 255.0f,
                  float(((color >> 10) & 31) << 3) / 255.0f, alpha);
}

void gl_clear_target_rect(uint32_t framebuffer, int x, int y, int w, int h, uint16_t color) {
  const GlRendererState& s = g_glr;
  // Clips to the native-wide surface: x -8 with w 16 clears columns 0..7. A zero nw_width clears
  // nothing.
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int x1 = x + w > s.nw_width ? s.nw_width : x + w, y1 = y + h > 512 ? 512 : y + h;
  if (x1 <= x0 || y1 <= y0) return;
  const int k = s.scale;
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  g_gl.Viewport(0, 0, k * s.nw_width, k * 512);
  g_gl.Enable(GL_SCISSOR_TEST);
  g_gl.Scissor(k * x0, k * y0, k * (x1 - x0), k * (y1 - y0));
  gl_clear_color15(color, 0.0f);
  g_gl.ClearStencil(0);
  // glClear honours the stencil write mask, so it is opened fully. Clearing stencil and alpha both
  // to 0 keeps the two in agreement on the mask bit.
  g_gl.StencilMask(0xFF);
  g_gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ---- Upload queue ----------------------------------------------------------

void gl_queue_upload_rect(int x0, int y0, int x1, int y1) {
  GlRendererState& s = g_glr;
  x1 = x1 > 1023 ? 1023 : x1;
  x0 = x0 < 0 ? 0 : x0;
  y1 = y1 > 511 ? 511 : y1;
  y0 = y0 < 0 ? 0 : y0;
  // Also drops rectangles wholly outside VRAM: columns 1030..1040 clamp to 1030..1023.
  if (x1 < x0 || y1 < y0) return;
  for (int i = 0; i < s.upload_count; ++i)
    if (absorbs(s.upload_rects[i], x0, y0, x1, y1)) return;
  // A full queue is first drained, unless a replay is running or the pending replay fails.
  if (s.upload_count == kGlUploadQueueSize && s.raster_ready && !gl_replay_running() &&
      gl_replay_pending_for(kReplayUploads) == 0)
    gl_vram_upload_pending();
  // If the queue is still full, everything collapses into one bounding box with the new rectangle.
  // That may upload more than was asked but loses no area.
  if (s.upload_count == kGlUploadQueueSize) {
    GlUploadRect& u = s.upload_rects[0];
    for (int i = 1; i < s.upload_count; ++i) {
      const GlUploadRect& e = s.upload_rects[i];
      u.x0 = e.x0 < u.x0 ? e.x0 : u.x0, u.y0 = e.y0 < u.y0 ? e.y0 : u.y0;
      u.x1 = e.x1 > u.x1 ? e.x1 : u.x1, u.y1 = e.y1 > u.y1 ? e.y1 : u.y1;
    }
    u.x0 = x0 < u.x0 ? x0 : u.x0, u.y0 = y0 < u.y0 ? y0 : u.y0;
    u.x1 = x1 > u.x1 ? x1 : u.x1, u.y1 = y1 > u.y1 ? y1 : u.y1;
    s.upload_count = 1;
    return;
  }
  s.upload_rects[s.upload_count++] = GlUploadRect{x0, y0, x1, y1, 1};
}

int gl_split_wrapped(int x, int y, int w, int h, int out[4][4]) {
  if (w <= 0 || h <= 0) return 0;
  // Masking wraps negative positions too: -8 becomes 1016. Capping the sizes below stops a piece
  // from overlapping another.
  x &= 1023;
  y &= 511;
  w = w > 1024 ? 1024 : w;
  h = h > 512 ? 512 : h;
  // For x 1016, y 500, w 16, h 20, this gives w0 8 and h0 12, and so the pieces (1016, 500, 8,
  // 12), (0, 500, 8, 12), (1016, 0, 8, 8) and (0, 0, 8, 8).
  const int w0 = w < 1024 - x ? w : 1024 - x, h0 = h < 512 - y ? h : 512 - y;
  int n = 0;
  auto piece = [&](int px, int py, int pw, int ph) {
    out[n][0] = px, out[n][1] = py, out[n][2] = pw, out[n][3] = ph;
    ++n;
  };
  piece(x, y, w0, h0);
  if (w0 < w) piece(0, y, w - w0, h0);
  if (h0 < h) {
    piece(x, 0, w0, h - h0);
    if (w0 < w) piece(0, 0, w - w0, h - h0);
  }
  return n;
}

void gl_queue_upload_rect_wrapped(int x, int y, int w, int h) {
  int pieces[4][4];
  const int n = gl_split_wrapped(x, y, w, h, pieces);
  for (int i = 0; i < n; ++i)
    gl_queue_upload_rect(pieces[i][0], pieces[i][1], pieces[i][0] + pieces[i][2] - 1, pieces[i][1] + pieces[i][3] - 1);
}
