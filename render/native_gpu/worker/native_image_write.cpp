/*
 * Writes a block of 32-bit pixels into a render target by upload or blit instead of a draw, with
 * the alpha the program's copy would give. native_image_write_is_plain picks the operations that
 * qualify, and native_image_write_plain relies on that answer without testing again. The scratch
 * buffer and read framebuffer persist between calls until native_image_write_release, which needs
 * the framebuffer's own context current.
 */
#include "render/native_gpu/worker/native_image_write.h"

#include <stdlib.h>

#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/worker/native_programs.h"
#include "render/native_gpu/worker/native_render_target.h"
#include "render/native_gpu/worker/native_targets.h"

namespace {

uint32_t* s_scratch = nullptr;
size_t s_scratch_pixels = 0;
uint32_t s_read_framebuffer = 0;
bool s_allow = true;

uint32_t* scratch(size_t pixels) {
  if (pixels <= s_scratch_pixels) return s_scratch;
  // A failed realloc leaves the old block and its size valid for smaller writes.
  auto* grown = static_cast<uint32_t*>(realloc(s_scratch, pixels * 4));
  if (!grown) return nullptr;
  s_scratch = grown;
  s_scratch_pixels = pixels;
  return s_scratch;
}

// The program's copy keeps the colour bytes and turns an alpha above one
// half (the mask bit) into 2/3, any other into 0.
void copy_rows(const uint8_t* from, uint32_t stride_pixels, uint32_t w, uint32_t h, uint32_t* to) {
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(from) + size_t(y) * stride_pixels;
    for (uint32_t x = 0; x < w; ++x) {
      // Alpha is the top byte: 0x80112233 becomes 0xAA112233, while 0x7F112233 becomes 0x00112233.
      const uint32_t p = row[x];
      *to++ = (p & 0x00FFFFFFu) | ((p >> 24) > 127 ? 0xAA000000u : 0u);
    }
  }
}

}  // namespace

bool native_image_write_is_plain(const NativeWorkItem* item, const NativeWorkOp* op, const NativeRenderTarget* target) {
  if (!s_allow || op->kind != NATIVE_OP_WRITE_IMAGE || (op->copy_flags & 3) || target->depth) return false;
  const uint32_t s = item->scale ? item->scale : 1;
  // The size must divide by the scale: a width of 641 at scale 2 would count as 320 pixels and
  // lose the last column.
  if (target->width % s || target->height % s) return false;
  if (op->target == 0) return true;
  const bool depth_view = item->depth_view == 1 || item->depth_view == 3;
  return !item->wireframe && !depth_view;
}

int native_image_write_plain(NativeWorkItem* item, const NativeWorkOp* op, NativeRenderTarget* target,
                             NativeRenderTarget** bound_target) {
  const int64_t s = item->scale ? item->scale : 1;
  // Binding comes before clipping, so a write wholly outside the target still binds it and counts
  // as a draw.
  if (!native_target_bind_for_draw(item, target, uint32_t(s), op->x, op->y, op->w, op->h, 0, bound_target, 0, nullptr))
    return 0;
  ++item->op_draws;
  // The rectangle the draw would cover, in unscaled pixels of the target.
  const int64_t W = target->width / s, H = target->height / s;
  const int64_t x0 = op->x < 0 ? 0 : op->x, y0 = op->y < 0 ? 0 : op->y;
  const int64_t x1 = op->x + int64_t(op->w) < W ? op->x + int64_t(op->w) : W;
  const int64_t y1 = op->y + int64_t(op->h) < H ? op->y + int64_t(op->h) : H;
  // Nothing left after clipping is success, not failure.
  if (x0 >= x1 || y0 >= y1) return 1;
  const uint32_t w = uint32_t(x1 - x0), h = uint32_t(y1 - y0);
  uint32_t* pixels = scratch(size_t(w) * h);
  if (!pixels) return 0;
  // Skips the clipped rows and columns: x -8, y -2 and w 32 start (2 * 32 + 8) * 4 = 288 bytes in.
  // The row stride stays the unclipped op->w.
  const uint8_t* from = item->bytes + op->byte_offset + ((y0 - op->y) * int64_t(op->w) + (x0 - op->x)) * 4;
  copy_rows(from, uint32_t(op->w), w, h, pixels);
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (s == 1) {
    g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_SOURCE_IMAGE);
    g_gl.BindTexture(GL_TEXTURE_2D, target->color);
    g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, GLint(x0), GLint(y0), GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE,
                       pixels);
    return 1;
  }
  // Higher scales: the pixels once into the operation texture, then each
  // texel blown up to s x s target pixels.
  const uint32_t source = g_native_program.operation_texture;
  g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_SOURCE_IMAGE);
  g_gl.BindTexture(GL_TEXTURE_2D, source);
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  if (!s_read_framebuffer) g_gl.GenFramebuffers(1, &s_read_framebuffer);
  if (!s_read_framebuffer) return 0;
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_read_framebuffer);
  g_gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
  g_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  // Image stores draw with colour writes off; a blit needs them on.
  if (g_native_program.interlock) g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // At scale 2, columns 10 to 14 fill target columns 20 to 28. Nearest filtering keeps each alpha
  // at exactly 0 or 0xAA, where blending would make values between.
  g_gl.BlitFramebuffer(0, 0, GLint(w), GLint(h), GLint(s * x0), GLint(s * y0), GLint(s * x1), GLint(s * y1),
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (g_native_program.interlock) g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  // Left on s_read_framebuffer, later framebuffer reads would see the source pixels instead of the
  // target.
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer);
  return 1;
}

// Returns the previous setting so that a caller can restore it.
bool native_image_write_allow_plain(bool allow) {
  const bool was = s_allow;
  s_allow = allow;
  return was;
}

void native_image_write_release(void) {
  if (s_read_framebuffer && g_gl.DeleteFramebuffers) g_gl.DeleteFramebuffers(1, &s_read_framebuffer);
  // Zeroed state lets a later write create both again on demand.
  s_read_framebuffer = 0;
  free(s_scratch);
  s_scratch = nullptr;
  s_scratch_pixels = 0;
}
