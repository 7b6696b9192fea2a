/*
 * Creates, copies and binds the scaled colour and depth-key targets, and decides when a draw that
 * reads its own target needs a texture barrier. A bind for such a draw compares its rectangle with
 * what was written since the last barrier, first as a bounding box, then by tiles, and afterwards
 * records its own rectangle. The interlock variant skips that test and uses image units instead.
 * The last scissor is remembered across calls, so code here that switches the scissor test off
 * also forgets it.
 */
#include "render/native_gpu/worker/native_targets.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/native_gpu/worker/native_draw_batch.h"
#include "render/native_gpu/worker/native_gl.h"
#include "render/native_gpu/worker/native_programs.h"

NativeTargetSets g_native_targets;

namespace {
std::atomic<uint32_t> s_previous_generation{0};
}  // namespace

uint32_t native_targets_previous_generation(void) { return s_previous_generation.load(std::memory_order_acquire); }

namespace {

constexpr int32_t kWholeRegion = 0x7FFFFFFF;
// The last rectangle handed to glScissor, in target pixels, which lets a bind skip an equal one. A
// width of -1 matches no valid rectangle, so it stands for unknown.
int32_t s_scissor[4] = {-1, -1, -1, -1};

// Leaves the new texture bound on the active unit. The R32UI keys need nearest filtering, as an
// integer texture is incomplete under linear.
GLuint new_texture(GLint format, uint32_t w, uint32_t h, GLenum pixel_format, GLenum type) {
  GLuint tex = 0;
  g_gl.GenTextures(1, &tex);
  if (!tex) return 0;
  g_gl.BindTexture(GL_TEXTURE_2D, tex);
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, format, GLsizei(w), GLsizei(h), 0, pixel_format, type, nullptr);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return tex;
}

// Acts on the framebuffer bound for drawing and stays with it. Outputs from n on go to GL_NONE, so
// n = 1 shuts off attachment 1.
void draw_buffers(GLenum a, GLenum b, int n) {
  const GLenum bufs[2] = {a, b};
  g_gl.DrawBuffers(n, bufs);
}

// A texture barrier: later reads see every earlier write, and the target's
// written bookkeeping starts over.
void barrier(NativeWorkItem* item, NativeRenderTarget* t) {
  g_gl.TextureBarrier();
  ++item->barriers;
  // Raising the generation outdates the tile bits without clearing them. When it wraps to 0, tags
  // from long ago could match again, so they are set to the value furthest away.
  if (++t->generation == 0)
    for (auto& row : t->tile_generation) row[0] = row[1] = 0xFFFFFFFFu;
  t->whole_written = 0;
  memset(t->written, 0, sizeof t->written);
}

// Tile column range [c0, c1] of one 64-column word: its mask.
uint64_t word_mask(uint32_t word, uint32_t c0, uint32_t c1) {
  // Expects a word from c0 / 64 to c1 / 64. Columns 60 to 70 give bits 60 to 63 in word 0; in word
  // 1 lo is 0 and hi is 6, a mask of (2 << 6) - 1 = 127.
  const uint32_t lo = c0 > word * 64 ? c0 - word * 64 : 0;
  const uint32_t hi = c1 < word * 64 + 63 ? c1 - word * 64 : 63;
  const uint64_t upto = hi == 63 ? ~0ull : (2ull << hi) - 1;
  return upto & ~((1ull << lo) - 1);
}

struct TileRange {
  uint32_t c0, c1, r0, r1;
};
// Wants a non-empty rectangle without negative corners. x1 and y1 are exclusive, hence the - 1:
// with tiles 40 wide, x from 40 to 80 lies in column 1 alone, as 79 / 40 is 1.
TileRange tiles_of(const NativeRenderTarget* t, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  TileRange r;
  r.c0 = uint32_t(x0) / t->tile_width;
  r.c1 = uint32_t(x1 - 1) / t->tile_width;
  r.r0 = uint32_t(y0) / t->tile_height;
  r.r1 = uint32_t(y1 - 1) / t->tile_height;
  if (r.c1 > 127) r.c1 = 127;
  if (r.r1 > 63) r.r1 = 63;
  return r;
}

// Bits tagged with an older generation were written before the last barrier and do not count.
bool tiles_written(const NativeRenderTarget* t, const TileRange& r) {
  for (uint32_t row = r.r0; row <= r.r1; ++row)
    for (uint32_t w = r.c0 / 64; w <= r.c1 / 64; ++w)
      if (t->tile_generation[row][w] == t->generation && (t->tile_bits[row][w] & word_mask(w, r.c0, r.c1)))
        return true;
  return false;
}

void mark_tiles(NativeRenderTarget* t, const TileRange& r) {
  for (uint32_t row = r.r0; row <= r.r1; ++row)
    for (uint32_t w = r.c0 / 64; w <= r.c1 / 64; ++w) {
      const uint64_t bits = word_mask(w, r.c0, r.c1);
      if (t->tile_generation[row][w] == t->generation) {
        t->tile_bits[row][w] |= bits;
      } else {
        // These bits date from before the last barrier, so they are replaced instead of added to.
        t->tile_generation[row][w] = t->generation;
        t->tile_bits[row][w] = bits;
      }
    }
}

void bind_unit(uint32_t unit, GLuint texture) {
  g_gl.ActiveTexture(GL_TEXTURE0 + unit);
  g_gl.BindTexture(GL_TEXTURE_2D, texture);
}

}  // namespace

NativeItemTargets* native_item_targets(NativeWorkItem* item) {
  // Made on first request; the zeroes from calloc mean that no target exists yet. The result is
  // null when the allocation fails.
  if (!item->gpu_targets) item->gpu_targets = static_cast<NativeItemTargets*>(calloc(1, sizeof(NativeItemTargets)));
  return item->gpu_targets;
}

void native_target_move(NativeRenderTarget* to, NativeRenderTarget* from) {
  // Moving a target onto itself would release it and then wipe the record.
  if (to == from) return;
  if (to->color || to->framebuffer || to->depth) gl_render_target_release(to);
  *to = *from;
  // The GL names now belong to the destination; zeroing the source keeps them from being released
  // twice.
  memset(from, 0, sizeof *from);
}

// The bounds reach far beyond a real target, so the box test passes for a non-empty read, and
// whole_written then asks for the barrier without looking at tiles.
void native_target_mark_written(NativeRenderTarget* t) {
  t->whole_written = 1;
  t->written[0] = t->written[1] = 0;
  t->written[2] = t->written[3] = kWholeRegion;
}

int native_target_ensure(NativeRenderTarget* t, uint32_t width, uint32_t height) {
  // A matching size keeps the texture and its pixels; another size loses both, and the new texture
  // starts with undefined contents.
  if (t->color && t->width == width && t->height == height) return 1;
  gl_render_target_release(t);
  if (!width || !height) return 0;
  t->color = new_texture(GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE);
  if (!t->color) return 0;
  t->width = width;
  t->height = height;
  // Rounded up so that 128 x 64 tiles cover the target: 5120 x 2560 gives tiles of 40 x 40 pixels,
  // and a width of 80 gives a tile width of 1.
  t->tile_width = (width + 127) / 128;
  t->tile_height = (height + 63) / 64;
  if (!gl_fbo_create(&t->framebuffer, t->color, 0)) {
    gl_render_target_release(t);
    return 0;
  }
  native_target_mark_written(t);
  return 1;
}

int native_target_ensure_depth(NativeRenderTarget* t) {
  if (t->depth) return 1;
  if (!t->framebuffer || !g_gl.DrawBuffers || !g_gl.ColorMaski || !g_gl.ClearBufferuiv) return 0;
  t->depth = new_texture(GL_R32UI, t->width, t->height, GL_RED_INTEGER, GL_UNSIGNED_INT);
  if (!t->depth) return 0;
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
  g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, t->depth, 0);
  draw_buffers(GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, 2);
  // The clear obeys the scissor and the colour mask, so both are opened first, or part of the new
  // texture would keep undefined keys.
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.ColorMaski(1, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const GLuint zero[4] = {0, 0, 0, 0};
  // Integer attachments need this call, because the result of a plain glClear on them is
  // undefined.
  g_gl.ClearBufferuiv(GL_COLOR, 1, zero);
  draw_buffers(GL_COLOR_ATTACHMENT0, GL_NONE, 1);
  native_target_mark_written(t);
  native_target_forget_scissor();
  return g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

namespace {

void blit(const NativeRenderTarget* from, NativeRenderTarget* to, int x, int y, int w, int h, bool depth) {
  // Batched draws may still concern either target, so they are issued first, and the barrier makes
  // their image stores visible to the blit.
  native_draw_batch_flush();
  native_image_barrier();
  // A blit is clipped by the scissor test, so a leftover rectangle would cut the copy.
  g_gl.Disable(GL_SCISSOR_TEST);
  native_target_forget_scissor();
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, from->framebuffer);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, to->framebuffer);
  if (depth) {
    g_gl.ReadBuffer(GL_COLOR_ATTACHMENT1);
    // A blit writes to the enabled draw buffers, and integer keys cannot go into the RGBA8
    // attachment, so colour is switched off. The colour copy shuts off the key attachment for the
    // same reason.
    draw_buffers(GL_NONE, GL_COLOR_ATTACHMENT1, 2);
  } else if (to->depth) {
    draw_buffers(GL_COLOR_ATTACHMENT0, GL_NONE, 1);
  }
  g_gl.BlitFramebuffer(x, y, x + w, y + h, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (depth) {
    // Read and draw buffers are framebuffer state and would otherwise stay on the keys for the
    // next user.
    g_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    draw_buffers(GL_COLOR_ATTACHMENT0, GL_NONE, 1);
  }
  native_target_mark_written(to);
}

}  // namespace

void native_target_copy_color(const NativeRenderTarget* from, NativeRenderTarget* to, int x, int y, int w, int h) {
  blit(from, to, x, y, w, h, false);
}

void native_target_copy_depth(const NativeRenderTarget* from, NativeRenderTarget* to, int x, int y, int w, int h) {
  if (!g_gl.DrawBuffers) return;
  blit(from, to, x, y, w, h, true);
}

void native_target_copy_whole(const NativeRenderTarget* from, NativeRenderTarget* to) {
  native_target_copy_color(from, to, 0, 0, int(to->width), int(to->height));
  if (from->depth && to->depth) native_target_copy_depth(from, to, 0, 0, int(to->width), int(to->height));
}

void native_target_forget_scissor(void) { s_scissor[0] = s_scissor[1] = s_scissor[2] = s_scissor[3] = -1; }

void native_image_barrier(void) {
  // The plain variant writes through the framebuffer, so it has no image stores to wait for.
  if (g_native_program.interlock && g_gl.MemoryBarrier)
    g_gl.MemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT);
}

// x, y, w, h and scissor are in unscaled pixels, and s scales them. cache points to the target
// still bound from an earlier call; a null pointer forces a full bind. The result is 0 when the
// feedback copy cannot be made.
int native_target_bind_for_draw(NativeWorkItem* item, NativeRenderTarget* t, uint32_t s, int x, int y, int w, int h,
                                int reads_destination, NativeRenderTarget** cache, uint32_t depth_flags,
                                const int32_t* scissor) {
  const bool interlock = g_native_program.interlock != 0;
  const int32_t si = int32_t(s);
  // 1. The clamped rectangle in target pixels.
  const int32_t x0 = x < 1 ? 0 : si * x, y0 = y < 1 ? 0 : si * y;
  int32_t x1 = si * (x + w), y1 = si * (y + h);
  if (x1 > int32_t(t->width)) x1 = int32_t(t->width);
  if (y1 > int32_t(t->height)) y1 = int32_t(t->height);
  const bool empty = x0 >= x1 || y0 >= y1;
  const bool reads_depth = (depth_flags & NATIVE_DEPTH_READS) != 0;
  // 2. Feedback: the pixels read must be the ones already written.
  if (!interlock && (reads_destination || reads_depth)) {
    if (g_gl.TextureBarrier) {
      // While *cache is t, its colour is already on the destination unit, put there by this line
      // or by step 3.
      if (!cache || *cache != t) bind_unit(NATIVE_UNIT_DESTINATION, t->color);
      // A depth test or a kept key reads the target's own keys, behind the
      // same barrier as its colour.
      if (reads_depth && t->depth) bind_unit(NATIVE_UNIT_DESTINATION_DEPTH, t->depth);
      // The box is a cheap first test and can be too wide: writes at x 0 to 40 and 400 to 440 make
      // it 0 to 440. A read at 200 to 240 meets it, but the tiles can show that nothing was
      // written there.
      const int32_t* wr = t->written;
      const bool meets = !empty && wr[0] < wr[2] && wr[1] < wr[3] && x0 < wr[2] && wr[0] < x1 && y0 < wr[3] &&
                         wr[1] < y1;
      if (!meets) ++item->skipped_barriers;
      else if (t->whole_written || tiles_written(t, tiles_of(t, x0, y0, x1, y1))) barrier(item, t);
      else ++item->skipped_barriers;
    } else {
      // Without texture barriers the draw reads a copy, whose pixels sit at the same coordinates
      // as in the target.
      NativeRenderTarget* copy = &g_native_targets.feedback;
      if (!native_target_ensure(copy, 1024 * s, 512 * s)) return 0;
      if (reads_depth) {
        if (!native_target_ensure_depth(copy)) return 0;
        native_target_copy_color(t, copy, si * x, si * y, si * w, si * h);
        if (t->depth && copy->depth) native_target_copy_depth(t, copy, si * x, si * y, si * w, si * h);
        bind_unit(NATIVE_UNIT_DESTINATION_DEPTH, copy->depth);
      } else {
        native_target_copy_color(t, copy, si * x, si * y, si * w, si * h);
      }
      ++item->feedback_copies;
      // The copy bound other framebuffers, so the cached target no longer counts and step 3 binds
      // it again.
      if (cache) *cache = nullptr;
      bind_unit(NATIVE_UNIT_DESTINATION, copy->color);
    }
  }
  // 3-5. The framebuffer, unless it is still bound.
  bool bound = false;
  if (!cache || *cache != t) {
    // Batched draws are meant for the framebuffer bound so far, so they go out before it changes.
    native_draw_batch_flush();
    if (interlock) {
      g_gl.BindImageTexture(0, t->color, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
      if (t->depth) g_gl.BindImageTexture(1, t->depth, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
      // The interlock variant writes through image stores, so the fixed colour output is masked
      // off.
      g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    } else if (cache && g_gl.TextureBarrier && !reads_destination && !reads_depth) {
      // A draw that reads nothing still binds the colour here, because a later reading draw that
      // finds *cache equal to t will not.
      bind_unit(NATIVE_UNIT_DESTINATION, t->color);
    }
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
    g_gl.Viewport(0, 0, GLsizei(t->width), GLsizei(t->height));
    g_gl.Enable(GL_SCISSOR_TEST);
    if (t->depth && g_gl.DrawBuffers) {
      if (depth_flags & NATIVE_DEPTH_WRITES) draw_buffers(GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, 2);
      else draw_buffers(GL_COLOR_ATTACHMENT0, GL_NONE, 1);
    }
    if (cache) *cache = t;
    bound = true;
  }
  // 6. The scissor, set only when it changes.
  const int32_t* r = scissor;
  const int32_t own[4] = {x, y, w, h};
  if (!r) r = own;
  const int32_t sc[4] = {si * r[0], si * r[1], si * r[2], si * r[3]};
  if (bound || memcmp(sc, s_scissor, sizeof sc) != 0) {
    g_gl.Scissor(sc[0], sc[1], sc[2], sc[3]);
    memcpy(s_scissor, sc, sizeof sc);
  }
  // 7-8. What this draw writes, for the next feedback test.
  if (interlock || empty) return 1;
  int32_t* wr = t->written;
  // A box emptied by a barrier is replaced, since joining it would stretch the new one to the
  // corner 0, 0.
  if (wr[0] >= wr[2] || wr[1] >= wr[3]) {
    wr[0] = x0, wr[1] = y0, wr[2] = x1, wr[3] = y1;
  } else {
    if (x0 < wr[0]) wr[0] = x0;
    if (y0 < wr[1]) wr[1] = y0;
    if (x1 > wr[2]) wr[2] = x1;
    if (y1 > wr[3]) wr[3] = y1;
  }
  // While whole_written is set the tiles are not consulted, and the barrier that clears it
  // outdates them, so marking would be wasted.
  if (!t->whole_written) mark_tiles(t, tiles_of(t, x0, y0, x1, y1));
  return 1;
}

void native_targets_release_all(void) {
  NativeTargetSets& g = g_native_targets;
  // The generation moves before the targets go: an item made while they are
  // being released already counts on none of them.
  s_previous_generation.fetch_add(1, std::memory_order_acq_rel);
  // Covers the shared sets; targets held by a work item through gpu_targets are not touched.
  for (auto& t : g.previous) gl_render_target_release(&t);
  for (auto& t : g.snapshot) gl_render_target_release(&t);
  for (auto& t : g.pass_pool) gl_render_target_release(&t);
  for (auto& t : g.history_pool) gl_render_target_release(&t);
  gl_render_target_release(&g.feedback);
}
