// The launcher window (see launcher_platform.h). Opening sizes the window in
// two placements: first the request scaled down to fit the usable bounds of
// the primary display (never below 820 by 600 where there is room), then,
// once the display scale is known, the request in window units centred in
// the usable bounds of the window's own display. DUD_FORCE_USABLE_BOUNDS
// ("WxH") stands in for both bounds, DUD_FORCE_SCALE (above 1, at most 4)
// for the display scale. SDL's offscreen driver draws into a surface of the
// size a window was created with, whatever size it is given later: there a
// window the second placement resized is made anew at its final size, so
// that what is drawn and read back covers all of it.
#include "launcher/core/window/launcher_platform.h"

#define SDL_MAIN_HANDLED  // declares SDL_SetMainReady without taking over main
#include <SDL3/SDL_main.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/core/boot_timing.h"
#include "launcher/core/window/launcher_platform_fit.h"

namespace {

struct PlatformState {
  int quit_sdl = 1;  // closing the window also shuts SDL down
};

PlatformState s_platform;

bool forced_bounds(int* w, int* h) {
  const char* text = getenv("DUD_FORCE_USABLE_BOUNDS");
  int fw = 0, fh = 0;
  if (!text || sscanf(text, "%dx%d", &fw, &fh) != 2 || fw <= 0 || fh <= 0) return false;
  *w = fw;
  *h = fh;
  return true;
}

float forced_scale() {
  const char* text = getenv("DUD_FORCE_SCALE");
  if (!text || !*text) return 0.0f;
  const float scale = strtof(text, nullptr);
  return scale > 1.0f && scale <= 4.0f ? scale : 0.0f;
}

void shut_down_sdl() {
  if (s_platform.quit_sdl) SDL_Quit();
}

// The window and its current OpenGL context; false (with the window gone)
// when either cannot be made.
bool create_window(LauncherPlatform* p, const char* title, int w, int h) {
  p->window = SDL_CreateWindow(title ? title : "Launcher", w, h,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
  if (!p->window) {
    fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    return false;
  }
  p->gl_context = SDL_GL_CreateContext(p->window);
  if (!p->gl_context) {
    fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
    return false;
  }
  SDL_GL_MakeCurrent(p->window, p->gl_context);
  SDL_GL_SetSwapInterval(1);  // refused by some drivers (Xvfb); the window works without it
  return true;
}

void destroy_window(LauncherPlatform* p) {
  if (p->gl_context) SDL_GL_DestroyContext(p->gl_context);
  if (p->window) SDL_DestroyWindow(p->window);
  p->gl_context = nullptr;
  p->window = nullptr;
}

bool surface_keeps_first_size() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && strcmp(driver, "offscreen") == 0;
}

// The second placement: the request in window units, centred in the usable
// bounds and kept inside them.
void place(LauncherPlatform* p, int width, int height) {
  const float s = p->pointer_scale > 0.0f ? p->pointer_scale : 1.0f;
  const int tw = int(float(width) * s), th = int(float(height) * s);
  SDL_Rect bounds{};
  bool have = forced_bounds(&bounds.w, &bounds.h);
  if (!have) have = SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(p->window), &bounds);
  if (!have) {
    if (s != 1.0f) {
      SDL_SetWindowSize(p->window, tw, th);
      SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      launcher_platform_refresh_metrics(p);
    }
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
  const LauncherPlacement at = launcher_platform_place(bounds.x, bounds.y, bounds.w, bounds.h, top, left, bottom,
                                                       right, s, tw, th);
  SDL_SetWindowSize(p->window, at.w, at.h);
  SDL_SetWindowPosition(p->window, at.x, at.y);
  if (at.maximise) SDL_MaximizeWindow(p->window);
  launcher_platform_refresh_metrics(p);
}

}  // namespace

LauncherSize launcher_platform_fit_first(int width, int height, int bounds_w, int bounds_h) {
  LauncherSize size{width, height};
  const int room_w = bounds_w - 64, room_h = bounds_h - 64;
  if (width <= 0 || height <= 0 || room_w <= 0 || room_h <= 0) return size;
  if (room_w >= width && room_h >= height) return size;
  const double sw = double(room_w) / width, sh = double(room_h) / height;
  const double scale = sw < sh ? sw : sh;
  if (!(scale > 0.0 && scale < 1.0)) return size;
  int w = int(width * scale), h = int(height * scale);
  if (w < 820 && room_w >= 820) w = 820;
  if (w > room_w) w = room_w;
  if (h < 600 && room_h >= 600) h = 600;
  if (h > room_h) h = room_h;
  if (w > 0) size.w = w;
  if (h > 0) size.h = h;
  return size;
}

LauncherPlacement launcher_platform_place(int x, int y, int w, int h, int top, int left, int bottom, int right,
                                          float scale, int target_w, int target_h) {
  const int margin = 2 * int(16.0f * scale);
  const int room_w = w - left - right - margin, room_h = h - top - bottom - margin;
  LauncherPlacement at{0, 0, target_w, target_h, false};
  if (room_w > 0 && room_h > 0 && (target_w > room_w || target_h > room_h)) {
    at.w = target_w < room_w ? target_w : room_w;
    at.h = target_h < room_h ? target_h : room_h;
    at.maximise = true;
  }
  at.x = x + left + (w - left - at.w - right) / 2;
  at.y = y + top + (h - at.h - top - bottom) / 2;
  if (at.x < x + left) at.x = x + left;
  if (at.y < y + top) at.y = y + top;
  return at;
}

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
  if (!p) return 0;
  memset(p, 0, sizeof *p);
  launcher_boot_timing_mark("vui:platform_open:begin");
  SDL_SetMainReady();
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) {
    fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return 0;
  }
  const int version = SDL_GetVersion();
  fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", version / 1000000, version / 1000 % 1000,
          version % 1000, SDL_GetRevision());

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  LauncherSize first{width, height};
  if (width > 0 && height > 0) {
    SDL_Rect bounds{};
    bool have = forced_bounds(&bounds.w, &bounds.h);
    if (!have) have = SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &bounds);
    if (have) first = launcher_platform_fit_first(width, height, bounds.w, bounds.h);
  }

  if (!create_window(p, title, first.w, first.h)) {
    shut_down_sdl();
    return 0;
  }
  launcher_platform_refresh_metrics(p);
  if (width > 0 && height > 0) place(p, width, height);
  int w = 0, h = 0;
  SDL_GetWindowSize(p->window, &w, &h);
  if ((w != first.w || h != first.h) && surface_keeps_first_size()) {
    destroy_window(p);
    if (!create_window(p, title, w, h)) {
      shut_down_sdl();
      return 0;
    }
    launcher_platform_refresh_metrics(p);
  }
  launcher_boot_timing_mark("vui:platform_open:window+gl_ready");
  return 1;
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
  if (!p || !p->window || !path || !*path) return;
  int w = 0, h = 0;
  unsigned char* px = launcher_image_load_rgba(path, &w, &h);
  if (!px) return;
  if (SDL_Surface* icon = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, px, 4 * w)) {
    SDL_SetWindowIcon(p->window, icon);
    SDL_DestroySurface(icon);
  }
  launcher_image_free(px);
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
  if (!p || !p->window) return;
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(p->window, &w, &h);
  SDL_GetWindowSizeInPixels(p->window, &pw, &ph);
  p->pixel_width = pw;
  p->pixel_height = ph;
  const float forced = forced_scale();
  const float scale = forced > 0.0f ? forced : SDL_GetWindowDisplayScale(p->window);
  p->logical_width = w;
  p->logical_height = h;
  p->pointer_scale = 1.0f;
  if (!(scale > 0.0f)) {
    p->ui_scale = 1.0f;
    return;
  }
  p->ui_scale = scale;
  // A system that reports window sizes in logical units already (window
  // and drawable differ) needs no further division.
  if (w > 0 && scale > 1.0f && w == pw) {
    p->logical_width = int(float(w) / scale);
    p->logical_height = int(float(ph) / scale);
    if (p->logical_width > 0) p->pointer_scale = float(w) / float(p->logical_width);
  }
}

void launcher_platform_present(LauncherPlatform* p) {
  if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform* p) {
  if (!p) return;
  destroy_window(p);
  shut_down_sdl();
}

void launcher_platform_set_quit_sdl(int quit) { s_platform.quit_sdl = quit != 0; }
