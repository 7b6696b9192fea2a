// The present state (see gl_present.h): the ownership check with the
// deferred release, the skip test on the present dirty tiles, the held
// frame and the backdrop debug snapshot.
#include <SDL3/SDL.h>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/gl_state.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/gl/targets/gl_wide_layers.h"
#include "runtime/gpu/widescreen/ws_state.h"

// Decides whether a picture has to be drawn again and keeps a copy of a shown picture for a later
// repeat. The steps meet in g_glpresent: gl_present_completed records the kind and rectangle of a
// present that went through, and gl_present_skip compares the next request with that record before
// it looks at dirty tiles and host hooks. The capture functions fill one held texture, whose size
// and known picture rectangle decide how much the next capture must copy. GL objects are created,
// filled and deleted here, so those calls need the main context current.
GlPresentState g_glpresent = [] {
  GlPresentState p{};
  // Zero would read as a completed VRAM present; -1 matches no kind, so the first present is not
  // skipped.
  p.last_present_kind = -1;
  return p;
}();

PSX_DEFINE int32_t g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_clearx = -999999, g_bdg_cur = 0, g_bdg_base = 0,
                   g_bdg_w = 0, g_bdg_off = 0;

namespace {

GlPresentHostHooks s_hooks{};

// The held texture (and its framebuffer) of w x h, re-specified only when
// the size changes; false when it cannot be had.
bool hold_target(int w, int h) {
  GlPresentState& p = g_glpresent;
  w = w > 0 ? w : 1;
  h = h > 0 ? h : 1;
  if (p.hold_texture && p.hold_fbo && p.hold_w == w && p.hold_h == h) return true;
  if (!p.hold_texture) p.hold_texture = gl_texture_name();
  g_gl.BindTexture(GL_TEXTURE_2D, p.hold_texture);
  // New storage has undefined contents, so after a size change the caller must fill the whole
  // texture.
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  // The framebuffer stays attached to the same texture name, so a resize needs no new one. On
  // failure the framebuffer is still 0, so the next call tries again.
  if (!p.hold_fbo && !gl_fbo_create(&p.hold_fbo, p.hold_texture, 0)) return false;
  p.hold_w = w;
  p.hold_h = h;
  return true;
}

}  // namespace

// The table is copied, so the caller's struct need not outlive the call; null removes all hooks.
void gl_present_set_host_hooks(const GlPresentHostHooks* hooks) { s_hooks = hooks ? *hooks : GlPresentHostHooks{}; }

const GlPresentHostHooks& gl_present_host_hooks(void) { return s_hooks; }

void gl_present_menu_pre_swap(void) {
  if (s_hooks.menu_pre_swap) s_hooks.menu_pre_swap(0);
}

void gl_window_size(int* w, int* h) {
  *w = *h = 0;
  if (g_glctx.window) SDL_GetWindowSizeInPixels(g_glctx.window, w, h);
}

// Leaves release_pending set; gl_present_completed clears it. Repeated calls before then are
// harmless because the parked names are zeroed once deleted.
bool gl_present_owned(void) {
  GlPresentState& p = g_glpresent;
  if (!p.release_pending) return true;
  const GlContextRecord& c = g_glctx;
  if (!c.window || !g_glr.raster_ready || !g_glr.cpu_vram || !gl_context_current_or_detached()) return false;
  gl_present_delete_parked();
  return true;
}

bool gl_present_skip(int kind, int x, int y, int w, int h) {
  const GlPresentState& p = g_glpresent;
  if (p.forced_presents > 0 || p.last_present_kind != kind) return false;
  if (p.last_rect_x != x || p.last_rect_y != y || p.last_rect_w != w || p.last_rect_h != h) return false;
  // The tiles of the rectangle clamped to VRAM; a wide picture shows every
  // column of its rows.
  if (kind == 0 ? gl_present_tiles_any(x, y, w, h) : gl_present_tiles_any(0, y, 1024, h)) return false;
  // A missing hook raises no objection. A skipped present does not swap, so it is refused while
  // vsync or interpolation paces the frames.
  if ((s_hooks.osd_needs_present && s_hooks.osd_needs_present()) || (s_hooks.menu_needs_present && s_hooks.menu_needs_present()) ||
      (s_hooks.vsync_owns_cadence && s_hooks.vsync_owns_cadence()))
    return false;
  if (gl_renderer_interpolation_owns_cadence()) return false;
  ++g_glpresent.skipped_count;
  gl_backdrop_debug_snapshot();
  return true;
}

void gl_backdrop_debug_snapshot(void) {
  GlBatchStats& b = g_glbatch;
  g_bdg_applied = int32_t(b.frame_stretched);
  g_bdg_prims = int32_t(b.frame_primitives);
  // Zeroes the counters read just above, so the order matters.
  gl_batch_frame_reset();
  g_bdg_clearx = -999999;  // no frame reports a clear column in this build
  const GlWideTargets& w = g_glwide;
  g_bdg_cur = w.current_fbo != 0;
  g_bdg_base = w.current_key;
  g_bdg_w = w.width;
  g_bdg_off = w.margin;
  psx_ws_dbg_gate_frame_snapshot();
}

// A zero picture size means the black surround is unknown, which forces a full copy now and at the
// next capture.
void gl_hold_capture_window(uint32_t framebuffer, int w, int h) { gl_hold_capture_picture(framebuffer, w, h, 0, 0, 0, 0); }

void gl_hold_capture_picture(uint32_t framebuffer, int w, int h, int x, int y, int pw, int ph) {
  GlPresentState& p = g_glpresent;
  if (w <= 0 || h <= 0) return;
  // Must be worked out before hold_target, which may replace the storage and update the size;
  // tested afterwards, a resized texture would pass and keep undefined borders. Example: for a
  // 1440 x 1080 picture at x 240 in a 1920 x 1080 window, the first copy takes columns 0 to 1920,
  // the next only 240 to 1680.
  const bool same_place = pw > 0 && ph > 0 && p.hold_texture && p.hold_fbo && p.hold_w == w && p.hold_h == h &&
                          p.hold_picture_w > 0 && p.hold_picture_x == x && p.hold_picture_y == y &&
                          p.hold_picture_w == pw && p.hold_picture_h == ph;
  if (!hold_target(w, h)) return;
  int x0 = 0, y0 = 0, x1 = w, y1 = h;
  if (same_place) x0 = x, y0 = y, x1 = x + pw, y1 = y + ph;
  // An enabled scissor test would clip the blit.
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, p.hold_fbo);
  g_gl.BlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  p.hold_state = 1;
  p.hold_pillarbox = p.hold_linear = 0;
  const bool known = pw > 0 && ph > 0;
  p.hold_picture_x = known ? x : 0;
  p.hold_picture_y = known ? y : 0;
  p.hold_picture_w = known ? pw : 0;
  p.hold_picture_h = known ? ph : 0;
}

void gl_hold_capture_region(uint32_t framebuffer, int x, int y, int w, int h, int pillarbox, int linear) {
  GlPresentState& p = g_glpresent;
  const int s = g_glr.scale;
  if (!g_glctx.context || !framebuffer || w <= 0 || h <= 0 || !hold_target(w * s, h * s)) return;
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, p.hold_fbo);
  // At scale 4, a 320 x 240 region at (0, 240) is read from (0, 960) to (1280, 1920) and fills a
  // 1280 x 960 held texture from its origin.
  g_gl.BlitFramebuffer(x * s, y * s, (x + w) * s, (y + h) * s, 0, 0, w * s, h * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  p.hold_state = 2;
  // The texture no longer holds a window copy, so the next window capture must take everything.
  p.hold_picture_w = p.hold_picture_h = 0;
  p.hold_pillarbox = pillarbox != 0;
  p.hold_linear = linear != 0;
}

void gl_present_delete_parked(void) {
  GlPresentState& p = g_glpresent;
  if (p.parked_fbo) g_gl.DeleteFramebuffers(1, &p.parked_fbo);
  if (p.parked_texture) g_gl.DeleteTextures(1, &p.parked_texture);
  p.parked_fbo = p.parked_texture = 0;
}

void gl_present_completed(uint64_t record, int kind, int x, int y, int w, int h) {
  GlPresentState& p = g_glpresent;
  if (GlPresEvent* e = gl_present_record(record)) e->swapped = 1;
  ++p.presented_count;
  if (p.forced_presents > 0) --p.forced_presents;
  p.last_present_kind = kind;
  // The CPU-frame presents (kinds 2 and 3) show no VRAM rectangle.
  if (kind != 2 && kind != 3) p.last_rect_x = x, p.last_rect_y = y, p.last_rect_w = w, p.last_rect_h = h;
  p.release_pending = 0;
  gl_transaction_note_present();
}

void gl_present_state_release(void) {
  GlPresentState& p = g_glpresent;
  // The pointer is null when GL was not loaded; the names below are forgotten either way.
  if (g_gl.DeleteFramebuffers) {
    gl_present_delete_parked();
    if (p.hold_fbo) g_gl.DeleteFramebuffers(1, &p.hold_fbo);
    if (p.hold_texture) g_gl.DeleteTextures(1, &p.hold_texture);
  }
  p.hold_fbo = p.hold_texture = 0;
  p.hold_w = p.hold_h = p.hold_state = 0;
  p.parked_fbo = p.parked_texture = 0;
}
