// Presentation pass figures on a context of SDL's offscreen driver (Mesa's
// llvmpipe here): one post pass of a 320 x 240 display from the VRAM
// target at internal scale 2 into the window's 1920 x 1080 (and 1280 x 960)
// back buffer with the screen colour table, scanlines and post gamma on,
// finished with glFinish; and the same with supersampling (mode 4, factor
// 4) in the full post program as the native presenter links it. Prints the median and the fastest of
// the runs with the core count and llvmpipe's thread count.
//   bench_gl_present [runs]
#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "render/gl/gl_coherence.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_loader.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_post.h"
#include "render/gl/gl_shaders.h"
#include "render/gl/gl_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/screen_lut.h"

namespace {

using Clock = std::chrono::steady_clock;

SDL_Window* open_renderer(int w, int h) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_Window* window = SDL_CreateWindow("corvane present bench", w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window || !gl_renderer_init_context(window)) return nullptr;
  gr_set_backend(GR_BACKEND_OPENGL);
  gpu_init();
  gr_set_scale(2);
  gl_raster_rebuild();
  gl_renderer_restage_vram_after_savestate();
  return window;
}

// A display picture with colour everywhere, so the table does work.
void draw_display() {
  gr_set_draw_area(0, 0, 319, 239);
  for (int i = 0; i < 24; ++i)
    gr_draw_gouraud_triangle_rgb888(0, i * 10, 0xFF2010 + i * 9, 319, i * 10, 0x10FF40, 160, i * 10 + 40, 0x2040FF);
  gl_renderer_flush_cpu_uploads();
}

// The passes draw with the full post program as the native presenter links
// it, with its anti-aliasing uniforms; mode 0 goes back to the main
// context's own program.
void set_antialiasing(int mode, int factor) {
  static const uint32_t main_program = g_glctx.present_program;
  static const uint32_t full = gl_link_program(kGlPostVertexSource, kGlPostFragmentSource, 0);
  const uint32_t p = mode ? full : main_program;
  g_glctx.present_program = p;
  g_glctx.present_u = gl_post_uniforms(p);
  if (!mode) return;
  g_gl.UseProgram(p);
  g_gl.Uniform1i(g_glctx.present_u.screenlut, 1);
  g_gl.Uniform1i(g_gl.GetUniformLocation(p, "u_aa_mode"), mode);
  g_gl.Uniform1i(g_gl.GetUniformLocation(p, "u_aa_factor"), factor);
  g_gl.UseProgram(0);
}

struct Figure {
  double median_ms, best_ms;
};

// Passes into the picture rectangle of an out_w x out_h back buffer.
Figure time_passes(int out_w, int out_h, int runs) {
  int x, y, w, h;
  gl_fit_display_aspect(out_w, out_h, &x, &y, &w, &h);
  std::vector<double> ms;
  for (int i = 0; i < runs + 2; ++i) {
    const Clock::time_point t = Clock::now();
    gl_draw_post_pass(0, int(g_glraster.vram_texture), 1024, 512, 0, 0, 320, 240, 1, x, y, w, h, 1, 1);
    g_gl.Finish();
    if (i >= 2) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front()};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
  const char* threads = getenv("LP_NUM_THREADS");
  printf("cores %u, llvmpipe threads %s, %d runs\n", std::thread::hardware_concurrency(), threads ? threads : "default",
         runs);
  SDL_Window* window = open_renderer(1920, 1080);
  if (!window) {
    fprintf(stderr, "bench_gl_present: no OpenGL context (%s)\n", SDL_GetError());
    return 1;
  }
  draw_display();
  gpu_set_screen_kind(SCREEN_KIND_CRT);
  gl_renderer_set_scanlines(1, 0.5f);
  gl_renderer_set_post_gamma(1.2f);
  const struct {
    const char* name;
    int w, h, mode, factor;
  } cases[] = {
      {"post pass 1920x1080 (table, scanlines, gamma)", 1920, 1080, 0, 4},
      {"post pass 1280x960 (table, scanlines, gamma)", 1280, 960, 0, 4},
      {"post pass 1920x1080, supersampling mode 4 x4", 1920, 1080, 4, 4},
  };
  for (const auto& c : cases) {
    set_antialiasing(c.mode, c.factor);
    const Figure f = time_passes(c.w, c.h, runs);
    printf("%-48s median %7.2f ms  best %7.2f ms%s\n", c.name, f.median_ms, f.best_ms,
           c.mode == 0 && c.w == 1920 ? "  (goal <= 6 ms)" : "");
  }
  set_antialiasing(0, 4);
  gl_renderer_shutdown();
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return 0;
}
