// Wide layer targets (see gl_wide_layers.h).
//
// Entries are filled in order and only emptied together, by a new wide
// width or the raster release, so a key keeps its target for as long as
// the width stays. Each operation's time goes into total_ms.
#include "render/gl/targets/gl_wide_layers.h"

#include <SDL3/SDL_timer.h>
#include <stdlib.h>

#include <vector>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/gl_state.h"

// Keeps a small table of wide surfaces keyed by VRAM x, and makes, clears, selects and reads them
// back. A width has to be configured first; selecting or clearing a key then makes its target on
// demand, while the readbacks accept only a key that already has one. Operations that change the
// table, the selection or the pixels flush queued batches first, so primitives already queued are
// drawn under the old state. The table, geometry, selection and counters are all in g_glwide,
// where free keys start at -1 because 0 is a real VRAM column.
GlWideTargets g_glwide = [] {
  GlWideTargets w{};
  for (int32_t& k : w.key) k = -1;
  w.current_key = -1;
  w.wide_fast = 1;
  return w;
}();

namespace {

// Adds the time from construction to destruction to total_ms.
class WideTimer {
 public:
  WideTimer() : start_(SDL_GetPerformanceCounter()) {}
  // Ticks become milliseconds: 5000 ticks at 1,000,000 per second add 5.0.
  ~WideTimer() { g_glwide.total_ms += double(SDL_GetPerformanceCounter() - start_) * 1000.0 / frequency(); }

 private:
  static double frequency() {
    static const double f = [] {
      const uint64_t hz = SDL_GetPerformanceFrequency();
      // A reported frequency of 0 becomes 1, so the division above stays defined.
      return hz ? double(hz) : 1.0;
    }();
    return f;
  }
  uint64_t start_;
};

// Takes partly built entries too, since each name is tested before it is deleted. A zero fbo is
// what marks the entry free for gl_wide_layer_target_get.
void release_entry(int i) {
  GlWideTargets& w = g_glwide;
  if (w.fbo[i]) g_gl.DeleteFramebuffers(1, &w.fbo[i]);
  if (w.texture[i]) g_gl.DeleteTextures(1, &w.texture[i]);
  if (w.depth_stencil[i]) g_gl.DeleteRenderbuffers(1, &w.depth_stencil[i]);
  w.fbo[i] = w.texture[i] = w.depth_stencil[i] = 0;
  w.key[i] = -1;
}

// The fbo test comes with the key test so that a lookup of -1 cannot match a free entry.
int find_entry(int key) {
  const GlWideTargets& w = g_glwide;
  for (int i = 0; i < kGlWideTargets; ++i)
    if (w.fbo[i] && w.key[i] == key) return i;
  return -1;
}

// Target rows of VRAM rows y .. y + h - 1, clipped to the target.
void target_rows(int y, int h, int* first, int* end) {
  // Rows are clipped, not wrapped. At scale 2, y = 500 and h = 20 give 1000 to 1040, cut to 1024.
  // A range wholly outside ends with end <= first, which clear_columns and gl_render_wide_display
  // turn away.
  const int s = g_glr.scale, a = y * s, b = (y + h) * s;
  *first = a > 0 ? a : 0;
  *end = b < 512 * s ? b : 512 * s;
}

// A scissored clear of target columns [x0, x1) and rows [r0, r1) to a
// 15-bit colour, the stencil to its mask bit.
void clear_columns(uint32_t fbo, int x0, int x1, int r0, int r1, uint16_t c) {
  if (x1 <= x0 || r1 <= r0) return;
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  g_gl.Enable(GL_SCISSOR_TEST);
  g_gl.Scissor(x0, r0, x1 - x0, r1 - r0);
  // Bit 15 is the mask bit. It goes into the clear colour and the stencil together, so the two
  // agree afterwards.
  gl_clear_color15(c, c & 0x8000 ? 1.0f : 0.0f);
  g_gl.ClearStencil(c & 0x8000 ? 1 : 0);
  // A clear obeys the stencil write mask, and gl_stencil_from_alpha leaves that mask at 1; without
  // this line the other stencil bits could survive.
  g_gl.StencilMask(0xFF);
  g_gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Target rows [first, first + rows) of a target as 0xFFRRGGBB into dst.
void read_rows(uint32_t fbo, int first, int rows, uint32_t* dst, size_t pitch_bytes) {
  const int width = g_glwide.width * g_glr.scale;
  // The pixels are read tightly packed and then copied row by row, which lets the caller's pitch
  // differ from the target's width.
  std::vector<uint8_t> bgra(size_t(width) * size_t(rows) * 4);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.ReadPixels(0, first, width, rows, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (int r = 0; r < rows; ++r) {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(bgra.data()) + size_t(r) * size_t(width);
    uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(r) * pitch_bytes);
    // BGRA bytes read as a little-endian word are 0xAARRGGBB. Alpha carries the mask bit here, so
    // it is overwritten to give an opaque pixel.
    for (int x = 0; x < width; ++x) out[x] = in[x] | 0xFF000000u;
  }
}

// What both readbacks need before reading: the entry of the key, with every
// queued primitive and upload in the VRAM target and the span refreshed.
int prepare_readback(int key) {
  // Looks the key up without making a target, so reading an unknown key gives -1 rather than a
  // blank picture.
  if (!g_glr.raster_ready || !gl_context_current() || g_glwide.width <= 0) return -1;
  const int i = find_entry(key);
  if (i < 0) return -1;
  gl_flush_batches();
  gl_upload_flush();
  // Must follow the two flushes: the refresh copies from the VRAM target, which before them lacks
  // the queued drawing and uploads.
  gl_wide_fast_center_refresh(g_glwide.fbo[i], key);
  g_gl.Finish();
  return i;
}

}  // namespace

void gl_renderer_set_wide_fast(int on) { g_glwide.wide_fast = on ? 1 : 0; }
int gl_renderer_get_wide_fast(void) { return g_glwide.wide_fast; }

// Returns the existing target for the key or builds one in the first free entry. Nothing is
// evicted, so a fifth key gets 0 until the table is released. The key is stored last, after the
// surface is complete and cleared.
uint32_t gl_wide_layer_target_get(int key) {
  GlWideTargets& w = g_glwide;
  if (w.width <= 0) return 0;
  const int found = find_entry(key);
  if (found >= 0) return w.fbo[found];
  int i = 0;
  while (i < kGlWideTargets && w.fbo[i]) ++i;
  if (i == kGlWideTargets) return 0;
  const int s = g_glr.scale, tw = w.width * s, th = 512 * s;
  w.texture[i] = gl_texture_create(GL_RGBA8, tw, th, GL_RGBA, GL_UNSIGNED_BYTE);
  w.depth_stencil[i] = w.texture[i] ? gl_depth_stencil_create(tw, th) : 0;
  // A failed texture leaves depth_stencil at 0, which ends the test before the framebuffer call;
  // release_entry then deletes whatever was made.
  if (!w.depth_stencil[i] || !gl_fbo_create(&w.fbo[i], w.texture[i], w.depth_stencil[i])) {
    release_entry(i);
    return 0;
  }
  // New texture storage has undefined contents, so it is cleared before a batch or readback can
  // use it.
  clear_columns(w.fbo[i], 0, tw, 0, th, 0);
  w.key[i] = key;
  ++w.targets_created;
  return w.fbo[i];
}

void gl_wide_configure(int wide_width, int margin) {
  if (!g_glr.raster_ready) return;
  WideTimer timer;
  GlWideTargets& w = g_glwide;
  // Queued primitives may still be meant for targets that are deleted below.
  gl_flush_batches();
  ++w.configures;
  if (wide_width <= 0) {
    gl_wide_release_layer_targets();
    w.width = w.margin = 0;
    return;
  }
  // Targets are sized by the width, so a new width makes them unusable. A new margin alone keeps
  // them, with their pixels and the current selection.
  if (wide_width != w.width) gl_wide_release_layer_targets();
  w.width = wide_width;
  w.margin = margin;
}

int gl_wide_set_target(int key) {
  GlWideTargets& w = g_glwide;
  if (!g_glr.raster_ready) {
    w.current_fbo = 0;
    return 0;
  }
  WideTimer timer;
  gl_flush_batches();
  // When no target can be had, current_fbo is 0 and wide drawing is off, although current_key
  // still takes the new key.
  w.current_fbo = gl_wide_layer_target_get(key);
  w.current_key = key;
  ++w.selections;
  return w.current_fbo ? 1 : 0;
}

int gl_wide_disable_target(void) {
  if (!g_glr.raster_ready) return 0;
  gl_flush_batches();
  // Just the framebuffer is dropped; current_key keeps its value.
  g_glwide.current_fbo = 0;
  return 1;
}

void gl_wide_clear(int key, int y, int h, uint16_t color) {
  if (!g_glr.raster_ready || g_glsettings.ws_ablate == 1) return;
  WideTimer timer;
  gl_flush_batches();
  const uint32_t fbo = gl_wide_layer_target_get(key);
  if (!fbo) return;
  int first, end;
  target_rows(y, h, &first, &end);
  clear_columns(fbo, 0, g_glwide.width * g_glr.scale, first, end, color);
  ++g_glwide.clears;
}

int gl_wide_clear_margins(int key, int y, int h, uint16_t color, int sides) {
  const GlWideTargets& w = g_glwide;
  if (!g_glr.raster_ready || g_glsettings.ws_ablate == 1 || w.margin <= 0) return 0;
  WideTimer timer;
  gl_flush_batches();
  const uint32_t fbo = gl_wide_layer_target_get(key);
  // Margins that meet or overlap leave no display span between them, and nothing is cleared.
  if (!fbo || 2 * w.margin >= w.width) return 0;
  int first, end;
  target_rows(y, h, &first, &end);
  const int s = g_glr.scale, m = w.margin * s, tw = w.width * s;
  // Bit 0 of sides is the left margin and bit 1 the right. With width 428, margin 54 and scale 2,
  // they are columns 0 to 107 and 748 to 855.
  if (sides & 1) clear_columns(fbo, 0, m, first, end, color);
  if (sides & 2) clear_columns(fbo, tw - m, tw, first, end, color);
  ++g_glwide.clears;
  return 1;
}

// Copies the VRAM columns from key onward over the middle of the target and leaves both margins
// alone. With width 428 and margin 54 the span is 320, so for key 0 VRAM columns 0 to 319 land on
// wide columns 54 to 373, times the scale. Only colour is copied; the target's stencil stays as it
// was.
void gl_wide_fast_center_refresh(uint32_t framebuffer, int key) {
  const GlWideTargets& w = g_glwide;
  const int span = w.width - 2 * w.margin;
  if (!w.wide_fast || w.width <= 0 || span <= 0 || !framebuffer) return;
  const int s = g_glr.scale;
  // A blit is cut by the scissor of the draw framebuffer, so a scissor left on would trim the
  // span.
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_glraster.vram_fbo);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  g_gl.BlitFramebuffer(key * s, 0, (key + span) * s, 512 * s, w.margin * s, 0, (w.margin + span) * s, 512 * s,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

int gl_render_wide_display(uint32_t* dst, int pitch_bytes, int key, int y, int h) {
  if (!dst) return 0;
  WideTimer timer;
  const int i = prepare_readback(key);
  if (i < 0) return 0;
  int first, end;
  target_rows(y, h, &first, &end);
  if (end <= first) return 0;
  read_rows(g_glwide.fbo[i], first, end - first, dst, size_t(pitch_bytes));
  return g_glwide.width * g_glr.scale * (end - first);
}

int gl_wide_dump_full(uint32_t* dst, size_t capacity, int* out_w, int* out_h, int key) {
  // A capacity of 0 takes nothing: the whole target would not be known to
  // fit the caller's buffer.
  if (!dst || capacity == 0) return 0;
  WideTimer timer;
  const int i = prepare_readback(key);
  if (i < 0) return 0;
  const int width = g_glwide.width * g_glr.scale, height = 512 * g_glr.scale;
  int rows = height;
  // The capacity counts pixels and is rounded down to whole rows: 100000 pixels at a width of 856
  // give 116 rows.
  if (capacity < size_t(width) * size_t(height)) rows = int(capacity / size_t(width));
  if (rows <= 0) return 0;
  read_rows(g_glwide.fbo[i], 0, rows, dst, size_t(width) * 4);
  if (out_w) *out_w = width;
  if (out_h) *out_h = rows;
  return width * rows;
}

// Deletes the surfaces but keeps the width and margin, so targets can be made again at once on the
// next selection or clear.
void gl_wide_release_layer_targets(void) {
  for (int i = 0; i < kGlWideTargets; ++i) release_entry(i);
  g_glwide.current_fbo = 0;
  g_glwide.current_key = -1;
}

// Deletes no GL object and leaves the table entries alone; gl_wide_release_layer_targets does that
// part.
void gl_wide_reset(void) {
  GlWideTargets& w = g_glwide;
  w.current_fbo = 0;
  w.current_key = -1;
  w.width = 0;
  w.margin = 0;
}
