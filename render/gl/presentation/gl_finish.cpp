// The end of every present (see gl_present.h): the on-screen message, the
// volume bar and the rewind strip over the picture, a requested screenshot
// of the back buffer, and the swap under the presentation rule.
#include <SDL3/SDL.h>

#include <stdio.h>
#include <stdlib.h>

#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_present.h"
#include "runtime/core/util/png_rgb.h"

namespace {

// The overlays at a scale that follows the window's height (1 below 480
// lines, else height / 480 up to 8), each with a margin of 8 scaled pixels;
// the message wrapped to the window's width inside the margins.
void draw_overlays(int W, int H) {
  const GlPresentHostHooks& hooks = gl_present_host_hooks();
  const int c = H < 480 ? 1 : (H / 480 < 8 ? H / 480 : 8);
  const int d = 8 * c;
  const uint32_t* px = nullptr;
  int32_t w = 0, h = 0;
  if (hooks.osd_image && hooks.osd_image((W - 2 * d) / c, &px, &w, &h) && px && w > 0 && h > 0)
    gl_draw_overlay_image(px, w, h, c * w, c * h, d, d, W, H);
  if (hooks.osd_volume_image && hooks.osd_volume_image(&px, &w, &h) && px && w > 0 && h > 0) {
    const int sw = c * w, sh = c * h;
    const int x = d + sw < W ? W - sw - d : d;
    const int y = sh < H ? (H - sh) / 2 : d;
    gl_draw_overlay_image(px, w, h, sw, sh, x, y, W, H);
  }
  if (hooks.rewind_image && hooks.rewind_image(&px, &w, &h) && px && w > 0 && h > 0) {
    const int sh = int64_t(H) * h >= 3840 ? int(int64_t(h) * H / 480) : h;
    double slide = hooks.rewind_slide ? hooks.rewind_slide() : 1.0;
    slide = slide < 0 ? 0 : slide > 1 ? 1 : slide;
    const int top = H - int(double(sh) * slide + 0.5);
    gl_draw_overlay_image(px, w, h, W, sh, 0, top, W, H);
  }
}

// The back buffer as a top-down RGB PNG; 1 when the whole file was written.
int write_screenshot(const char* path, int W, int H) {
  if (W <= 0 || H <= 0) return 0;
  const size_t row = size_t(W) * 3;
  uint8_t* pixels = static_cast<uint8_t*>(malloc(row * size_t(H) * 2));
  if (!pixels) return 0;
  uint8_t* flipped = pixels + row * size_t(H);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  g_gl.ReadBuffer(GL_BACK);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  g_gl.ReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  for (int y = 0; y < H; ++y) memcpy(flipped + row * size_t(y), pixels + row * size_t(H - 1 - y), row);
  int ok = 0;
  if (FILE* f = fopen(path, "wb")) {
    ok = psx_png_write_rgb(f, flipped, uint32_t(W), uint32_t(H));
    if (fclose(f) != 0) ok = 0;
  }
  free(pixels);
  return ok;
}

}  // namespace

int gl_finish_present(void) {
  int W = 0, H = 0;
  gl_window_size(&W, &H);
  if (g_glctx.present_program && g_glctx.context && W > 0 && H > 0) draw_overlays(W, H);
  const GlPresentHostHooks& hooks = gl_present_host_hooks();
  if (hooks.osd_present_done) hooks.osd_present_done();
  // The host hands over paths of at most 511 bytes.
  char path[513];
  if (hooks.shot_take && hooks.shot_take(path, int32_t(sizeof path))) {
    const int ok = write_screenshot(path, W, H);
    if (hooks.shot_done) hooks.shot_done(ok);
  }
  return gl_swap_window_owned(0);
}
