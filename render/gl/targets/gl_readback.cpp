// Diagnostic read-backs of the OpenGL targets (see gl_readback.h).
#include "render/gl/targets/gl_readback.h"

#include <stdlib.h>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/gl_state.h"

// Reads VRAM words back from the GPU for diagnostics and reports what still waits to be uploaded
// or packed. The peek and the diff share one order: flush queued batches, flush uploads, grow the
// pack rectangle, pack, then read the word framebuffer; reading earlier would miss queued drawing.
// The remaining functions copy counters and rectangles into optional outputs and draw nothing.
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
  // The rectangle's corners are inclusive: x = 10 with width = 4 grows it to column 13.
  gl_rect_grow(s.pack_dirty_rect, x, y, x1, y1);
  gl_pack_vram_words();
  gl_coh_log(kCohDiagRead, x, y, x1, y1);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_glraster.word_fbo);
  // Rows in out are tightly packed 16-bit words. At an alignment of 4, a width of 3 would take 8
  // bytes a row instead of 6 and run past the caller's buffer.
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
  g_gl.ReadPixels(x, y, width, height, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return 1;
}

int gl_renderer_vram_diff(uint64_t* count, uint64_t bounds[2], uint64_t positions[8], uint32_t values[8]) {
  GlRendererState& s = g_glr;
  if (!s.raster_ready || !s.cpu_vram || !gl_context_current()) return 0;
  // Too large for the stack at 1 MiB; a failed allocation returns 0 before any GL work.
  uint16_t* words = static_cast<uint16_t*>(malloc(1024 * 512 * 2));
  if (!words) return 0;
  gl_flush_batches();
  gl_upload_flush();
  gl_rect_grow(s.pack_dirty_rect, 0, 0, 1023, 511);
  gl_pack_vram_words();
  gl_coh_log(kCohCompare, 0, 0, 1023, 511);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_glraster.word_fbo);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
  g_gl.ReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, words);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  uint64_t n = 0;
  // The minimum starts past the last column and row and the maximum at -1, so the first difference
  // sets all four.
  int64_t x0 = 1024, y0 = 512, x1 = -1, y1 = -1;
  int samples = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 1024; ++x) {
      const uint16_t gl = words[y * 1024 + x], cpu = s.cpu_vram[y * 1024 + x];
      if (gl == cpu) continue;
      // n is tested before it is incremented, so samples fall on differences 0, 977, 1954 and so
      // on, the eighth on 6839.
      if (n % 977 == 0 && samples < 8) {
        if (positions) positions[samples] = (uint64_t)y << 32 | (uint32_t)x;
        if (values) values[samples] = (uint32_t)gl << 16 | cpu;
        ++samples;
      }
      ++n;
      x0 = x < x0 ? x : x0, y0 = y < y0 ? y : y0;
      x1 = x > x1 ? x : x1, y1 = y > y1 ? y : y1;
    }
  free(words);
  if (count) *count = n;
  if (bounds) {
    bounds[0] = (uint64_t)y0 << 32 | (uint32_t)x0;
    // Without a difference both halves would be -1, which is the same pattern as all bits set.
    bounds[1] = n ? (uint64_t)y1 << 32 | (uint32_t)x1 : ~0ull;
  }
  // The added 1 keeps a matching image (1) distinct from a failure (0).
  return samples + 1;
}

uint64_t gl_renderer_perf_prim_split(double* ratio, double) {
  const GlBatchStats& b = g_glbatch;
  if (ratio) *ratio = b.primitives ? double(b.uv_limited) / double(b.primitives) : 0.0;
  return b.primitives;
}

int gl_renderer_perf_aggregate(int, GlPerfAggregate* out) {
  if (out) *out = GlPerfAggregate{};
  return 0;
}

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
    // An invalid rectangle may still hold old corners, so a zeroed one is reported in its place.
    const GlRect r = s.pack_dirty_rect.valid ? s.pack_dirty_rect : GlRect{};
    const int v[5] = {r.valid, r.x0, r.y0, r.x1, r.y1};
    for (int i = 0; i < 5; ++i) pack[i] = v[i];
  }
}
