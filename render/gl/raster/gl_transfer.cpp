// VRAM transfers, fills, copies and readouts (see gl_transfer.h).
//
// Fills are scissored clears of the scaled target (mask bit and stencil
// 0), in the colour encoding drawn pixels have. Copies take the whole source into the scratch target first, one blit
// per wrap run, so a copy onto itself shifted by a pixel moves the image
// rather than smearing it; the destination is then drawn in two passes by
// the source's mask bit, with the stencil applying the mask state.
#include "render/gl/raster/gl_transfer.h"

#include <stdlib.h>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/gl/targets/gl_wide_slots.h"
#include "runtime/gpu/gpu_readout.h"
#include "runtime/gpu/render/sw_backend.h"

namespace {

// Scratch memory that gl_canonical_framebuffer_digest keeps between calls. It grows when a larger
// readback is asked for and is not shrunk; gl_transfer_release_digest frees it.
struct DigestBuffer {
  uint8_t* bytes;
  uint64_t capacity;
};
DigestBuffer s_digest;

// Runs of [start, start + length) along an axis of `size`, split at the
// wrap: up to two (position, offset in the copy, length).
int wrap_runs(int start, int length, int size, int out[2][3]) {
  // Needs start inside 0..size-1 and length no larger than size, which callers ensure by masking
  // and clamping first. For start 1000, length 100 and size 1024, first is 24, giving runs (1000,
  // 0, 24) and (0, 24, 76). A run that ends exactly at the edge stays single.
  const int first = length < size - start ? length : size - start;
  out[0][0] = start, out[0][1] = 0, out[0][2] = first;
  if (first == length) return 1;
  out[1][0] = 0, out[1][1] = first, out[1][2] = length - first;
  return 2;
}

bool dual_copy_on_cpu() { return g_glr.cpu_auth_dual && !g_glr.nw_active && !gl_transaction_target(); }

}  // namespace

// A rectangle crossing both edges splits into as many as four pieces, so the rectangle readback is
// given unwrapped coordinates.
void gl_readback_wrapped(int x, int y, int w, int h) {
  int pieces[4][4];
  const int n = gl_split_wrapped(x, y, w, h, pieces);
  for (int i = 0; i < n; ++i) gl_vram_readback_rect(pieces[i][0], pieces[i][1], pieces[i][2], pieces[i][3]);
}

// ---- Fill ------------------------------------------------------------------

void gl_fill_vram_rect_wrapped(int x, int y, int w, int h, uint16_t color) {
  GlRendererState& s = g_glr;
  // Queued draws and uploads were issued before this fill, so they must land first; flushed later,
  // they would overwrite the cleared area.
  gl_flush_batches();
  gl_upload_flush();
  // The masks also bring negative positions into range: x = -1 becomes 1023.
  x &= 1023;
  y &= 511;
  w = w > 1024 ? 1024 : w;
  h = h > 512 ? 512 : h;
  const int k = s.scale;
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, g_glraster.vram_fbo);
  g_gl.Viewport(0, 0, 1024 * k, 512 * k);
  g_gl.Enable(GL_SCISSOR_TEST);
  gl_clear_color15(color, 0.0f);
  g_gl.ClearStencil(0);
  // The stencil write mask limits Clear as well as drawing. The copy path sets it to 1, so all
  // eight bits are opened here before the stencil is cleared.
  g_gl.StencilMask(0xFF);
  int pieces[4][4];
  const int n = gl_split_wrapped(x, y, w, h, pieces);
  for (int i = 0; i < n; ++i) {
    const int* p = pieces[i];
    // Pieces are in VRAM words and the target is k times larger, so a piece at x 10 of width 4
    // clears pixels 20 to 27 at scale 2.
    g_gl.Scissor(p[0] * k, p[1] * k, p[2] * k, p[3] * k);
    g_gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The note takes inclusive corners, hence the -1 on the far edges.
    gl_note_gl_write(p[0], p[1], p[0] + p[2] - 1, p[1] + p[3] - 1);
  }
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_mark_vram_region_dirty(kCohFill, x, y, x + w - 1, y + h - 1);
}

// ---- Copy ------------------------------------------------------------------

void gl_copy_vram_rect(int sx, int sy, int dx, int dy, int w, int h) {
  const GlRendererState& s = g_glr;
  if (w <= 0 || h <= 0) return;
  // Outside a running replay, a nonzero result here ends the call before anything is flushed or
  // drawn.
  if (!gl_replay_running() && gl_replay_pending_for(kReplayCopy) != 0) return;
  gl_flush_batches();
  gl_upload_flush();
  // The native-wide surface takes the copy while it is bound.
  const GlCopyRoute route = s.nw_active ? GlCopyRoute{g_glraster.vram_fbo, s.nw_framebuffer, s.nw_width, 1, 0}
                                        : GlCopyRoute{g_glraster.vram_fbo, g_glraster.vram_fbo, 1024, 0, 1};
  gl_copy_rect_routed(route, sx, sy, dx, dy, w, h);
}

void gl_copy_rect_routed(const GlCopyRoute& route, int sx, int sy, int dx, int dy, int w, int h) {
  const GlRendererState& s = g_glr;
  const GlRaster& r = g_glraster;
  if (w <= 0 || h <= 0) return;
  const bool wide = route.wide != 0;
  const int dst_width = route.target_width;
  w = w > 1024 ? 1024 : w;
  h = h > 512 ? 512 : h;
  if (wide) {
    // A wide surface clips instead of wrapping: a start outside it drops the whole copy, and a
    // copy of width 64 at dx 380 on a 400-column surface keeps 20 columns.
    if (dx < 0 || dx >= dst_width) return;
    w = w < dst_width - dx ? w : dst_width - dx;
  } else {
    dx &= 1023;
  }
  sx &= 1023;
  sy &= 511;
  dy &= 511;
  const int k = s.scale;
  // 1. The source into the scratch target at (0, 0).
  int cols[2][3], rows[2][3];
  const int nc = wrap_runs(sx, w, 1024, cols), nr = wrap_runs(sy, h, 512, rows);
  // The scissor test also clips framebuffer blits, so one left enabled would cut the source copied
  // into the scratch target.
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, route.source_fbo);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, r.scratch_fbo);
  for (int j = 0; j < nr; ++j)
    for (int i = 0; i < nc; ++i) {
      const int x0 = cols[i][0], y0 = rows[j][0], cw = cols[i][2], ch = rows[j][2];
      const int ox = cols[i][1], oy = rows[j][1];
      // Source and destination sizes are equal, so nearest filtering copies texels unchanged. The
      // offsets close the wrap gap: with sx 1000 and w 100, the second blit reads column 0 and
      // lands at scratch column 24, leaving the scratch image contiguous.
      g_gl.BlitFramebuffer(x0 * k, y0 * k, (x0 + cw) * k, (y0 + ch) * k, ox * k, oy * k, (ox + cw) * k, (oy + ch) * k,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
      if (route.vram) gl_coh_log(kCohCopySource, x0, y0, x0 + cw - 1, y0 + ch - 1);
    }
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // 2. The destination runs, in two passes by the source's mask bit.
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, route.target_fbo);
  g_gl.Viewport(0, 0, dst_width * k, 512 * k);
  g_gl.Enable(GL_SCISSOR_TEST);
  g_gl.Disable(GL_BLEND);
  g_gl.UseProgram(r.copy_program);
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, r.scratch_texture);
  g_gl.Uniform1i(r.copy_src, 0);
  g_gl.Uniform1i(r.copy_maskset, s.mask_set);
  g_gl.Uniform1i(r.copy_src_div, 1);
  g_gl.Uniform2f(r.copy_target_size, float(dst_width), 512.0f);
  g_gl.BindVertexArray(r.copy_vao);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, r.copy_vbo);
  g_gl.Enable(GL_STENCIL_TEST);
  // Limits stencil writes to bit 0, the bit that the tests below read; the other stencil bits
  // survive the copy.
  g_gl.StencilMask(1);
  int dcols[2][3], drows[2][3];
  // The wide branch is a comma expression that fills the single run and yields 1 as the count.
  // Clipping has already made it fit.
  const int ndc = wide ? (dcols[0][0] = dx, dcols[0][1] = 0, dcols[0][2] = w, 1) : wrap_runs(dx, w, 1024, dcols);
  const int ndr = wrap_runs(dy, h, 512, drows);
  for (int j = 0; j < ndr; ++j)
    for (int i = 0; i < ndc; ++i) {
      const int x0 = dcols[i][0], y0 = drows[j][0], cw = dcols[i][2], ch = drows[j][2];
      g_gl.Scissor(x0 * k, y0 * k, cw * k, ch * k);
      // The offset is the run's place in the copy minus its place in the target, in scaled pixels.
      // With dx 1000 and w 100 the two runs give -1000 * k and 24 * k; added to a target pixel,
      // they lead to scratch columns 0 and 24 * k.
      g_gl.Uniform2i(r.copy_src_off, k * (dcols[i][1] - x0), k * (drows[j][1] - y0));
      const float l = float(x0), t = float(y0), rr = float(x0 + cw), b = float(y0 + ch);
      // Two triangles covering the run, in VRAM words rather than scaled pixels, matching the
      // units of the target size uniform.
      const float v[12] = {l, t, rr, t, l, b, rr, t, l, b, rr, b};
      g_gl.BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
      for (int pass = 1; pass <= 2; ++pass) {
        g_gl.Uniform1i(r.copy_stp_pass, pass);
        if (s.mask_check) {
          // With mask checking, pixels whose stencil bit is already 1 are left alone. Those that
          // pass hold 0, so INVERT sets them to 1; REPLACE would write the reference, which the
          // test needs to be 0. Pass 1 without mask_set keeps the 0.
          g_gl.StencilFunc(GL_EQUAL, 0, 1);
          g_gl.StencilOp(GL_KEEP, GL_KEEP, pass == 2 || s.mask_set ? GL_INVERT : GL_KEEP);
        } else {
          // Without checking, the reference is the new mask bit itself: 1 for pass 2, and mask_set
          // for pass 1.
          g_gl.StencilFunc(GL_ALWAYS, pass == 2 ? 1 : s.mask_set, 1);
          g_gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        }
        g_gl.DrawArrays(GL_TRIANGLES, 0, 6);
      }
      if (route.vram) {
        gl_note_gl_write(x0, y0, x0 + cw - 1, y0 + ch - 1);
        gl_mark_vram_region_dirty(kCohCopyDest, x0, y0, x0 + cw - 1, y0 + ch - 1);
      }
    }
  gl_draw_cleanup();
}

void gl_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
  gl_depth24_check();
  // The two lines are not alternatives: with the raster ready and dual_copy_on_cpu true, the CPU
  // copy and the GL copy both run. Without the raster, the CPU copy is the sole result.
  if (dual_copy_on_cpu() || !g_glr.raster_ready) sw_copy_rect(sx, sy, dx, dy, w, h);
  if (g_glr.raster_ready) gl_copy_vram_rect(sx, sy, dx, dy, w, h);
}

void gl_native_fill_rect(int x, int y, int w, int h, uint16_t color) {
  // The CPU fill comes before the size and replay checks, so it happens even when the GL part is
  // skipped.
  if (g_glr.cpu_auth_dual || !g_glr.raster_ready) sw_fill_rect(x, y, w, h, color);
  if (!g_glr.raster_ready || w <= 0 || h <= 0) return;
  if (!gl_replay_running() && gl_replay_pending_for(kReplayFill) != 0) return;
  gl_fill_vram_rect_wrapped(x, y, w, h, color);
  gl_wide_mirror_fill(x, y, w, h, color);
}

void gl_native_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
  if (g_glr.cpu_auth_dual || !g_glr.raster_ready) sw_copy_rect(sx, sy, dx, dy, w, h);
  if (!g_glr.raster_ready || w <= 0 || h <= 0) return;
  // The wide slots and phase targets take the copy from the VRAM target
  // before VRAM itself changes.
  if (!gl_replay_running() && gl_replay_pending_for(kReplayCopy) != 0) {
    if (!g_glr.native_services_active) gl_workload_reset();
    return;
  }
  // Pending draws and uploads must reach the VRAM target before the mirror copy reads from it.
  gl_flush_batches();
  gl_upload_flush();
  gl_wide_mirror_copy(sx, sy, dx, dy, w, h);
  gl_copy_vram_rect(sx, sy, dx, dy, w, h);
}

// ---- CPU transfers ---------------------------------------------------------

void gl_vram_write(int x, int y, uint16_t value) {
  // The word is stored in the CPU copy first and then queued as a one-pixel upload, with both
  // corners the same because they are inclusive.
  gl_depth24_check();
  sw_vram_write(x, y, value);
  gl_queue_upload_rect(x & 1023, y & 511, x & 1023, y & 511);
}

uint16_t gl_vram_read(int x, int y) {
  // The pixel is fetched from GL first, so the software read below returns the current value.
  gl_vram_readback_rect(x & 1023, y & 511, 1, 1);
  return sw_vram_read(x, y);
}

void gl_vram_prepare_read(int x, int y, int w, int h) { gl_readback_wrapped(x, y, w, h); }

void gl_vram_transfer_in(int x, int y, int w, int h, const uint16_t* words) {
  GlRendererState& s = g_glr;
  gl_depth24_check();
  sw_vram_transfer_in(x, y, w, h, words);
  int pieces[4][4];
  const int n = gl_split_wrapped(x, y, w, h, pieces);
  // A transfer covering all of VRAM replaces everything, so it is queued whole and the held 24-bit
  // rectangle is dropped, then accumulated again if the display is still in 24-bit mode.
  if (w >= 1024 && h >= 512) {
    gl_queue_upload_rect_wrapped(x, y, w, h);
    s.depth24_rect.valid = 0;
    if (gpu_display_is_depth24()) gl_accumulate_display_rect();
    for (int i = 0; i < n; ++i)
      gl_ahead_clear(pieces[i][0], pieces[i][1], pieces[i][0] + pieces[i][2] - 1, pieces[i][1] + pieces[i][3] - 1);
  } else if (gl_depth24_holds_transfer(x, y, w, h)) {
    // A movie frame: it reaches GL when the display leaves 24-bit mode.
    for (int i = 0; i < n; ++i) {
      const int x0 = pieces[i][0], y0 = pieces[i][1], x1 = x0 + pieces[i][2] - 1, y1 = y0 + pieces[i][3] - 1;
      gl_ahead_clear(x0, y0, x1, y1);
      GlRect& d = s.depth24_rect;
      // The first piece starts the held rectangle and later ones grow it to a bounding box. Pieces
      // covering columns 1000 to 1023 and 0 to 75 therefore hold columns 0 to 1023, more than was
      // transferred.
      if (!d.valid) d = GlRect{1, x0, y0, x1, y1 > 511 ? 511 : y1};
      else {
        d.x0 = x0 < d.x0 ? x0 : d.x0, d.y0 = y0 < d.y0 ? y0 : d.y0;
        d.x1 = x1 > d.x1 ? x1 : d.x1, d.y1 = (y1 > 511 ? 511 : y1) > d.y1 ? (y1 > 511 ? 511 : y1) : d.y1;
      }
    }
  } else {
    gl_queue_upload_rect_wrapped(x, y, w, h);
  }
  gl_coh_log(kCohTransfer, x, y, x + w - 1, y + h - 1);
}

void gl_vram_transfer_out(int x, int y, int w, int h, uint16_t* words) {
  // An empty size skips the readback, but the software transfer is still called and decides what
  // to do with it.
  if (w > 0 && h > 0) gl_readback_wrapped(x, y, w, h);
  sw_vram_transfer_out(x, y, w, h, words);
}

// ---- Drawing area and offset -----------------------------------------------

void gl_set_draw_area(int left, int top, int right, int bottom) {
  GlRendererState& s = g_glr;
  if (left == s.area_left && top == s.area_top && right == s.area_right && bottom == s.area_bottom) return;
  // Batches queued under the old area have to be drawn before the area changes; the equality test
  // above avoids breaking a batch for a repeated setting.
  gl_flush_batches();
  s.area_left = left, s.area_top = top, s.area_right = right, s.area_bottom = bottom;
  sw_set_draw_area(left, top, right, bottom);
}

void gl_get_draw_area(int* left, int* top, int* right, int* bottom) { sw_get_draw_area(left, top, right, bottom); }

void gl_set_draw_offset(int x, int y) {
  GlRendererState& s = g_glr;
  if (x == s.offset_x && y == s.offset_y) return;
  // As with the drawing area, queued work is flushed before the offset changes. The new offset is
  // stored in the renderer state alone, with no software call.
  gl_flush_batches();
  s.offset_x = x, s.offset_y = y;
}

// ---- Display readouts ------------------------------------------------------

int gl_render_display(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h) {
  // The software renderer builds the picture from the CPU copy, so the displayed rectangle is read
  // back beforehand.
  gl_readback_wrapped(x, y, w, h);
  return sw_render_display(dst, pitch_bytes, x, y, w, h);
}

int gl_render_display_hires(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h) {
  gl_readback_wrapped(x, y, w, h);
  return sw_render_display_hires(dst, pitch_bytes, x, y, w, h);
}

// ---- Digest and barrier ----------------------------------------------------

void gl_transfer_release_digest(void) {
  free(s_digest.bytes);
  s_digest = DigestBuffer{};
}

int gl_canonical_framebuffer_digest(int x, int y, int w, int h, uint64_t* out_digest) {
  const GlRendererState& s = g_glr;
  const GlRaster& r = g_glraster;
  const int k = s.scale;
  // The digest does not wrap: a rectangle past the VRAM edge is refused. Returning 0 leaves
  // out_digest untouched.
  if (!out_digest || !gl_context_current() || !s.raster_ready || !r.vram_fbo || x < 0 || y < 0 || w <= 0 || h <= 0 ||
      x + w > 1024 || y + h > 512 || k <= 0)
    return 0;
  // Computed in 64 bits after widening each factor. The full 1024 by 512 area at scale 4 is 4096
  // by 2048 pixels, or 33554432 bytes.
  const uint64_t W = uint64_t(w) * uint64_t(k), H = uint64_t(h) * uint64_t(k), bytes = W * H * 4;
  gl_flush_batches();
  gl_upload_flush();
  if (bytes > s_digest.capacity) {
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated; the buffer and its capacity then stay valid for a later call.
    uint8_t* grown = static_cast<uint8_t*>(realloc(s_digest.bytes, size_t(bytes)));
    if (!grown) return 0;
    s_digest.bytes = grown;
    s_digest.capacity = bytes;
  }
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r.vram_fbo);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.ReadPixels(x * k, y * k, int(W), int(H), GL_RGBA, GL_UNSIGNED_BYTE, s_digest.bytes);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (!gl_context_current()) return 0;
  uint64_t d = 0xFF2A28C7A2D0AB18ull;
  // Each byte is xored in and the result multiplied, modulo 2^64, so byte order matters and
  // changing the sequence changes every digest.
  auto mix = [&d](uint8_t b) { d = (d ^ b) * 0x100000001B3ull; };
  // Both dimensions go in as four bytes, lowest first, so equal pixel data in a 2 by 8 and a 4 by
  // 4 shape feeds different input.
  for (int i = 0; i < 4; ++i) mix(uint8_t(W >> (8 * i)));
  for (int i = 0; i < 4; ++i) mix(uint8_t(H >> (8 * i)));
  for (const char* c = "ABGR"; *c; ++c) mix(uint8_t(*c));
  const uint8_t* p = s_digest.bytes;
  for (uint64_t i = 0; i < W * H; ++i, p += 4) {
    mix(p[0]);
    mix(p[1]);
    mix(p[2]);
    // A constant replaces the alpha that was read back, so pixels differing in alpha alone give
    // the same digest.
    mix(0xFF);
  }
  *out_digest = d;
  return 1;
}

int gl_stream_barrier(void) {
  const GlRendererState& s = g_glr;
  if (!gl_context_current_or_detached() || !s.raster_ready || !s.cpu_vram) return 9;
  // A services thread may switch the blend: read under its mutex.
  if (gl_interp_enabled_or_holding()) return 6;
  // The loop below drains every pending error flag, so an error reported by this call is not
  // reported again by the next.
  int error = 0;
  while (g_gl.GetError() != GL_NO_ERROR) error = 1;
  return error ? 8 : 0;
}
