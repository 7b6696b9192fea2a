// Wide slots (see gl_wide_slots.h): their surfaces, the mirrors of VRAM
// writes into them and into the midpoint phase targets, the margin clears
// and scrolls, and the carry across a scale change.
//
// A slot's window is the display span of its key: nw_source_width VRAM
// columns from the key, wrapping at 1024, shown from slot column
// nw_margin. Window runs are the (VRAM column, window offset, length)
// pieces of that span on either side of the wrap.
#include "render/gl/targets/gl_wide_slots.h"

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/midpoint/gl_midpoint.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/gl/raster/gl_transfer.h"

// Keeps one wide surface per display window and repeats VRAM uploads, fills and copies into it, so
// the window follows the VRAM target while its margins hold their own picture. gl_wide_slot_ensure
// allocates a slot, copies the window in and sets content; the mirrors pass over slots without
// content. With layering on, the writes also go to the slot's layers and to the phase targets.
// Mirror passes end in mirror_ok, which counts GL errors and resets the workload. Around a scale
// change the order is save, restore at the new scale, then discard.
GlWideSlotState g_glslots = [] {
  GlWideSlotState s{};
  for (GlWideSlot& slot : s.slot) slot.key = -1;
  return s;
}();

namespace {

// One surface (colour, depth-stencil, framebuffer) kept aside, or a slot's
// picture saved across a scale change.
struct Saved {
  // Holds colour alone; the restore derives the stencil again from alpha.
  uint32_t texture, fbo;
  int32_t key;
};
Saved s_saved[kGlWideSlots];
// The scale the saved pictures were made at, which gives the restore its source size.
int s_saved_scale = 0;

struct Surface {
  uint32_t fbo, texture, depth_stencil;
};

// The names are taken by reference and zeroed, so a second call on the same surface does nothing.
void delete_surface(uint32_t& fbo, uint32_t& texture, uint32_t& depth_stencil) {
  if (fbo) g_gl.DeleteFramebuffers(1, &fbo);
  if (texture) g_gl.DeleteTextures(1, &texture);
  if (depth_stencil) g_gl.DeleteRenderbuffers(1, &depth_stencil);
  fbo = texture = depth_stencil = 0;
}

// Colour, mask bits and stencil of a whole framebuffer 0.
void clear_surface(uint32_t fbo) {
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  // Scissor and stencil mask both limit a clear, so they are set here instead of relying on what
  // the last draw left.
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.ClearColor(0, 0, 0, 0);
  g_gl.ClearStencil(0);
  g_gl.StencilMask(0xFF);
  g_gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A surface of the native-wide size at the current scale, colour and
// stencil cleared to 0; all zero on failure.
Surface make_surface() {
  const int s = g_glr.scale, w = g_glr.nw_width * s, h = 512 * s;
  Surface out{};
  // The native width is 0 until it is configured, and no surface can be made of that size.
  if (w <= 0) return out;
  out.texture = gl_texture_create(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  out.depth_stencil = out.texture ? gl_depth_stencil_create(w, h) : 0;
  // A missing texture or depth-stencil ends the test early, and delete_surface frees the pieces
  // that were made.
  if (!out.depth_stencil || !gl_fbo_create(&out.fbo, out.texture, out.depth_stencil)) {
    delete_surface(out.fbo, out.texture, out.depth_stencil);
    return out;
  }
  clear_surface(out.fbo);
  return out;
}

void release_slot(int i) {
  GlWideSlot& slot = g_glslots.slot[i];
  delete_surface(slot.fbo, slot.texture, slot.depth_stencil);
  for (GlSlotLayer& l : slot.layer) {
    delete_surface(l.fbo, l.texture, l.depth_stencil);
    l.valid = 0;
  }
  slot.key = -1;
  slot.content = 0;
}

bool services() { return g_glr.native_services_active != 0; }

// With native services active the workload is left alone, and errors are merely counted.
void reset_workload() {
  if (!services()) gl_workload_reset();
}

// A GL error since the last check recorded at the site; false then.
bool mirror_ok(int site) {
  // GL can hold several error flags at once. The loop empties them, so none is charged to a later
  // site, and the last one read is recorded.
  uint32_t error = GL_NO_ERROR, e;
  while ((e = g_gl.GetError()) != GL_NO_ERROR) error = e;
  if (error == GL_NO_ERROR) return true;
  GlWideSlotState& st = g_glslots;
  ++st.mirror_errors;
  st.last_error = error;
  st.last_site = site;
  reset_workload();
  return false;
}

int phase_layers() {
  // Clamped to 1 up to kGlSlotLayers, so layer 0 is covered even while the phase count is 0.
  const int n = g_glr.phase_count;
  return n < 1 ? 1 : n > kGlSlotLayers ? kGlSlotLayers : n;
}

// Blit of target-pixel rectangles, nearest, scissor off.
void blit(uint32_t from, uint32_t to, int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1,
          uint32_t mask) {
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, from);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  g_gl.BlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, GL_NEAREST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// VRAM rectangle (x, y, w, h, inside VRAM) blitted from the VRAM target to
// the same place of another VRAM-shaped target, or to slot column sc.
void blit_vram_rect(uint32_t to, int x, int y, int w, int h, int sc) {
  const int s = g_glr.scale;
  // Colour and stencil travel together, which keeps the mask bits in step with the pixels.
  blit(g_glraster.vram_fbo, to, x * s, y * s, (x + w) * s, (y + h) * s, sc * s, y * s, (sc + w) * s, (y + h) * s,
       GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// The window runs of a key: (VRAM column, window offset, length).
int window_runs(int key, int out[2][3]) {
  // With key 960 and a source width of 320 the runs are (960, 0, 64) and (0, 64, 256). A window
  // that ends at or before column 1024 gives one run and leaves out[1] unset.
  const int sw = g_glr.nw_source_width, x = key & 1023;
  const int first = sw < 1024 - x ? sw : 1024 - x;
  out[0][0] = x, out[0][1] = 0, out[0][2] = first;
  if (first >= sw) return 1;
  out[1][0] = 0, out[1][1] = first, out[1][2] = sw - first;
  return 2;
}

// Calls f(surface fbo) for the slot's main surface and, with layering, its
// secondary copy and phase layers.
template <class F>
void each_surface(const GlWideSlot& slot, F f) {
  // The main surface is passed on untested, so callers check slot.fbo first.
  f(slot.fbo);
  if (!g_glslots.layering) return;
  const int n = phase_layers();
  for (int i = 0; i < n; ++i)
    if (slot.layer[i].fbo) f(slot.layer[i].fbo);
}

// Ensures the slots whose windows start at the multiples of the display
// span covering VRAM columns x .. x + w - 1.
void ensure_covering(int x, int w) {
  const int sw = g_glr.nw_source_width;
  if (sw <= 0 || w <= 0) return;
  w = w > 1024 ? 1024 : w;
  int done = 0;
  // Rounds down to a multiple of the span, then steps by it. With a span of 320, x = 400 and w =
  // 300 ensure the slots at 320 and 640. The count limit stops a narrow span from asking for more
  // slots than exist.
  for (int base = sw * ((x & 1023) / sw); done < kGlWideSlots && base < (x & 1023) + w; base += sw, ++done)
    gl_wide_slot_ensure(base & 1023);
}

// The overlap of VRAM columns [a, a + n) (inside 0..1023) with a window
// run; false when none. Out: first VRAM column, its window offset, length.
bool overlap(int a, int n, const int run[3], int* col, int* offset, int* len) {
  // For columns 1000 to 1023 and the run (960, 0, 64) the result is column 1000, offset 40, length
  // 24.
  const int lo = a > run[0] ? a : run[0], hi = a + n < run[0] + run[2] ? a + n : run[0] + run[2];
  if (hi <= lo) return false;
  *col = lo, *offset = run[1] + lo - run[0], *len = hi - lo;
  return true;
}

// Column pieces of [x, x + w) wrapping at 1024: (column, offset, length).
int column_runs(int x, int w, int out[2][3]) {
  x &= 1023;
  // Capped at one full turn, so no column turns up in both pieces.
  w = w > 1024 ? 1024 : w;
  const int first = w < 1024 - x ? w : 1024 - x;
  out[0][0] = x, out[0][1] = 0, out[0][2] = first;
  if (first >= w) return 1;
  out[1][0] = 0, out[1][1] = first, out[1][2] = w - first;
  return 2;
}

// The margins of a band's strips from the scratch copy of a surface.
void refill_strip(uint32_t fbo, const GlWaveRow& row) {
  // Rebuilds the left margin, then the right, for one strip. Each margin is blacked out and then
  // filled with tiles taken from the scratch copy, which still holds the picture from before the
  // refill. A side with an empty source, destination or margin is skipped and keeps its pixels.
  const GlRendererState& st = g_glr;
  const int s = st.scale, m = st.nw_margin, sw = st.nw_source_width, W = st.nw_width;
  const uint32_t scratch = g_glraster.scratch_fbo;
  for (int side = 0; side < 2; ++side) {
    const int s0 = side ? row.right_src0 : row.left_src0, s1 = side ? row.right_src1 : row.left_src1;
    const int d0 = side ? row.right_dst0 : row.left_dst0, d1 = side ? row.right_dst1 : row.left_dst1;
    const int c0 = side ? m + sw : 0, c1 = side ? W : m;
    if (c1 <= c0 || d1 <= d0 || s1 <= s0) continue;
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    g_gl.Enable(GL_SCISSOR_TEST);
    g_gl.Scissor(c0 * s, d0 * s, (c1 - c0) * s, (d1 - d0) * s);
    // Columns whose source lies outside the surface get no blit below and stay this black.
    g_gl.ClearColor(0, 0, 0, 1);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    g_gl.Disable(GL_SCISSOR_TEST);
    // Groups of 16 columns on the picture's grid take the columns of their
    // tile in the row (the tiles repeat every 20 groups), spread evenly
    // over the tile's width.
    for (int c = c0; c < c1;) {
      // d is negative in the left margin, so the division is written to round down: d = -1 gives
      // group -1 and f = 15, d = -16 gives group -1 and f = 0. Plain division would put -1 into
      // group 0.
      const int d = c - m, g = d >= 0 ? d / 16 : -((15 - d) / 16), f = d - 16 * g;
      // The double modulo keeps t within 0 to 19 for negative groups: group -1 uses tile 19.
      // Reading x[t + 1] means a row needs 21 edges.
      const int t = ((g % 20) + 20) % 20, p = row.x[t], n = row.x[t + 1];
      const int group_end = m + 16 * g + 16 < c1 ? m + 16 * g + 16 : c1;
      // A tile of normal width needs no resampling, so the rest of the group goes in one blit.
      // With a margin of 54, column 0 has d = -54, group -4 and f = 10, and the first blit covers
      // columns 0 to 5.
      if (n - p == 16) {
        const int src = m + p + f, len = group_end - c;
        blit(scratch, fbo, src * s, s0 * s, (src + len) * s, s1 * s, c * s, d0 * s, (c + len) * s, d1 * s,
             GL_COLOR_BUFFER_BIT);
        c = group_end;
        continue;
      }
      // Other widths are resampled one column at a time. For a tile 20 wide, f = 8 gives (8 * 20 +
      // 8) / 16 = 10, the tenth column after its left edge.
      const int src = m + p + (f * (n - p) + 8) / 16;
      if (src >= 0 && src < W)
        blit(scratch, fbo, src * s, s0 * s, (src + 1) * s, s1 * s, c * s, d0 * s, (c + 1) * s, d1 * s,
             GL_COLOR_BUFFER_BIT);
      ++c;
    }
  }
}

}  // namespace

// ---- Geometry and surfaces -------------------------------------------------

void gl_wide_slots_configure(int nw_width, int source_width, int margin, int enabled) {
  GlRendererState& st = g_glr;
  st.nw_width = nw_width;
  st.nw_source_width = source_width;
  st.nw_margin = margin;
  // The geometry is stored even when the slots stay off; they need a positive width and source
  // width to be enabled.
  g_glslots.enabled = enabled && nw_width > 0 && source_width > 0 ? 1 : 0;
}

// Finds the slot of a key, or with allocate builds one in the first free place. An occupied slot
// is not evicted, so a full table gives -1. A new slot has blank surfaces and content 0;
// gl_wide_slot_ensure or the restore fills it.
int gl_wide_target_find_slot(int key, int allocate) {
  GlWideSlotState& st = g_glslots;
  for (int i = 0; i < kGlWideSlots; ++i)
    if (st.slot[i].fbo && st.slot[i].key == key) return i;
  if (!allocate || !st.enabled) return -1;
  int i = 0;
  while (i < kGlWideSlots && st.slot[i].fbo) ++i;
  if (i == kGlWideSlots) return -1;
  GlWideSlot& slot = st.slot[i];
  const Surface main = make_surface(), second = main.fbo ? make_surface() : Surface{};
  // Stored before the success test, because release_slot frees what the slot holds.
  slot.fbo = main.fbo, slot.texture = main.texture, slot.depth_stencil = main.depth_stencil;
  GlSlotLayer& l0 = slot.layer[0];
  l0.fbo = second.fbo, l0.texture = second.texture, l0.depth_stencil = second.depth_stencil;
  bool ok = main.fbo && second.fbo;
  for (int layer = 1; ok && layer < phase_layers(); ++layer) ok = gl_native_target_ensure(i, layer) != 0;
  if (!ok) {
    release_slot(i);
    return -1;
  }
  slot.key = key;
  slot.content = 0;
  return i;
}

// Makes a phase layer from 1 upward; layer 0 is refused because gl_wide_target_find_slot makes it
// with the slot. An existing layer counts as success. A new one stays invalid until
// gl_wide_target_copy_layers fills it.
int gl_native_target_ensure(int slot, int layer) {
  if (slot < 0 || slot >= kGlWideSlots || layer < 1 || layer >= kGlSlotLayers) return 0;
  GlSlotLayer& l = g_glslots.slot[slot].layer[layer];
  if (l.fbo) return 1;
  const Surface made = make_surface();
  l.fbo = made.fbo, l.texture = made.texture, l.depth_stencil = made.depth_stencil;
  l.valid = 0;
  return l.fbo ? 1 : 0;
}

void gl_native_target_release(int slot, int layer) {
  if (slot < 0 || slot >= kGlWideSlots || layer < 1 || layer >= kGlSlotLayers) return;
  GlSlotLayer& l = g_glslots.slot[slot].layer[layer];
  delete_surface(l.fbo, l.texture, l.depth_stencil);
  l.valid = 0;
}

// Gives the index of a slot that holds a picture, filling it on first use. A slot that already has
// content returns at once, without flushing, since the mirrors keep it current. Returns -1 with
// native services active or when no slot can be had.
int gl_wide_slot_ensure(int x) {
  if (services()) return -1;
  const int i = gl_wide_target_find_slot(x & 1023, 1);
  if (i < 0) return -1;
  GlWideSlot& slot = g_glslots.slot[i];
  if (slot.content) return i;
  // The blits below read the VRAM target, so queued drawing and uploads must be in it first.
  gl_flush_batches();
  gl_upload_flush();
  const int s = g_glr.scale;
  // The window blits leave the margins untouched, so this is what makes them start black.
  clear_surface(slot.fbo);
  int runs[2][3];
  const int n = window_runs(slot.key, runs);
  for (int r = 0; r < n; ++r)
    blit(g_glraster.vram_fbo, slot.fbo, runs[r][0] * s, 0, (runs[r][0] + runs[r][2]) * s, 512 * s,
         (g_glr.nw_margin + runs[r][1]) * s, 0, (g_glr.nw_margin + runs[r][1] + runs[r][2]) * s, 512 * s,
         GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // Set before the layer copy, which refuses a slot without content.
  slot.content = 1;
  if (g_glslots.layering) gl_wide_target_copy_layers(i);
  return i;
}

void gl_wide_target_copy_layers(int i) {
  GlWideSlot& slot = g_glslots.slot[i];
  if (!slot.content || !slot.fbo || !slot.layer[0].fbo) {
    reset_workload();
    return;
  }
  const int s = g_glr.scale, w = g_glr.nw_width * s, h = 512 * s, n = phase_layers();
  // Takes out an error raised earlier, so that mirror_ok does not blame this copy for it.
  g_gl.GetError();
  for (int l = 0; l < n; ++l)
    if (slot.layer[l].fbo) {
      blit(slot.fbo, slot.layer[l].fbo, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      slot.layer[l].valid = 1;
    }
  // After an error it is not known which layer copy failed, so all of them lose their valid flag.
  if (!mirror_ok(kMirrorLayerCopy))
    for (GlSlotLayer& l : slot.layer) l.valid = 0;
}

void gl_native_view_release(void) {
  if (!services()) gl_native_midpoint_reset(7);
  gl_wave_tracker_clear();
  // The loaded entry point is tested because release can run before GL functions exist; the slots
  // are then left as they are.
  if (g_gl.DeleteFramebuffers)
    for (int i = 0; i < kGlWideSlots; ++i) release_slot(i);
  GlRendererState& st = g_glr;
  st.nw_active = 0;
  st.nw_framebuffer = 0;
  st.nw_origin_x = 0;
  st.nw_mode = st.nw_offset = st.nw_full = 0;
}

// Surfaces and keys stay allocated. The next gl_wide_slot_ensure clears each slot and copies its
// window from VRAM again.
void gl_wide_slots_forget_content(void) {
  for (GlWideSlot& slot : g_glslots.slot) slot.content = 0;
}

// ---- Mirrors ---------------------------------------------------------------

void gl_phase_targets_copy_rects(const int (*rects)[4], int count) {
  const GlRaster& r = g_glraster;
  const int n = g_glr.phase_count < kGlPhaseTargets ? g_glr.phase_count : kGlPhaseTargets;
  g_gl.GetError();
  for (int i = 0; i < count; ++i) {
    const int* q = rects[i];
    // A rectangle outside VRAM stops the whole call and resets the workload; rectangles before it
    // have already been copied.
    if (q[0] < 0 || q[1] < 0 || q[2] <= 0 || q[3] <= 0 || q[0] + q[2] > 1024 || q[1] + q[3] > 512) {
      reset_workload();
      return;
    }
    for (int p = 0; p < n; ++p)
      if (r.phase_fbo[p]) blit_vram_rect(r.phase_fbo[p], q[0], q[1], q[2], q[3], q[0]);
  }
  mirror_ok(kMirrorPhaseCopy);
}

// Repeats finished uploads by copying their rectangles out of the VRAM target, so the uploads must
// have been drawn there before this runs. The phase targets come first, then the window part of
// slots that have content.
void gl_wide_mirror_uploads(const GlUploadRect* rects, int count) {
  GlWideSlotState& st = g_glslots;
  if (count <= 0) return;
  if (st.layering) {
    if (!g_glraster.phase_fbo[0]) {
      reset_workload();
    } else {
      int pieces[kGlUploadQueueSize][4];
      int n = 0;
      // One rectangle without in_use is enough to skip the phase copies and reset the workload
      // instead.
      bool flagged = true;
      for (int i = 0; i < count && i < kGlUploadQueueSize; ++i) {
        const GlUploadRect& u = rects[i];
        flagged = flagged && u.in_use;
        // Upload corners are inclusive, hence the added 1 for width and height.
        pieces[n][0] = u.x0, pieces[n][1] = u.y0, pieces[n][2] = u.x1 - u.x0 + 1, pieces[n][3] = u.y1 - u.y0 + 1;
        ++n;
      }
      if (flagged) gl_phase_targets_copy_rects(pieces, n);
      else reset_workload();
    }
  }
  if (!st.enabled) return;
  const int m = g_glr.nw_margin;
  g_gl.GetError();
  for (const GlWideSlot& slot : st.slot) {
    if (!slot.content || !slot.fbo) continue;
    int runs[2][3];
    const int nr = window_runs(slot.key, runs);
    for (int i = 0; i < count; ++i) {
      const GlUploadRect& u = rects[i];
      for (int r = 0; r < nr; ++r) {
        int col, offset, len;
        // With key 0, a span of 320 and a margin of 54, an upload to columns 300 to 339 overlaps
        // at 300 to 319 and lands on slot column 354.
        if (!overlap(u.x0, u.x1 - u.x0 + 1, runs[r], &col, &offset, &len)) continue;
        each_surface(slot, [&](uint32_t fbo) { blit_vram_rect(fbo, col, u.y0, len, u.y1 - u.y0 + 1, m + offset); });
      }
    }
  }
  mirror_ok(kMirrorSlotCopy);
}

void gl_wide_slot_fill(int i, int x, int y, int w, int h, uint16_t color) {
  const GlWideSlot& slot = g_glslots.slot[i];
  if (!slot.content || !slot.fbo || w <= 0 || h <= 0) return;
  // Rows wrap at 512 as in VRAM.
  const int y0 = y & 511, rows = h > 512 ? 512 : h, first = rows < 512 - y0 ? rows : 512 - y0;
  auto clear = [&](uint32_t fbo, int c0, int cw) {
    // A fill at y = 500 with h = 20 clears rows 500 to 511 here and rows 0 to 7 in the next call.
    gl_clear_target_rect(fbo, c0, y0, cw, first, color);
    if (first < rows) gl_clear_target_rect(fbo, c0, 0, cw, rows - first, color);
  };
  // A fill across the full VRAM width also covers the margins; a narrower one stays inside the
  // window.
  if (w >= 1024) {
    each_surface(slot, [&](uint32_t fbo) { clear(fbo, 0, g_glr.nw_width); });
    return;
  }
  const int m = g_glr.nw_margin;
  int cols[2][3], runs[2][3];
  const int nc = column_runs(x, w, cols), nr = window_runs(slot.key, runs);
  for (int c = 0; c < nc; ++c)
    for (int r = 0; r < nr; ++r) {
      int col, offset, len;
      if (overlap(cols[c][0], cols[c][2], runs[r], &col, &offset, &len))
        each_surface(slot, [&](uint32_t fbo) { clear(fbo, m + offset, len); });
    }
}

// Phase targets copy the filled area from the VRAM target, so the fill must already be drawn
// there. Slots are cleared directly with the colour, after missing slots under the area have been
// made.
void gl_wide_mirror_fill(int x, int y, int w, int h, uint16_t color) {
  GlWideSlotState& st = g_glslots;
  if (services() || w <= 0 || h <= 0) return;
  if (st.layering && g_glraster.phase_fbo[0]) {
    int pieces[4][4];
    const int n = gl_split_wrapped(x, y, w, h, pieces);
    gl_phase_targets_copy_rects(pieces, n);
  }
  if (!st.enabled) return;
  ensure_covering(x, w);
  g_gl.GetError();
  for (int i = 0; i < kGlWideSlots; ++i) gl_wide_slot_fill(i, x, y, w, h, color);
  mirror_ok(kMirrorSlotFill);
}

// Repeats a VRAM copy into slots and phase targets. For a slot the order matters: a margin refill
// reads the surface before it moves, a whole-window copy then scrolls picture and margins
// together, and what the scroll does not take is copied column by column. Size is capped at one
// full VRAM image.
void gl_wide_mirror_copy(int sx, int sy, int dx, int dy, int w, int h) {
  GlWideSlotState& st = g_glslots;
  const GlRendererState& gs = g_glr;
  if (w <= 0 || h <= 0) return;
  w = w > 1024 ? 1024 : w;
  h = h > 512 ? 512 : h;
  const int sw = gs.nw_source_width, m = gs.nw_margin;
  // Mask setting or checking changes which pixels a copy writes, and the plain blits of the refill
  // and scroll cannot honour that.
  const bool masked = gs.mask_set || gs.mask_check;
  if (st.enabled && !services()) {
    ensure_covering(dx, w);
    GlWaveTracker& wave = g_glwave;
    g_gl.GetError();
    for (int i = 0; i < kGlWideSlots; ++i) {
      GlWideSlot& slot = st.slot[i];
      if (!slot.content || !slot.fbo) continue;
      const bool window = (sx & 1023) == slot.key && (dx & 1023) == slot.key && w == sw;
      // 1. The tracked background scroll rebuilds the margins first.
      if (wave.armed && wave.key == slot.key && wave.slot == i) {
        if (window && !masked && (sy & 511) == ((dy + 32) & 511) && h == 192) {
          // The main surface uses band 15 of the tracked rows, while each layer uses the band of
          // its own index.
          gl_wide_slot_column_refill(slot.fbo, 15);
          if (st.layering)
            for (int l = 0; l < phase_layers(); ++l)
              if (slot.layer[l].fbo) gl_wide_slot_column_refill(slot.layer[l].fbo, l);
          ++wave.refill_hits;
        } else {
          ++wave.refill_misses;
        }
        // One copy uses up the arming, whether it matched or not.
        wave.armed = 0;
      }
      // 2. A copy of exactly the window scrolls the whole surface, margins
      // with the picture.
      if (window && !masked && (sx & 1023) == (dx & 1023)) {
        // The scroll refuses rows that would wrap at 512, and the copy then falls through to step
        // 3.
        bool done = gl_wide_slot_scroll(slot.fbo, sy & 511, dy & 511, h) != 0;
        if (done && st.layering)
          for (int l = 0; l < phase_layers(); ++l)
            if (slot.layer[l].fbo) done = gl_wide_slot_scroll(slot.layer[l].fbo, sy & 511, dy & 511, h) && done;
        if (done) continue;
      }
      // 3. Otherwise the overlapping columns, copied as into VRAM.
      int cols[2][3], runs[2][3];
      const int nc = column_runs(dx, w, cols), nr = window_runs(slot.key, runs);
      for (int c = 0; c < nc; ++c)
        for (int r = 0; r < nr; ++r) {
          int col, offset, len;
          if (!overlap(cols[c][0], cols[c][2], runs[r], &col, &offset, &len)) continue;
          // Maps a destination column back to its source. With sx = 100, dx = 1000 and w = 48 the
          // second piece starts at column 0 with offset 24, so column 10 comes from 100 + 24 + 10
          // = 134.
          const int src = (sx + cols[c][1] + (col - cols[c][0])) & 1023;
          each_surface(slot, [&](uint32_t fbo) {
            gl_copy_rect_routed(GlCopyRoute{g_glraster.vram_fbo, fbo, gs.nw_width, 1, 0}, src, sy, m + offset, dy, len,
                                h);
          });
        }
    }
    mirror_ok(kMirrorSlotCopy);
  }
  // The phase targets take the copy within themselves.
  if (st.layering && g_glraster.phase_fbo[0]) {
    g_gl.GetError();
    const int n = gs.phase_count < kGlPhaseTargets ? gs.phase_count : kGlPhaseTargets;
    for (int p = 0; p < n; ++p) {
      const uint32_t fbo = g_glraster.phase_fbo[p];
      if (fbo) gl_copy_rect_routed(GlCopyRoute{fbo, fbo, 1024, 0, 0}, sx, sy, dx, dy, w, h);
    }
    mirror_ok(kMirrorPhaseNativeCopy);
  }
}

// Moves rows of the whole surface, margins included: sy = 32, dy = 0 and rows = 192 bring rows 32
// to 223 to 0 to 191. Returns 0 without drawing when a range would leave the 512 rows.
int gl_wide_slot_scroll(uint32_t framebuffer, int sy, int dy, int rows) {
  if (rows <= 0 || sy < 0 || dy < 0 || sy + rows > 512 || dy + rows > 512 || !framebuffer) return 0;
  const int s = g_glr.scale, w = g_glr.nw_width * s;
  const uint32_t scratch = g_glraster.scratch_fbo;
  // Goes through the scratch target because source and destination rows may overlap, and a blit
  // between overlapping areas of one framebuffer is undefined.
  blit(framebuffer, scratch, 0, sy * s, w, (sy + rows) * s, 0, sy * s, w, (sy + rows) * s, GL_COLOR_BUFFER_BIT);
  blit(scratch, framebuffer, 0, sy * s, w, (sy + rows) * s, 0, dy * s, w, (dy + rows) * s, GL_COLOR_BUFFER_BIT);
  // Only colour moved, so the stencil no longer matches the mask bits in alpha.
  g_glr.stencil_valid = 0;
  return 1;
}

int gl_wide_slot_column_refill(uint32_t framebuffer, int band) {
  const GlWaveTracker& wave = g_glwave;
  if (!framebuffer || band < 0 || band >= kGlWaveBands) return 0;
  const int strips = wave.row_count[band];
  if (strips < 1 || strips > kGlWaveRows) return 0;
  const int s = g_glr.scale, w = g_glr.nw_width * s, h = 512 * s;
  g_gl.GetError();
  // Copied once for all strips, so a later strip reads the picture as it was and not the margins
  // an earlier strip has just rebuilt.
  blit(framebuffer, g_glraster.scratch_fbo, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
  for (int i = 0; i < strips; ++i) refill_strip(framebuffer, wave.rows[band][i]);
  g_glr.stencil_valid = 0;
  return mirror_ok(kMirrorColumnRefill) ? 1 : 0;
}

void gl_wide_slot_clear_margins(int i, int y, int h, uint16_t color, int layered) {
  if (i < 0 || i >= kGlWideSlots) return;
  const GlWideSlot& slot = g_glslots.slot[i];
  if (!slot.fbo || h <= 0) return;
  const GlRendererState& st = g_glr;
  // First column of the right margin, which runs to the full native width.
  const int right = st.nw_source_width + st.nw_margin;
  h = h > 512 ? 512 : h;
  const int y0 = y & 511, first = h < 512 - y0 ? h : 512 - y0;
  auto clear = [&](uint32_t fbo) {
    for (int piece = 0; piece < 2; ++piece) {
      // The second piece holds the rows that wrapped past 511 and is skipped when there are none.
      const int top = piece ? 0 : y0, rows = piece ? h - first : first;
      if (rows <= 0) continue;
      gl_clear_target_rect(fbo, 0, top, st.nw_margin, rows, color);
      gl_clear_target_rect(fbo, right, top, st.nw_width - right, rows, color);
    }
  };
  clear(slot.fbo);
  if (layered)
    for (int l = 0; l < phase_layers(); ++l)
      if (slot.layer[l].fbo) clear(slot.layer[l].fbo);
}

// Queues a margin clear instead of drawing it, so that it takes its turn among the pending items.
// It looks the slot up without allocating, and does nothing for a window without content, with
// services active or while a transaction target is set.
void gl_native_view_clear_margins(int x, int y, int h, uint16_t color) {
  GlWideSlotState& st = g_glslots;
  if (!st.enabled || services() || !gl_context_current() || gl_transaction_target()) return;
  const int i = gl_wide_target_find_slot(x & 1023, 0);
  if (i < 0 || !st.slot[i].content) return;
  // A full queue is replayed to make room. If that fails, the clear is dropped and the workload
  // reset.
  if (g_glpending.pending_items >= kGlPendingItemCapacity && gl_replay_pending_items() != 0) {
    reset_workload();
    return;
  }
  gl_pending_append_margin_clear(x & 1023, i, y, h, color, st.layering);
  if (y == 0) ++st.margin_clears_at_row[0];
  if (y == 256) ++st.margin_clears_at_row[1];
}

// ---- Scale change ----------------------------------------------------------

int gl_wide_slots_save(void) {
  const GlWideSlotState& st = g_glslots;
  // With the slots off there is nothing to lose, so this counts as success.
  if (!st.enabled) return 1;
  const int s = g_glr.scale, w = g_glr.nw_width * s, h = 512 * s;
  for (int i = 0; i < kGlWideSlots; ++i) {
    const GlWideSlot& slot = st.slot[i];
    if (!slot.content || !slot.fbo) continue;
    Saved& keep = s_saved[i];
    keep.texture = gl_texture_create(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    // Made without a depth-stencil buffer, as colour is all that is saved. On failure the discard
    // also frees pictures already saved for earlier slots.
    if (!keep.texture || !gl_fbo_create(&keep.fbo, keep.texture, 0)) {
      gl_wide_slots_discard_saved();
      return 0;
    }
    keep.key = slot.key;
    blit(slot.fbo, keep.fbo, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
  }
  s_saved_scale = s;
  return 1;
}

// Runs once g_glr.scale holds the new scale, with the native width unchanged since the save.
// Returns 0 at the first slot it cannot have; the saved pictures stay until
// gl_wide_slots_discard_saved.
int gl_wide_slots_restore(void) {
  const int old = s_saved_scale, s = g_glr.scale, W = g_glr.nw_width;
  for (const Saved& keep : s_saved) {
    if (!keep.fbo) continue;
    if (services()) return 0;
    const int i = gl_wide_target_find_slot(keep.key, 1);
    if (i < 0) return 0;
    GlWideSlot& slot = g_glslots.slot[i];
    // The nearest blit does the scaling: a width of 428 going from scale 2 to 4 turns 856 by 1024
    // pixels into 1712 by 2048.
    blit(keep.fbo, slot.fbo, 0, 0, W * old, 512 * old, 0, 0, W * s, 512 * s, GL_COLOR_BUFFER_BIT);
    gl_stencil_from_alpha(slot.fbo, W, 512);
    // Marks the slot filled, so gl_wide_slot_ensure does not replace the restored margins with
    // black.
    slot.content = 1;
  }
  return 1;
}

void gl_wide_slots_discard_saved(void) {
  for (Saved& keep : s_saved) {
    if (keep.fbo) g_gl.DeleteFramebuffers(1, &keep.fbo);
    if (keep.texture) g_gl.DeleteTextures(1, &keep.texture);
    keep = Saved{};
  }
  s_saved_scale = 0;
}

// ---- Stencil ---------------------------------------------------------------

void gl_stencil_from_alpha(uint32_t framebuffer, int width, int height) {
  // Rebuilds the stencil by clearing it to 0 and writing 1 wherever the stencil program lets a
  // fragment through.
  const GlRaster& r = g_glraster;
  const int s = g_glr.scale, w = width * s, h = height * s;
  // The colour goes to the scratch target first: no program samples the
  // target it draws into.
  blit(framebuffer, r.scratch_fbo, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  g_gl.Viewport(0, 0, w, h);
  // The full mask is for the clear, which obeys it; the draw afterwards writes bit 0 alone.
  g_gl.StencilMask(0xFF);
  g_gl.ClearStencil(0);
  g_gl.Clear(GL_STENCIL_BUFFER_BIT);
  // Colour writes are off during the draw, so the picture itself stays unchanged.
  g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  g_gl.Disable(GL_BLEND);
  g_gl.Enable(GL_STENCIL_TEST);
  g_gl.StencilMask(1);
  g_gl.StencilFunc(GL_ALWAYS, 1, 1);
  g_gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  g_gl.UseProgram(r.stencil_program);
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, r.scratch_texture);
  g_gl.Uniform1i(r.stencil_src, 0);
  // The three vertices come without attributes, yet a core profile still needs a vertex array
  // bound to draw.
  g_gl.BindVertexArray(r.empty_vao);
  g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
  g_gl.BindVertexArray(0);
  g_gl.UseProgram(0);
  // Colour mask and stencil test are put back; the viewport, disabled blending and stencil mask of
  // 1 stay as set here.
  g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  g_gl.Disable(GL_STENCIL_TEST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_wide_slots_rebuild_stencil(void) {
  const int W = g_glr.nw_width;
  for (const GlWideSlot& slot : g_glslots.slot) {
    if (!slot.fbo) continue;
    gl_stencil_from_alpha(slot.fbo, W, 512);
    // Layers are rebuilt whenever they have a framebuffer, whatever their valid flag says.
    for (const GlSlotLayer& l : slot.layer)
      if (l.fbo) gl_stencil_from_alpha(l.fbo, W, 512);
  }
}
