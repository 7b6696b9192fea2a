// Presentation pass figures on a context of SDL's offscreen driver (Mesa's
// llvmpipe here): one post pass of a 320 x 240 display from the VRAM
// target at internal scale 2 into the window's 1920 x 1080 (and 1280 x 960)
// back buffer with the screen colour table, scanlines and post gamma on,
// finished with glFinish; the same with the colour stages off; the same
// with supersampling (mode 4, factor 4) in the full post program as the
// native presenter links it; the native presenter's edge blur into 1280 x
// 960 in the full program and in the presenter's form of it; then whole
// presents: gl_renderer_present_vram with its swap, and one blend present
// of the interpolation loop (guest 60, output 120, on a clock that never
// sleeps), both into the 1920 x 1080 window. Prints the median and the
// fastest of the runs with the core count and llvmpipe's thread count.
//   bench_gl_present [runs]
#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/raster/gl_shaders.h"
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
// it, with its anti-aliasing uniforms, or (form) with the presenter's form
// of that mode with the colour table alone; mode 0 goes back to the main
// context's own program.
void set_antialiasing(int mode, int factor, bool form = false) {
  static const uint32_t main_program = g_glctx.present_program;
  static const uint32_t full = gl_link_program(kGlPostVertexSource, kGlPostFragmentSource, 0);
  static uint32_t forms[kGlPostAaModes] = {};
  if (form && mode > 0 && mode < kGlPostAaModes && !forms[mode])
    forms[mode] = gl_link_program(kGlPostVertexSource, gl_post_aa_fragment_source(mode, 1), 0);
  const uint32_t p = !mode ? main_program : form && mode < kGlPostAaModes && forms[mode] ? forms[mode] : full;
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

Figure figure_of(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front()};
}

// Whole VRAM presents, each forced past the skip test.
Figure time_vram_presents(int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs + 2; ++i) {
    g_glpresent.forced_presents = 1;
    const Clock::time_point t = Clock::now();
    gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
    g_gl.Finish();
    if (i >= 2) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  return figure_of(ms);
}

// The blend loop's clock: time moves to every wait's target at once, and
// each wait notes when it was reached; two waits of one loop enclose one
// blend present.
uint64_t s_ticks = 1;
std::vector<Clock::time_point> s_waits;
const GlInterpClock kBenchClock = {[] { return s_ticks; }, [] { return uint64_t(1000000); },
                                   [](uint64_t target) {
                                     if (target > s_ticks) s_ticks = target;
                                     g_gl.Finish();
                                     s_waits.push_back(Clock::now());
                                   }};

Figure time_blend_presents(int runs) {
  gl_interp_set_clock(&kBenchClock);
  gl_renderer_set_interpolation(1, 1, 120, 120, 60);
  std::vector<double> ms;
  for (int i = 0; i < runs + 2; ++i) {
    s_waits.clear();
    g_glpresent.forced_presents = 1;
    gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
    // Waits: before each of the two blends and the interval's end.
    if (i >= 2 && s_waits.size() >= 3)
      for (size_t k = 1; k < s_waits.size(); ++k)
        ms.push_back(std::chrono::duration<double, std::milli>(s_waits[k] - s_waits[k - 1]).count());
  }
  gl_renderer_set_interpolation(0, 0, 120, 0, 60);
  gl_interp_set_clock(nullptr);
  if (ms.empty()) ms.push_back(0);
  return figure_of(ms);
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
  // The native presenter's default picture: the edge blur with the colour
  // table, in the full program and in its form.
  gl_renderer_set_scanlines(0, 0.5f);
  gl_renderer_set_post_gamma(1.0f);
  for (bool form : {false, true}) {
    set_antialiasing(kAaEdgeBlur, 4, form);
    const Figure f = time_passes(1280, 960, runs);
    printf("%-48s median %7.2f ms  best %7.2f ms\n",
           form ? "post pass 1280x960, edge blur, its form" : "post pass 1280x960, edge blur, full program",
           f.median_ms, f.best_ms);
  }
  set_antialiasing(0, 4);
  // The colour stages off: the pass then runs a program without them.
  gpu_set_screen_kind(SCREEN_KIND_RAW);
  const Figure plain = time_passes(1920, 1080, runs);
  printf("%-48s median %7.2f ms  best %7.2f ms\n", "post pass 1920x1080, colour stages off", plain.median_ms,
         plain.best_ms);
  gpu_set_screen_kind(SCREEN_KIND_CRT);
  gl_renderer_set_scanlines(1, 0.5f);
  gl_renderer_set_post_gamma(1.2f);
  const Figure vram = time_vram_presents(runs);
  printf("%-48s median %7.2f ms  best %7.2f ms  (goal <= 8 ms)\n", "present_vram S=2 into 1920x1080 with swap",
         vram.median_ms, vram.best_ms);
  const Figure blend = time_blend_presents(runs);
  printf("%-48s median %7.2f ms  best %7.2f ms  (goal <= 6 ms)\n", "blend present 1920x1080 with swap",
         blend.median_ms, blend.best_ms);
  gl_renderer_shutdown();
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return 0;
}
