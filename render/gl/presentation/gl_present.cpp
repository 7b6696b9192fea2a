// The present paths (see gl_present.h). Each draws into the window's back
// buffer, writes its presentation record after drawing, copies the window
// into the held frame and ends in gl_finish_present; only a swapped present
// changes the counters and the last-present state.
#include <SDL3/SDL.h>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/gl/targets/gl_wide_layers.h"
#include "render/gl/targets/gl_wide_slots.h"
#include "runtime/core/trace/latency_ring.h"

namespace {

struct Rect {
  int x, y, w, h;
};

// With pillarbox the picture is 4:3 inside the display rectangle; without it the picture fills
// that rectangle.
Rect picture_rect(int W, int H, int pillarbox) {
  Rect r{};
  (pillarbox ? gl_fit_present_viewport : gl_fit_display_aspect)(W, H, &r.x, &r.y, &r.w, &r.h);
  return r;
}

// The window copied into the held frame; without a bezel the window is
// black outside the picture.
void hold_picture(int W, int H, const Rect& r, bool bezel) {
  if (bezel)
    gl_hold_capture_window(0, W, H);
  else
    gl_hold_capture_picture(0, W, H, r.x, r.y, r.w, r.h);
}

// The default framebuffer bound whole, without scissor or blending.
void bind_window(int W, int H) {
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // The scissor test also limits clears, so a leftover rectangle would keep old pixels in the back
  // buffer.
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.Disable(GL_BLEND);
  g_gl.Disable(GL_STENCIL_TEST);
  g_gl.Viewport(0, 0, W, H);
}

void clear_black() {
  g_gl.ClearColor(0, 0, 0, 1);
  g_gl.Clear(GL_COLOR_BUFFER_BIT);
}

void unbind_framebuffers() {
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// A render transaction's frame waits to be swapped.
bool transaction_ready() { return gl_transaction_ready() != 0; }

// Flushes and uploads what the VRAM and wide presents show.
void prepare_vram_present() {
  gl_flush_batches();
  gl_upload_flush();
}

// A CPU frame into its texture (BGRA bytes, re-specified on a size change).
void upload_frame(uint32_t texture, int32_t* tw, int32_t* th, const uint32_t* argb, int w, int h) {
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, texture);
  // The texture has one level only; GL's default minifying filter expects mipmaps and would make
  // it incomplete.
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // tw and th hold the size last allocated for this very texture, so each texture needs its own
  // pair. An equal size updates the pixels in place.
  if (w != *tw || h != *th) {
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, argb);
    *tw = w;
    *th = h;
  } else {
    g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, argb);
  }
}

// Steps 3 to 9 of the CPU-frame presents; the record, or -1 when the
// window has no size. short_rule: frames below `short_rule` lines keep
// their share of a 240-line screen.
int64_t draw_cpu_frame(uint32_t texture, int32_t* tw, int32_t* th, const uint32_t* argb, int w, int h, int pillarbox,
                       int visible_w, int short_rule) {
  int W, H;
  gl_window_size(&W, &H);
  // Nothing has been bound or recorded yet, so the callers can simply give up on -1.
  if (W <= 0 || H <= 0) return -1;
  bind_window(W, H);
  Rect r = picture_rect(W, H, pillarbox);
  if (h >= 1 && h < short_rule) {
    // A 160-line frame in a 960-pixel picture gets 160 * 960 / 240 = 640 pixels, moved up by (960
    // - 640) / 2 = 160 to stay centred. The product is 64-bit against overflow, and below 240 the
    // height becomes 1 instead of 0.
    const int64_t product = int64_t(h) * r.h;
    const int nh = product < 240 ? 1 : int(product / 240);
    r.y += (r.h - nh) / 2;
    r.h = nh;
  }
  int visible = w;
  if (visible_w >= 1 && visible_w < w) {
    // The width shrinks with the hidden columns, so texels keep their scale: 512 visible of 640 in
    // a 1,280-pixel picture give 1,024. r.x is unchanged, so the picture keeps its left edge and
    // is not centred again.
    const int nw = int(int64_t(r.w) * visible_w / w);
    r.w = nw > 1 ? nw : 1;
    visible = visible_w;
  }
  // The clear must come before the bezel, which covers the same border and would otherwise be
  // wiped.
  gl_clear_outside(r.x, r.y, r.w, r.h, W, H);
  const bool bezel = gl_draw_bezel_behind(r.x, r.y, r.w, r.h, W, H);
  upload_frame(texture, tw, th, argb, w, h);
  gl_draw_frame_pass(int(texture), w, h, visible, r.x, r.y, r.w, r.h);
  // Recorded after the draw, so that the probe samples the finished picture, and before the swap,
  // after which the back buffer's content is undefined.
  const uint64_t record = gl_present_probe_note(kPresCpu, 0, 0, w, h, r.x, r.y, r.w, r.h);
  unbind_framebuffers();
  // Captured before gl_present_menu_pre_swap, so whatever that call draws stays out of the held
  // frame.
  hold_picture(W, H, r, bezel);
  gl_present_menu_pre_swap();
  latency_ring_mark(2);
  return int64_t(record);
}

}  // namespace

// The unnamed parameter is ignored. A call that fails a guard, finds a window without size or
// fails to swap returns silently and leaves the last-present state alone.
void gl_renderer_present(const uint32_t* argb, int w, int h, int, int pillarbox, int visible_w) {
  GlContextRecord& c = g_glctx;
  if (transaction_ready() || !c.context || !argb || w <= 0 || h <= 0) return;
  if (!gl_present_owned()) return;
  gl_raster_rebuild();
  // A CPU frame breaks the chain of captured frames.
  gl_interp_reset_capture();
  const int64_t record =
      draw_cpu_frame(c.cpu_frame_texture, &c.cpu_frame_w, &c.cpu_frame_h, argb, w, h, pillarbox, visible_w, 192);
  if (record < 0 || !gl_finish_present()) return;
  // The kind passed here matches kPresCpu; the rectangle is zero because no VRAM area was shown.
  gl_present_completed(uint64_t(record), 2, 0, 0, 0, 0);
  latency_ring_mark(3);
}

// Differs from gl_renderer_present in using its own texture, leaving the captured frames alone and
// reporting the outcome: 1 for a swapped frame, 0 otherwise, apart from the early return below.
int gl_renderer_present_native_cpu_frame(const uint32_t* argb, int w, int h, int, int pillarbox, int visible_w) {
  GlContextRecord& c = g_glctx;
  // While the presenter owns the window nothing is drawn here; the result only says that a context
  // exists and no transaction is waiting.
  if (c.presenter_owns) return !transaction_ready() && c.context ? 1 : 0;
  if (!c.context || transaction_ready() || !c.native_cpu_frame_texture || !argb || w <= 0 || h <= 0) return 0;
  gl_raster_rebuild();
  const int64_t record = draw_cpu_frame(c.native_cpu_frame_texture, &c.native_cpu_frame_w, &c.native_cpu_frame_h,
                                        argb, w, h, pillarbox, visible_w, 192);
  if (record < 0 || !gl_finish_present()) return 0;
  // Saved and restored so that gl_present_completed cannot change the pending release. It is read
  // after gl_finish_present, so a change made there is kept.
  const int32_t pending = g_glpresent.release_pending;
  gl_present_completed(uint64_t(record), 2, 0, 0, 0, 0);
  g_glpresent.release_pending = pending;
  latency_ring_mark(3);
  return 1;
}

// Returns 1 when the picture was shown or needed no new present, and 0 when a guard or the swap
// failed.
int gl_renderer_present_vram(int x, int y, int w, int h, int linear, int pillarbox) {
  const GlContextRecord& c = g_glctx;
  if (transaction_ready() || !c.context || !g_glr.raster_ready) return 0;
  if (!gl_present_owned()) return 0;
  prepare_vram_present();
  // A skipped present draws and records nothing, yet counts as success for the caller.
  if (gl_present_skip(0, x, y, w, h)) return 1;
  gl_backdrop_debug_snapshot();
  int W, H;
  gl_window_size(&W, &H);
  const Rect r = picture_rect(W, H, pillarbox);
  bind_window(W, H);
  const GlRaster& raster = g_glraster;
  // Interpolation takes over only when no release is pending; otherwise the present goes straight
  // to the window below.
  if (gl_renderer_interpolation_owns_cadence() && !g_glpresent.release_pending && raster.vram_fbo && w > 0 && h > 0) {
    gl_interp_capture(raster.vram_fbo, x, y, w, h, linear, pillarbox, 0);
    // The held frame is taken from the VRAM target here, not from the window, together with the
    // pillarbox and filter choice needed to draw it again.
    gl_hold_capture_region(raster.vram_fbo, x, y, w, h, pillarbox, linear);
    gl_interp_present_loop();
    // This path does not reach gl_present_completed, so it clears the tiles and stores the
    // last-present state itself.
    gl_present_tiles_clear(x, y, w, h);
    GlPresentState& p = g_glpresent;
    // Counts the forced presents down and stops at 0.
    if (p.forced_presents > 0) --p.forced_presents;
    p.last_present_kind = 0;
    p.last_rect_x = x, p.last_rect_y = y, p.last_rect_w = w, p.last_rect_h = h;
    return 1;
  }
  // The blend loop above draws the whole window itself.
  gl_clear_outside(r.x, r.y, r.w, r.h, W, H);
  const bool bezel = gl_draw_bezel_behind(r.x, r.y, r.w, r.h, W, H);
  gl_draw_post_pass(0, int(raster.vram_texture), 1024, 512, x, y, w, h, linear, r.x, r.y, r.w, r.h, 1, 1);
  const uint64_t record = gl_present_probe_note(kPresVram, x, y, w, h, r.x, r.y, r.w, r.h);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // The bezel lies outside the picture, so with one drawn the whole window is captured.
  hold_picture(W, H, r, bezel);
  gl_present_menu_pre_swap();
  latency_ring_mark(2);
  // After a failed swap the tiles stay dirty and the last-present state still describes the
  // previous picture.
  if (!gl_finish_present()) return 0;
  gl_present_completed(record, 0, x, y, w, h);
  latency_ring_mark(3);
  gl_present_tiles_clear(x, y, w, h);
  // The log takes inclusive corners: x 0 with width 320 ends at 319.
  gl_coh_log(kCohPresent, x, y, x + w - 1, y + h - 1);
  return 1;
}

void gl_renderer_present_blank(void) {
  const GlContextRecord& c = g_glctx;
  // Done before the guards, so the midpoint state is reset even when no blank frame can be shown.
  if (!c.presenter_owns) gl_native_midpoint_reset(4);
  if (transaction_ready() || !c.context || !gl_present_owned()) return;
  gl_raster_rebuild();
  gl_interp_reset_capture();
  int W, H;
  gl_window_size(&W, &H);
  bind_window(W, H);
  clear_black();
  // There is no source, so its rectangle is zero, and the whole window counts as the picture.
  const uint64_t record = gl_present_probe_note(kPresBlank, 0, 0, 0, 0, 0, 0, W, H);
  unbind_framebuffers();
  gl_hold_capture_window(0, W, H);
  gl_present_menu_pre_swap();
  latency_ring_mark(2);
  if (!gl_finish_present()) return;
  gl_present_completed(record, 3, 0, 0, 0, 0);
  latency_ring_mark(3);
}

// Shows the held frame again, for instance after the window was resized, since the rectangle is
// computed from the current size. It writes no presentation record.
int gl_renderer_present_hold_last(void) {
  GlPresentState& p = g_glpresent;
  const GlContextRecord& c = g_glctx;
  // A hold state of 0 means that nothing is held.
  if (transaction_ready() || !c.context || !c.window || !p.hold_state || !p.hold_texture) return 0;
  int W, H;
  gl_window_size(&W, &H);
  if (W <= 0 || H <= 0) return 0;
  bind_window(W, H);
  if (p.hold_state == 1) {
    const Rect r = picture_rect(W, H, 0);
    gl_clear_outside(r.x, r.y, r.w, r.h, W, H);
    // State 1 is drawn bottom-up with nearest filtering and without colour table, gamma or
    // scanlines, so these are not applied a second time.
    gl_draw_post_pass(0, int(p.hold_texture), p.hold_w, p.hold_h, 0, 0, p.hold_w, p.hold_h, 0, r.x, r.y, r.w, r.h, 0,
                      0);
  } else {
    // One scanline beam per held row: the held pixels are the scaled rows.
    const Rect r = picture_rect(W, H, p.hold_pillarbox);
    gl_clear_outside(r.x, r.y, r.w, r.h, W, H);
    // Any other state gets the full post pass, with the filter and pillarbox choice saved with it.
    gl_draw_post_pass(0, int(p.hold_texture), p.hold_w, p.hold_h, 0, 0, p.hold_w, p.hold_h, p.hold_linear, r.x, r.y,
                      r.w, r.h, 1, 1);
    unbind_framebuffers();
    // The window drawn from the held region is captured in turn, before the menu call and the
    // swap.
    hold_picture(W, H, r, false);
  }
  unbind_framebuffers();
  gl_present_menu_pre_swap();
  latency_ring_mark(2);
  if (!gl_finish_present()) return 0;
  latency_ring_mark(3);
  // Counted by hand because gl_present_completed is not called; the last-present kind and
  // rectangle stay as they were.
  ++p.presented_count;
  return 1;
}

// Here x selects the wide target by its key and is not a column in it. Besides a shown or skipped
// picture, 1 is also returned while a transaction waits or the window is not owned; 0 means that
// no wide picture could be shown.
int gl_renderer_present_wide_fbo(int x, int y, int h, int linear) {
  const GlContextRecord& c = g_glctx;
  const GlWideTargets& wt = g_glwide;
  if (transaction_ready()) return 1;
  if (!c.context || !g_glr.raster_ready || wt.width <= 0) return 0;
  if (!gl_present_owned()) return 1;
  gl_raster_rebuild();
  int i = 0;
  while (i < kGlWideTargets && !(wt.fbo[i] && wt.key[i] == x)) ++i;
  // raster_ready is tested again because the rebuild above may have changed it.
  if (i == kGlWideTargets || !g_glr.raster_ready) return 0;
  prepare_vram_present();
  if (gl_present_skip(1, x, y, wt.width, h)) return 1;
  gl_backdrop_debug_snapshot();
  int W, H;
  gl_window_size(&W, &H);
  const Rect r = picture_rect(W, H, 0);
  // The refresh is handed the wide framebuffer, so it runs before bind_window selects the window
  // and its viewport.
  gl_wide_fast_center_refresh(wt.fbo[i], x);
  bind_window(W, H);
  auto finish_state = [&] {
    // The tiles of these rows are cleared over the full VRAM width, not only from x onwards.
    gl_present_tiles_clear(0, y, 1024, h);
    GlPresentState& p = g_glpresent;
    if (p.forced_presents > 0) --p.forced_presents;
    p.last_present_kind = 1;
    // Keeps the key x, not source column 0, so that a present of another target differs from this
    // one.
    p.last_rect_x = x, p.last_rect_y = y, p.last_rect_w = wt.width, p.last_rect_h = h;
  };
  if (gl_renderer_interpolation_owns_cadence() && !g_glpresent.release_pending && h > 0) {
    // The source starts at column 0 because each wide target holds its own picture.
    gl_interp_capture(wt.fbo[i], 0, y, wt.width, h, linear, 0, 1);
    gl_hold_capture_region(wt.fbo[i], 0, y, wt.width, h, 0, linear);
    gl_interp_present_loop();
    finish_state();
    return 1;
  }
  gl_clear_outside(r.x, r.y, r.w, r.h, W, H);
  gl_draw_post_pass(0, int(wt.texture[i]), wt.width, 512, 0, y, wt.width, h, linear, r.x, r.y, r.w, r.h, 1, 1);
  const uint64_t record = gl_present_probe_note(kPresWide, 0, y, wt.width, h, r.x, r.y, r.w, r.h);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  hold_picture(W, H, r, false);
  gl_present_menu_pre_swap();
  latency_ring_mark(2);
  // Returning here skips finish_state, so a failed swap leaves the tiles dirty.
  if (!gl_finish_present()) return 0;
  gl_present_completed(record, 1, x, y, wt.width, h);
  latency_ring_mark(3);
  finish_state();
  gl_coh_log(kCohPresent, 0, y, wt.width - 1, y + h - 1);
  return 1;
}

void gl_renderer_invalidate_present(void) {
  GlPresentState& p = g_glpresent;
  // No present kind has the value -1, so the next present cannot match the last one.
  p.last_present_kind = -1;
  gl_mark_all_present_tiles();
  // The interpolated and wide presents above each take one off this count.
  p.forced_presents = 8;
  // From here gl_renderer_present_hold_last returns 0 until a new frame is captured.
  p.hold_state = 0;
  gl_interp_reset_capture();
  gl_wide_slots_forget_content();
  if (!g_glctx.presenter_owns) gl_native_midpoint_reset(5);
}

// ---- Table slots -----------------------------------------------------------

int gl_present_vram(int x, int y, int w, int h, int antialias, int fit_4_3) {
  // The antialias argument becomes the linear filter switch of the post pass; it does not select
  // an anti-aliasing mode.
  return gl_renderer_present_vram(x, y, w, h, antialias, fit_4_3);
}

int gl_present_cpu_frame(const uint32_t* pixels, int w, int h, int filter, int pillarbox, int visible_w) {
  if (!g_glctx.context || transaction_ready()) return 0;
  gl_renderer_present(pixels, w, h, filter, pillarbox, visible_w);
  // 1 means that the frame was handed on; gl_renderer_present returns nothing, so a frame it
  // rejected gives 1 as well.
  return 1;
}

int gl_present_native_cpu_frame(const uint32_t* pixels, int w, int h, int ignored, int pillarbox, int visible_w) {
  return gl_renderer_present_native_cpu_frame(pixels, w, h, ignored, pillarbox, visible_w);
}
