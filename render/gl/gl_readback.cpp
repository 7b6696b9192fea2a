// Diagnostic read-backs of the OpenGL targets (see gl_readback.h).
#include "render/gl/gl_readback.h"

#include "render/gl/gl_batch.h"
#include "render/gl/gl_coherence.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_loader.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"

int gl_renderer_fbo_peek(int x, int y, int width, int height, uint16_t* out) {
  GlRendererState& s = g_glr;
  if (!out || !s.raster_ready || !gl_context_current() || x < 0 || y < 0 || width <= 0 || height <= 0 ||
      x + width > 1024 || y + height > 512)
    return 0;
  gl_flush_batches();
  gl_upload_flush();
  // Pack the rectangle even where no GL write was noted, so the words read
  // are the scaled target's own.
  const int x1 = x + width - 1, y1 = y + height - 1;
  gl_rect_grow(s.pack_dirty_rect, x, y, x1, y1);
  gl_pack_vram_words();
  gl_coh_log(kCohDiagRead, x, y, x1, y1);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_glraster.word_fbo);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
  g_gl.ReadPixels(x, y, width, height, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return 1;
}

// The native view is not built: no width, and every peek fails.
int gl_renderer_native_view_width(void) { return 0; }
int gl_renderer_native_view_phase_peek(int, int, int, int, int, int, uint16_t*) { return 0; }
int gl_renderer_native_view_peek(int, int, int, int, int, uint16_t*) { return 0; }

void gl_renderer_diag(int* gpu_dirty, int pending[5], int pack[5]) {
  const GlRendererState& s = g_glr;
  if (gpu_dirty) *gpu_dirty = gl_ahead_word_count() != 0;
  if (pending) {
    GlRect all{};
    for (int i = 0; i < s.upload_count; ++i) {
      const GlUploadRect& u = s.upload_rects[i];
      gl_rect_grow(all, u.x0, u.y0, u.x1, u.y1);
    }
    const int v[5] = {s.upload_count, all.x0, all.y0, all.x1, all.y1};
    for (int i = 0; i < 5; ++i) pending[i] = v[i];
  }
  if (pack) {
    const GlRect r = s.pack_dirty_rect.valid ? s.pack_dirty_rect : GlRect{};
    const int v[5] = {r.valid, r.x0, r.y0, r.x1, r.y1};
    for (int i = 0; i < 5; ++i) pack[i] = v[i];
  }
}
