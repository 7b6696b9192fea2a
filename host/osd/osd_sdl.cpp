// Compositing the on-screen display with an SDL 2D renderer: the text image
// at the top left, the volume bar at the right edge, centred vertically, and
// the rewind strip sliding in at the bottom. Everything is scaled with the
// canvas: an integer factor of its height over 480 lines, at most 8; the
// text is wrapped to the canvas's width inside the margins.
#include <SDL3/SDL.h>

#include "host/osd/osd.h"
#include "state/rewind/rewind.h"

// Rewind lives with the savestates; a program without them has no strip.
extern "C" {
int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) __attribute__((weak));
double psx_rewind_slide(void) __attribute__((weak));
}

namespace {

HostOsdTextureCache g_text_cache, g_volume_cache, g_strip_cache;

void drop(HostOsdTextureCache* cache) {
  if (cache->texture) SDL_DestroyTexture(cache->texture);
  *cache = HostOsdTextureCache{};
}

// The logical presentation size when the renderer has one, else its output
// size (640 x 480 where a side is not positive).
void canvas_size(SDL_Renderer* renderer, int* w, int* h) {
  int lw = 0, lh = 0;
  SDL_RendererLogicalPresentation mode;
  if (SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode) && lw > 0 && lh > 0) {
    *w = lw;
    *h = lh;
    return;
  }
  lw = lh = 0;
  SDL_GetRenderOutputSize(renderer, &lw, &lh);
  *w = lw > 0 ? lw : 640;
  *h = lh > 0 ? lh : 480;
}

}  // namespace

void host_osd_blit_image(SDL_Renderer* renderer, HostOsdTextureCache* cache, const uint32_t* image, int32_t width,
                         int32_t height, int32_t x, int32_t y, int32_t draw_width, int32_t draw_height) {
  if (!renderer || !cache || !image || width <= 0 || height <= 0) return;
  if (!cache->texture || cache->width != width || cache->height != height || cache->renderer != renderer) {
    drop(cache);
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!t) return;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST);  // whole-number scales: crisp glyphs
    *cache = HostOsdTextureCache{t, renderer, width, height};
  }
  void* dst = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(cache->texture, nullptr, &dst, &pitch)) {
    for (int32_t row = 0; row < height; ++row)
      SDL_memcpy(static_cast<uint8_t*>(dst) + size_t(row) * size_t(pitch), image + size_t(row) * size_t(width),
                 size_t(width) * 4);
    SDL_UnlockTexture(cache->texture);
  }
  SDL_FRect rect = {float(x), float(y), float(draw_width > 0 ? draw_width : width),
                    float(draw_height > 0 ? draw_height : height)};
  SDL_RenderTexture(renderer, cache->texture, nullptr, &rect);
}

void host_osd_draw_sdl(SDL_Renderer* renderer) {
  if (!renderer) return;
  int W = 0, H = 0;
  canvas_size(renderer, &W, &H);
  int s = 1, m = 8;
  if (H >= 480) {
    s = H / 480 < 8 ? H / 480 : 8;
    m = 8 * s;
  }
  const uint32_t* px = nullptr;
  int32_t w = 0, h = 0;
  if (host_osd_image_fit((W - 2 * m) / s, &px, &w, &h))
    host_osd_blit_image(renderer, &g_text_cache, px, w, h, m, m, s * w, s * h);
  if (host_osd_volume_image(&px, &w, &h)) {
    int x = s * w + m < W ? W - s * w - m : m;
    int y = s * h < H ? (H - s * h) / 2 : m;
    host_osd_blit_image(renderer, &g_volume_cache, px, w, h, x, y, s * w, s * h);
  }
  host_osd_present_done();
  if (&psx_rewind_overlay_image && psx_rewind_overlay_image(&px, &w, &h) && px && w > 0 && h > 0) {
    canvas_size(renderer, &W, &H);
    int g = h * H >= 3840 ? h * H / 480 : h;
    int y = H - int(double(g) * psx_rewind_slide() + 0.5);
    host_osd_blit_image(renderer, &g_strip_cache, px, w, h, 0, y, W, g);
  }
}

void host_osd_release_textures(void) {
  drop(&g_text_cache);
  drop(&g_volume_cache);
  drop(&g_strip_cache);
}
