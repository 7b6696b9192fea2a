// The in-game menu bar's cost on the presenting thread: the mean time of
// one present's menu work with the bar visible and no menu open, for an
// idle present (the previous frame redrawn) and for a built frame, in a
// 1280 x 720 window of SDL's offscreen driver (llvmpipe). Goals: an idle
// present at most 0.25 ms, a built frame at most 1 ms.
#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>

#include "launcher/core/menu/runtime_menu.h"
#include "launcher/core/menu/runtime_menu_state.h"

namespace {

uint64_t g_ms = 1000;
uint64_t ticks() { return g_ms; }
uint64_t nanos() { return g_ms * 1000000; }

using GlFinish = void (*)(void);

// Mean microseconds per present; `step_ms` is how far the menu's clock
// moves between presents (under 16 ms: idle redraws).
double per_present_us(int presents, uint64_t step_ms, GlFinish finish) {
  using clock = std::chrono::steady_clock;
  double total = 0;
  for (int i = 0; i < presents; ++i) {
    g_ms += step_ms;
    const auto t0 = clock::now();
    psx_runtime_menu_pre_swap_target(0);
    total += std::chrono::duration<double, std::micro>(clock::now() - t0).count();
    finish();  // the GPU's share stays out of the main thread's figure
  }
  return total / presents;
}

}  // namespace

int main() {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("menu bench", 1280, 720, SDL_WINDOW_OPENGL);
  SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!gl) {
    std::fprintf(stderr, "no OpenGL 3.3 context: %s\n", SDL_GetError());
    return 1;
  }
  const auto finish = reinterpret_cast<GlFinish>(SDL_GL_GetProcAddress("glFinish"));
  static const RuntimeMenuClock clock = {ticks, nanos};
  runtime_menu_set_clock(&clock);
  psx_runtime_menu_init(window);
  if (!g_runtime_menu.bar_visible || !g_runtime_menu.imgui_context) {
    std::fprintf(stderr, "the menu bar did not come up\n");
    return 1;
  }
  per_present_us(60, 17, finish);  // warm-up: font atlas, shaders
  const int n = 2000;
  const double built = per_present_us(n, 17, finish);
  const double idle = per_present_us(n, 0, finish);
  std::printf("menu bar, 1280x720, %d presents each\n", n);
  std::printf("  idle present (redraw): %8.1f us  (goal <= 250 us)\n", idle);
  std::printf("  built frame:           %8.1f us  (goal <= 1000 us)\n", built);
  psx_runtime_menu_shutdown();
  SDL_GL_DestroyContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
