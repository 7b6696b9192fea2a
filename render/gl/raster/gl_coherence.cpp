// VRAM coherence between the GL image and the CPU copy (see
// gl_coherence.h): the GL-ahead map, lazy readback, the pack pass, uploads
// of the queued CPU writes, the 24-bit display hold-back, the settle and
// rebuild of the raster, and the coherence event ring.
//
// Readbacks read the VRAM word texture straight into the CPU copy: the
// pack pass has already turned the scaled colour into 16-bit words, and
// every queued CPU write is uploaded first, so reading a whole rectangle
// (pixels that were not GL-ahead included) is exact.
#include "render/gl/raster/gl_coherence.h"

#include <SDL3/SDL_timer.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/targets/gl_wide_slots.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_readout.h"
#include "state/netplay/netplay.h"

namespace {

// State shared by the functions below. The map and its word count must change together, because
// most queries return early on the count alone, so a count that drifted to zero would hide marked
// pixels from every readback.
struct Coherence {
  // For example, pixel (70, 3) is bit 6 of ahead[3][1]. Columns are 1024 / 64 = 16 words.
  uint64_t ahead[512][16];  // bit x % 64 of word x / 64: pixel (x, y) only in GL
  int32_t ahead_words;      // non-zero words of ahead
  GlCoherenceRecord ring[kGlCoherenceRing];
  // Counts records ever logged, not records held; it doubles as the next sequence number, and
  // modulo the ring size it gives the next slot.
  uint64_t total;
  // One bit for each 16 by 16 tile: pixel (40, 20) is bit 2 of present_tiles[1].
  uint64_t present_tiles[32];  // bit x / 16 of word y / 16
  uint64_t dirty_marks;
  int perf_diag;               // -1 unread, else PSX_RUNTIME_PERF_DIAG on/off
  uint64_t perf[6];            // calls, rectangles, pixels, convert, upload, total ticks
  uint64_t reads;              // glReadPixels calls of readbacks
};

// Everything starts at zero except perf_diag, where zero would already mean "read, and off".
Coherence s_coh = [] {
  Coherence c{};
  c.perf_diag = -1;
  return c;
}();

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The mask of bits first..last (0..63) of one word.
inline uint64_t bits(int first, int last) {
  // A shift by 64 is undefined, so a mask reaching bit 63 is built apart. bits(4, 7) gives 0xFF
  // without 0x0F, which is 0xF0.
  const uint64_t high = last == 63 ? ~0ull : (1ull << (last + 1)) - 1;
  return high & ~((1ull << first) - 1);
}

// Calls f(row word, mask) for each word the clamped rectangle covers;
// false when the rectangle is empty.
template <class F>
bool each_word(int x0, int y0, int x1, int y1, F f) {
  x0 = clampi(x0, 0, 1023), x1 = clampi(x1, 0, 1023), y0 = clampi(y0, 0, 511), y1 = clampi(y1, 0, 511);
  if (x1 < x0 || y1 < y0) return false;
  const int w0 = x0 >> 6, w1 = x1 >> 6;
  for (int y = y0; y <= y1; ++y)
    for (int w = w0; w <= w1; ++w) {
      // Only the first and last word of a row get a partial mask. Columns 60..130 touch words 0 to
      // 2 with bits 60..63, 0..63 and 0..2.
      const uint64_t mask = bits(w == w0 ? x0 & 63 : 0, w == w1 ? x1 & 63 : 63);
      // A true result from f ends the whole walk, which a search uses to stop at its first hit.
      // Functions that edit the map must return false to reach every word.
      if (f(s_coh.ahead[y][w], mask)) return true;
    }
  return true;
}

bool perf_on() {
  // The environment is read once, at the first call. Unset, empty or starting with '0' means off;
  // a later change of the variable has no effect.
  if (s_coh.perf_diag < 0) {
    const char* v = getenv("PSX_RUNTIME_PERF_DIAG");
    s_coh.perf_diag = v && v[0] && v[0] != '0' ? 1 : 0;
  }
  return s_coh.perf_diag == 1;
}

// Two triangles covering native x0..x1+1 by y0..y1+1.
void quad(float* v, int x0, int y0, int x1, int y1) {
  const float l = float(x0), t = float(y0), r = float(x1 + 1), b = float(y1 + 1);
  const float q[12] = {l, t, r, t, l, b, r, t, l, b, r, b};
  for (int i = 0; i < 12; ++i) v[i] = q[i];
}

// Reads rows at the VRAM stride of 1024 words and writes them tightly packed, 4 bytes a pixel.
// Each 5-bit channel moves to the top of its byte and the mask bit becomes alpha: 0x801F gives
// 248, 0, 0, 255.
void convert_rgba(const uint16_t* vram, int x0, int y0, int w, int h, uint8_t* out) {
  for (int y = 0; y < h; ++y) {
    const uint16_t* row = vram + size_t(y0 + y) * 1024 + x0;
    for (int x = 0; x < w; ++x, out += 4) {
      const uint16_t v = row[x];
      out[0] = uint8_t((v & 31) << 3);
      out[1] = uint8_t(((v >> 5) & 31) << 3);
      out[2] = uint8_t(((v >> 10) & 31) << 3);
      out[3] = v & 0x8000 ? 255 : 0;
    }
  }
}

// GL can hold more than one error flag, so it reads until none is left. The result says only
// whether there was an error, including one raised by earlier, unrelated calls.
int drain_errors() {
  int seen = 0;
  while (g_gl.GetError() != GL_NO_ERROR) seen = 1;
  return seen;
}

// VRAM words covered by a row of 24-bit pixels: three bytes each, two bytes to a word, rounded up,
// and at least 8. Width 320 gives 961 >> 1 = 480, and 321 gives 964 >> 1 = 482.
int display_span(int width) { return 3 * width + 1 > 15 ? (3 * width + 1) >> 1 : 8; }

}  // namespace

// ---- The GL-ahead map ------------------------------------------------------

void gl_ahead_mark(int x0, int y0, int x1, int y1) {
  each_word(x0, y0, x1, y1, [](uint64_t& w, uint64_t mask) {
    // Counted only when the word goes from zero to non-zero, so marking the same pixels again
    // leaves the count right.
    if (!w && mask) ++s_coh.ahead_words;
    w |= mask;
    return false;
  });
}

void gl_ahead_clear(int x0, int y0, int x1, int y1) {
  if (!s_coh.ahead_words) return;
  each_word(x0, y0, x1, y1, [](uint64_t& w, uint64_t mask) {
    // The count drops only if no bit outside the mask survives. With w = 0xF0, mask 0xFF empties
    // the word, while mask 0x30 leaves 0xC0 and the word stays counted.
    if (w && !(w & ~mask)) --s_coh.ahead_words;
    w &= ~mask;
    return false;
  });
}

// Takes the map with its count, the tiles, and the pending pack, upload and 24-bit state as one
// set, since they describe the same moment. Ring records and performance counters are left out.
void gl_coherence_save(GlCoherenceSnapshot* out) {
  const GlRendererState& s = g_glr;
  memcpy(out->ahead, s_coh.ahead, sizeof out->ahead);
  out->ahead_words = s_coh.ahead_words;
  out->total = s_coh.total;
  memcpy(out->present_tiles, s_coh.present_tiles, sizeof out->present_tiles);
  out->dirty_marks = s_coh.dirty_marks;
  out->pack_dirty_rect = s.pack_dirty_rect;
  memcpy(out->upload_rects, s.upload_rects, sizeof out->upload_rects);
  out->upload_count = s.upload_count;
  out->depth24_staged = s.depth24_staged;
  out->depth24_rect = s.depth24_rect;
}

// Puts back only the bookkeeping; no pixels move here. The total goes back too, so events logged
// afterwards reuse the sequence numbers and ring slots of those logged since the save.
void gl_coherence_restore(const GlCoherenceSnapshot* in) {
  GlRendererState& s = g_glr;
  memcpy(s_coh.ahead, in->ahead, sizeof in->ahead);
  s_coh.ahead_words = in->ahead_words;
  s_coh.total = in->total;
  memcpy(s_coh.present_tiles, in->present_tiles, sizeof in->present_tiles);
  s_coh.dirty_marks = in->dirty_marks;
  s.pack_dirty_rect = in->pack_dirty_rect;
  memcpy(s.upload_rects, in->upload_rects, sizeof in->upload_rects);
  s.upload_count = in->upload_count;
  s.depth24_staged = in->depth24_staged;
  s.depth24_rect = in->depth24_rect;
}

void gl_ahead_clear_all(void) {
  for (auto& row : s_coh.ahead)
    for (uint64_t& w : row) w = 0;
  s_coh.ahead_words = 0;
}

int gl_ahead_any(int x0, int y0, int x1, int y1) {
  if (!s_coh.ahead_words) return 0;
  bool found = false;
  // The assignment is also the return value, so the walk stops at the first marked word and found
  // keeps its result.
  each_word(x0, y0, x1, y1, [&found](uint64_t& w, uint64_t mask) { return found = (w & mask) != 0; });
  return found ? 1 : 0;
}

// Coordinates wrap here instead of being clamped as in the rectangle functions: x = 1030 tests
// column 6.
int gl_ahead_test(int x, int y) { return int((s_coh.ahead[y & 511][(x & 1023) >> 6] >> (x & 63)) & 1); }

int32_t gl_ahead_word_count(void) { return s_coh.ahead_words; }

void gl_note_gl_write(int x0, int y0, int x1, int y1) {
  x0 = clampi(x0, 0, 1023), x1 = clampi(x1, 0, 1023), y0 = clampi(y0, 0, 511), y1 = clampi(y1, 0, 511);
  if (x1 < x0 || y1 < y0) return;
  // The pack rectangle grows in both modes because the word texture lags behind the colour target
  // either way. The GL-ahead mark is made only when the CPU copy is not the authority.
  gl_rect_grow(g_glr.pack_dirty_rect, x0, y0, x1, y1);
  if (!g_glr.cpu_auth_dual) gl_ahead_mark(x0, y0, x1, y1);
}

// ---- The ring and the present tiles ----------------------------------------

void gl_coh_log(uint8_t kind, int x0, int y0, int x1, int y1) {
  GlCoherenceRecord& r = s_coh.ring[s_coh.total % kGlCoherenceRing];
  // Coordinates are stored as passed, narrowed to 16 bits without clamping, so -1 reads back as
  // 65535.
  r = GlCoherenceRecord{uint32_t(psx_core::host_frame_count()), kind, uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1)};
  ++s_coh.total;
}

void gl_mark_vram_region_dirty(uint8_t kind, int x0, int y0, int x1, int y1) {
  gl_coh_log(kind, x0, y0, x1, y1);
  // The far edges are not raised to 0, so a box wholly left of or above VRAM comes out empty:
  // columns -20..-5 become 0..-5 and mark nothing. The event has been logged by then all the same.
  x0 = clampi(x0, 0, 1023), x1 = x1 > 1023 ? 1023 : x1, y0 = clampi(y0, 0, 511), y1 = y1 > 511 ? 511 : y1;
  if (x1 < x0 || y1 < y0) return;
  // Tiles are marked whole even when partly covered: columns 30..50 set bits 1 to 3.
  const uint64_t cols = bits(x0 >> 4, x1 >> 4);
  for (int row = y0 >> 4; row <= y1 >> 4; ++row) s_coh.present_tiles[row] |= cols;
  ++s_coh.dirty_marks;
}

void gl_mark_all_present_tiles(void) {
  for (uint64_t& t : s_coh.present_tiles) t = ~0ull;
}

void gl_present_tiles_clear(int x, int y, int w, int h) {
  const int x0 = clampi(x, 0, 1023), y0 = clampi(y, 0, 511);
  const int x1 = clampi(x + w - 1, 0, 1023), y1 = clampi(y + h - 1, 0, 511);
  // The size needs its own test, because clamping can turn an empty box into one pixel: x = 0 with
  // w = 0 gives columns 0..0.
  if (w <= 0 || h <= 0 || x1 < x0 || y1 < y0) return;
  const uint64_t cols = bits(x0 >> 4, x1 >> 4);
  for (int row = y0 >> 4; row <= y1 >> 4; ++row) s_coh.present_tiles[row] &= ~cols;
}

int gl_present_tiles_any(int x, int y, int w, int h) {
  const int x0 = clampi(x, 0, 1023), y0 = clampi(y, 0, 511);
  const int x1 = clampi(x + w - 1, 0, 1023), y1 = clampi(y + h - 1, 0, 511);
  if (w <= 0 || h <= 0 || x1 < x0 || y1 < y0) return 0;
  const uint64_t cols = bits(x0 >> 4, x1 >> 4);
  for (int row = y0 >> 4; row <= y1 >> 4; ++row)
    if (s_coh.present_tiles[row] & cols) return 1;
  return 0;
}

uint64_t gl_present_dirty_row(int tile_row) { return s_coh.present_tiles[tile_row & 31]; }
uint64_t gl_dirty_marks(void) { return s_coh.dirty_marks; }
void gl_dirty_marks_reset(void) { s_coh.dirty_marks = 0; }

uint64_t gl_renderer_coh_total(void) { return s_coh.total; }

int gl_renderer_coh_get(uint64_t sequence, GlCoherenceRecord* out) {
  // Only the newest kGlCoherenceRing records can be read. Testing sequence against the total first
  // keeps the unsigned subtraction from wrapping.
  if (!out || sequence >= s_coh.total || s_coh.total - sequence > kGlCoherenceRing) return 0;
  *out = s_coh.ring[sequence % kGlCoherenceRing];
  return 1;
}

uint64_t gl_readback_reads(void) { return s_coh.reads; }

void gl_renderer_runtime_diag(uint64_t out[6]) {
  for (int i = 0; i < 6; ++i) out[i] = s_coh.perf[i];
}

// Drops the marks and queued work without carrying any of it out. The ring, the present tiles and
// the counters stay.
void gl_coherence_reset(void) {
  gl_ahead_clear_all();
  GlRendererState& s = g_glr;
  s.pack_dirty_rect.valid = 0;
  s.upload_count = 0;
  s.depth24_staged = 0;
  s.depth24_rect.valid = 0;
}

// ---- Readback and pack -----------------------------------------------------

void gl_vram_readback_rect(int x, int y, int w, int h) {
  GlRendererState& s = g_glr;
  if (!s.raster_ready || w < 1 || h < 1) return;
  const int x0 = clampi(x, 0, 1023), y0 = clampi(y, 0, 511);
  const int x1 = x + w - 1 > 1023 ? 1023 : x + w - 1, y1 = y + h - 1 > 511 ? 511 : y + h - 1;
  // This cheap test can come before the batches are flushed, since triangles are marked GL-ahead
  // when they are queued, not when they are drawn.
  if (x1 < x0 || y1 < y0 || !s_coh.ahead_words || !gl_ahead_any(x0, y0, x1, y1)) return;
  // With an authoritative CPU copy or during netplay nothing is read: the marks are dropped at the
  // end and the CPU copy stays as it is.
  if (!s.cpu_auth_dual && !psx_netplay_active()) {
    // The order matters. Batches must reach the colour target before it is packed, and queued CPU
    // writes must reach the word texture before the read, or the read would put old words over
    // newer ones in the CPU copy.
    gl_flush_batches();
    gl_upload_flush();
    // The upload clears the marks of what it covered, so there may be nothing left to read.
    if (!s_coh.ahead_words || !gl_ahead_any(x0, y0, x1, y1)) return;
    gl_pack_vram_words();
    const int rw = x1 - x0 + 1, rh = y1 - y0 + 1;
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_glraster.word_fbo);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
    // Rows land 1024 words apart, so a narrow rectangle fills its own columns of the CPU copy and
    // no others. Both pack settings are global GL state and go back to their defaults after the
    // read.
    g_gl.PixelStorei(GL_PACK_ROW_LENGTH, 1024);
    g_gl.ReadPixels(x0, y0, rw, rh, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s.cpu_vram + size_t(y0) * 1024 + x0);
    g_gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ++s_coh.reads;
    gl_ahead_clear(x0, y0, x1, y1);
    gl_coh_log(kCohReadback, x0, y0, x1, y1);
    return;
  }
  gl_ahead_clear(x0, y0, x1, y1);
}

void gl_vram_readback_all(void) {
  if (!g_glr.raster_ready || !s_coh.ahead_words) return;
  // Starts as an inverted box, so the first marked word sets every side. The result is one
  // rectangle around all marks, read in a single call even if they lie far apart.
  int x0 = 1024, x1 = -1, y0 = 512, y1 = -1;
  for (int y = 0; y < 512; ++y)
    for (int w = 0; w < 16; ++w) {
      const uint64_t v = s_coh.ahead[y][w];
      if (!v) continue;
      y0 = y < y0 ? y : y0;
      y1 = y;
      // Lowest and highest marked column of the word: bits 6..9 of word 1 give 70 and 73. Both
      // builtins are undefined for zero, hence the skip above.
      const int lo = w * 64 + __builtin_ctzll(v), hi = w * 64 + 63 - __builtin_clzll(v);
      x0 = lo < x0 ? lo : x0;
      x1 = hi > x1 ? hi : x1;
    }
  if (x1 >= x0) gl_vram_readback_rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

void gl_pack_vram_words(void) {
  GlRendererState& s = g_glr;
  if (!s.raster_ready || !s.pack_dirty_rect.valid) return;
  // While replay work is pending, the rectangle stays valid and a later call packs it.
  if (!gl_replay_running() && gl_replay_pending_for(kReplayPack) != 0) return;
  const GlRect r = s.pack_dirty_rect;
  s.pack_dirty_rect.valid = 0;
  gl_coh_log(kCohPack, r.x0, r.y0, r.x1, r.y1);
  const GlRaster& g = g_glraster;
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, g.word_fbo);
  g_gl.Viewport(0, 0, 1024, 512);
  g_gl.Enable(GL_SCISSOR_TEST);
  // The word target is 1024 by 512 at every scale, so the scissor is in native pixels and the
  // scale goes to the shader. Words outside the dirty rectangle keep their content.
  g_gl.Scissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
  g_gl.Disable(GL_BLEND);
  g_gl.Disable(GL_STENCIL_TEST);
  g_gl.UseProgram(g.pack_program);
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, g.vram_texture);
  g_gl.Uniform1i(g.pack_hr, 0);
  g_gl.Uniform1i(g.pack_scale, s.scale);
  g_gl.BindVertexArray(g.empty_vao);
  g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
  g_gl.BindVertexArray(0);
  g_gl.UseProgram(0);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  g_gl.Disable(GL_SCISSOR_TEST);
}

// ---- Uploads ---------------------------------------------------------------

void gl_upload_flush(void) {
  const GlRendererState& s = g_glr;
  if (gl_replay_running() || !s.raster_ready || s.upload_count <= 0) return;
  // The queue is tested again after the replay call, so nothing is uploaded if it was emptied
  // meanwhile.
  if (gl_replay_pending_for(kReplayUploads) == 0 && s.raster_ready && s.upload_count > 0) gl_vram_upload_pending();
}

void gl_vram_upload_pending(void) {
  GlRendererState& s = g_glr;
  if (!s.raster_ready || !s.cpu_vram) return;
  const bool perf = perf_on();
  const uint64_t t_start = perf ? SDL_GetPerformanceCounter() : 0;
  if (perf) {
    ++s_coh.perf[0];
    s_coh.perf[1] += uint64_t(s.upload_count);
  }
  // Triangles queued before these CPU writes have to be drawn first, or they would later paint
  // over the newer data.
  gl_flush_batches();
  GlUploadRect rects[kGlUploadQueueSize];
  const int n = s.upload_count;
  for (int i = 0; i < n; ++i) rects[i] = s.upload_rects[i];
  // The queue is copied and emptied before any work, so a nested flush finds nothing to do and a
  // rectangle queued meanwhile is not lost.
  s.upload_count = 0;
  const GlRaster& g = g_glraster;
  // 1. Each rectangle into the staging texture as colour and into the word
  // texture as raw words.
  for (int i = 0; i < n; ++i) {
    const GlUploadRect& r = rects[i];
    const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    gl_mark_vram_region_dirty(kCohUpload, r.x0, r.y0, r.x1, r.y1);
    const uint64_t t0 = perf ? SDL_GetPerformanceCounter() : 0;
    // The staging buffer must hold the largest rectangle, which is all of VRAM after a savestate:
    // 1024 * 512 * 4 = 2097152 bytes.
    convert_rgba(s.cpu_vram, r.x0, r.y0, w, h, g.staging);
    const uint64_t t1 = perf ? SDL_GetPerformanceCounter() : 0;
    g_gl.BindTexture(GL_TEXTURE_2D, g.staging_texture);
    g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, g.staging);
    g_gl.BindTexture(GL_TEXTURE_2D, g.word_texture);
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 2);
    g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                       s.cpu_vram + size_t(r.y0) * 1024 + r.x0);
    g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (perf) {
      s_coh.perf[2] += uint64_t(w) * uint64_t(h);
      s_coh.perf[3] += t1 - t0;
      s_coh.perf[4] += SDL_GetPerformanceCounter() - t1;
    }
  }
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  // 2. The colour copied into the raster target in two passes, so that the
  // stencil bit equals each pixel's mask bit.
  gl_bind_vram_target(0);
  g_gl.Disable(GL_BLEND);
  g_gl.UseProgram(g.copy_program);
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, g.staging_texture);
  g_gl.Uniform1i(g.copy_src, 0);
  g_gl.Uniform1i(g.copy_maskset, 0);
  g_gl.Uniform1i(g.copy_src_div, s.scale);
  g_gl.Uniform2i(g.copy_src_off, 0, 0);
  g_gl.Uniform2f(g.copy_target_size, 1024.0f, 512.0f);
  g_gl.BindVertexArray(g.copy_vao);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, g.copy_vbo);
  g_gl.Enable(GL_STENCIL_TEST);
  g_gl.StencilMask(1);
  // The stencil function always passes, so its reference value is simply what each drawn fragment
  // writes.
  g_gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  const int k = s.scale;
  for (int i = 0; i < n; ++i) {
    const GlUploadRect& r = rects[i];
    // The scissor is in scaled target pixels, while the quad below stays in native ones: at scale
    // 2, columns 10..19 become 20 pixels from 20.
    g_gl.Scissor(r.x0 * k, r.y0 * k, (r.x1 - r.x0 + 1) * k, (r.y1 - r.y0 + 1) * k);
    float v[12];
    quad(v, r.x0, r.y0, r.x1, r.y1);
    g_gl.BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    // The first pass writes stencil 0 for texels without the mask bit, the second writes 1 for
    // those with it. Both are needed, since old stencil values may be wrong either way.
    g_gl.Uniform1i(g.copy_stp_pass, 1);
    g_gl.StencilFunc(GL_ALWAYS, 0, 1);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 6);
    g_gl.Uniform1i(g.copy_stp_pass, 2);
    g_gl.StencilFunc(GL_ALWAYS, 1, 1);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 6);
  }
  gl_draw_cleanup();
  // 3. The CPU copy is the newest content of what was uploaded; the phase
  // targets and the wide slots mirror it.
  for (int i = 0; i < n; ++i) gl_ahead_clear(rects[i].x0, rects[i].y0, rects[i].x1, rects[i].y1);
  gl_wide_mirror_uploads(rects, n);
  if (perf) s_coh.perf[5] += SDL_GetPerformanceCounter() - t_start;
}

// ---- Host entry points -----------------------------------------------------

void gl_renderer_sync_cpu(void) { gl_vram_readback_all(); }

void gl_renderer_flush_cpu_uploads(void) {
  if (!g_glr.raster_ready) return;
  // Called explicitly because gl_upload_flush returns before flushing any batch when no upload is
  // queued.
  gl_flush_batches();
  gl_upload_flush();
}

void gl_renderer_restage_vram_after_savestate(void) {
  GlRendererState& s = g_glr;
  if (!s.raster_ready || !s.cpu_vram) return;
  // The loaded CPU copy replaces everything, so older queued rectangles and the held 24-bit area
  // are dropped in favour of one upload of all VRAM.
  s.upload_count = 0;
  s.depth24_rect.valid = 0;
  s.depth24_staged = 0;
  gl_queue_upload_rect(0, 0, 1023, 511);
  gl_upload_flush();
  if (gpu_display_is_depth24()) {
    // Set directly so that the next gl_depth24_check sees no change of mode and does not run its
    // entry steps.
    s.depth24_staged = 1;
    gl_accumulate_display_rect();
  }
  if (s.cpu_auth_dual) gl_ahead_clear_all();
}

void gl_renderer_set_cpu_auth_dual(int on) {
  g_glr.cpu_auth_dual = on ? 1 : 0;
  // With the CPU copy as the authority no pixel exists only in GL, and gl_note_gl_write adds no
  // marks while the mode is on.
  if (on) gl_ahead_clear_all();
}

int gl_renderer_cpu_auth_dual(void) { return g_glr.cpu_auth_dual; }

// ---- 24-bit display --------------------------------------------------------

void gl_depth24_check(void) {
  GlRendererState& s = g_glr;
  const int d = gpu_display_is_depth24() ? 1 : 0;
  // Acts only on a change of mode. Entering completes the CPU copy and starts with an empty held
  // rectangle; leaving sends the held area to GL.
  if (d == s.depth24_staged) return;
  s.depth24_staged = d;
  gl_upload_flush();
  if (d) {
    gl_vram_readback_all();
    s.depth24_rect.valid = 0;
  } else {
    gl_depth24_leave();
  }
}

void gl_accumulate_display_rect(void) {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const int x0 = d.vram_x & 1023, y0 = d.vram_y & 511;
  // Edges are inclusive and cut at the VRAM border, not wrapped. A 320 by 240 display at (0, 0)
  // covers 0..479 by 0..239.
  int x1 = x0 + display_span(d.width) - 1, y1 = y0 + (d.height > 1 ? d.height : 1) - 1;
  x1 = x1 > 1023 ? 1023 : x1;
  y1 = y1 > 511 ? 511 : y1;
  if (x1 >= x0 && y1 >= y0) gl_rect_grow(g_glr.depth24_rect, x0, y0, x1, y1);
}

int gl_depth24_holds_transfer(int x, int y, int w, int h) {
  if (!g_glr.depth24_staged || !gpu_display_is_depth24()) return 0;
  x &= 1023;
  y &= 511;
  // A transfer of at most 256 in both directions is never held, whatever it overlaps.
  if (w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return 0;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const int span = display_span(d.width), H = d.height > 1 ? d.height : 1;
  if (!(d.vram_x < x + w && x < d.vram_x + span && d.vram_y < y + h && y < d.vram_y + H)) return 0;
  // Held if it is about as tall as the display and three quarters as wide, or has half its area.
  // For 320 by 240 (span 480) that is h from 232 to 256 with w of 360 or more, or w * h of at
  // least 57600.
  return (H - 8 <= h && h <= H + 16 && w >= (3 * span) >> 2) || w * h >= (span * H) >> 1;
}

void gl_depth24_leave(void) {
  GlRendererState& s = g_glr;
  if (s.raster_ready && s.depth24_rect.valid) {
    const GlRect r = s.depth24_rect;
    s.depth24_rect.valid = 0;
    gl_flush_batches();
    // Columns GL drew into since stay GL's.
    for (int y = r.y0; y <= r.y1; ++y)
      for (int x = r.x0; x <= r.x1;) {
        if (gl_ahead_test(x, y)) {
          ++x;
          continue;
        }
        // Extends to the last column before a GL-ahead one. In columns 0..479 with 100..109
        // marked, the row is queued as 0..99 and 110..479.
        int end = x;
        while (end < r.x1 && !gl_ahead_test(end + 1, y)) ++end;
        gl_queue_upload_rect(x, y, end, y);
        x = end + 1;
      }
    gl_upload_flush();
    const int x1 = r.x1 > 1023 ? 1023 : r.x1, y1 = r.y1 > 511 ? 511 : r.y1;
    const uint64_t cols = bits(r.x0 >> 4, x1 >> 4);
    for (int row = r.y0 >> 4; row <= y1 >> 4; ++row) s_coh.present_tiles[row] |= cols;
    ++s_coh.dirty_marks;
    gl_wide_slots_forget_content();
  }
  // From here on the steps run even if no area was held or the raster is not ready, so leaving the
  // mode resets the presentation state in every case.
  gpu_depth24_upload_span_reset();
  gl_mark_all_present_tiles();
  g_glpresent.last_present_kind = -1;
  g_glpresent.forced_presents = 8;
  gl_wide_slots_forget_content();
  if (!s.native_services_active) gl_native_midpoint_reset(5);
}

// ---- Settle and rebuild ----------------------------------------------------

int gl_raster_settle(void) {
  const GlRendererState& s = g_glr;
  // Results: 9 when the context, raster or CPU copy is not usable, 8 when replay work is pending
  // or GL reported an error, 0 when settled.
  if (!g_glctx.context || !g_glctx.window || !s.raster_ready || !s.cpu_vram || !gl_context_current_or_detached()) return 9;
  if (gl_replay_pending_for(kReplaySettle) != 0) return 8;
  gl_flush_batches();
  gl_upload_flush();
  gl_pack_vram_words();
  g_gl.Flush();
  return drain_errors() ? 8 : 0;
}

void gl_raster_rebuild(void) {
  GlRendererState& s = g_glr;
  if (!s.rebuild_pending) return;
  if (!g_glctx.context || !s.raster_ready || s.requested_scale == s.scale) {
    s.rebuild_pending = 0;
    return;
  }
  // The CPU copy is complete before the targets go; the new targets are
  // staged from it, and the wide slots' pictures are carried across.
  gl_vram_readback_all();
  // On failure rebuild_pending stays set and the old targets are still in place, so nothing is
  // lost by waiting.
  if (!gl_wide_slots_save()) return;  // retried at the next present
  s.rebuild_pending = 0;
  if (!s.native_services_active) gl_native_midpoint_reset(2);
  const int requested = s.requested_scale, old = s.scale;
  gl_raster_release();
  bool ok = gl_build_raster_pipeline() && gl_wide_slots_restore();
  // The new scale could not be built or filled, so the old one is tried with the same saved
  // wide-slot pictures. They are therefore discarded only at the very end.
  if (!ok) {
    gl_raster_release();
    s.requested_scale = old;
    ok = gl_build_raster_pipeline() && gl_wide_slots_restore();
  }
  if (!ok) {
    gl_raster_release();
    fprintf(stderr,
            "corvane: GL raster rebuild/restore failed at %dx and at restore %dx \u2014 GL path dead, software mirror "
            "authoritative\n",
            requested, old);
  }
  gl_wide_slots_discard_saved();
}
