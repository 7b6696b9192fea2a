// OpenGL rasteriser figures on a context of SDL's offscreen driver (Mesa's
// llvmpipe here), printed with the core count and llvmpipe's thread count:
// - the CPU cost of submitting one textured triangle (batching only: the
//   flushes fall outside the timed part), opaque and semi-transparent;
// - a synthetic frame of 2,000 textured semi-transparent triangles of about
//   800 pixels each, finished with glFinish, at scales 1 and 2, with its
//   flush count, and the same frame in a one-pixel drawing area (its CPU
//   share: no fragment work);
// - gl_renderer_sync_cpu of a fully GL-ahead 320 x 240 display;
// - the demo through the guest harness, guest seconds per wall second, on
//   the OpenGL backend beside the software rasteriser (each in a child
//   process: the harness runs one machine per process).
//   bench_gl_raster [--no-demo | --demo software|opengl]
#include <SDL3/SDL.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "guest_harness.h"
#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/gl_state.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"

extern "C" char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

SDL_Window* s_window = nullptr;

bool open_renderer() {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) return false;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  s_window = SDL_CreateWindow("corvane gl bench", 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  return s_window && gl_renderer_init_context(s_window);
}

void close_renderer() {
  gl_renderer_shutdown();
  if (s_window) SDL_DestroyWindow(s_window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void use_scale(int scale) {
  gr_set_scale(scale);
  gl_raster_rebuild();
  gpu_init();
  gl_renderer_restage_vram_after_savestate();
}

// A 64 x 64 15-bit texture at (512, 256) whose texels all carry STP.
constexpr uint16_t kPage = 8 | 1 << 4 | 2 << 7;
void texture() {
  std::vector<uint16_t> t(64 * 64);
  for (size_t i = 0; i < t.size(); ++i) t[i] = uint16_t(0x8000 | ((i * 0x0421 + 7) & 0x7FFF) | 1);
  gr_vram_transfer_in(512, 256, 64, 64, t.data());
}

// ns per triangle of runs of small triangles that do not overlap (2,700
// opaque ones fill a batch; semi-transparent ones are tested against at
// most 256); the flush that follows each run is not timed, nor the first
// run, which compiles the shaders and uploads the texture.
double submission_ns(bool semi, int runs) {
  gr_set_semi_transparency(semi ? 1 : 0, 1);
  double ns = 0;
  const int per_run = semi ? 250 : 2700;
  for (int r = -1; r < runs; ++r) {
    if (r == 0) ns = 0;
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < per_run; ++i) {
      const int x = (i % 60) * 5, y = (i / 60) * 5;
      gr_draw_textured_triangle(x, y, 0, 0, x + 4, y, 4, 0, x, y + 4, 0, 4, 0, 0, kPage);
    }
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    gl_flush_batches();
    g_gl.Finish();
  }
  gr_set_semi_transparency(0, 0);
  return ns / (double(runs) * per_run);
}

// One synthetic frame: 2,000 semi-transparent textured triangles of 800
// pixels (legs of 40) spread over a 320 x 240 display. Without fragments
// the drawing area is one pixel: the same triangles, batches and draw calls
// reach GL, which sets them up and shades nothing, so what is left is the
// CPU's share (ours and the driver's per-draw work).
double synthetic_frame_ms(bool fragments = true) {
  uint32_t seed = 12345;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(range));
  };
  gr_set_semi_transparency(1, 0);
  const GlRendererState& r = g_glr;
  const int area[4] = {r.area_left, r.area_top, r.area_right, r.area_bottom};
  if (!fragments) gr_set_draw_area(0, 0, 0, 0);
  const int leg = 40;
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < 2000; ++i) {
    const int x = next(280), y = next(200);
    gr_draw_textured_triangle(x, y, 0, 0, x + leg, y, leg, 0, x, y + leg, 0, leg, 0, 0, uint16_t(kPage | (i & 3) << 5));
  }
  gl_flush_batches();
  g_gl.Finish();
  const double ms = ms_since(t0);
  gr_set_draw_area(area[0], area[1], area[2], area[3]);
  gr_set_semi_transparency(0, 0);
  return ms;
}

double sync_ms() {
  gr_draw_flat_rect(0, 0, 320, 240, 0x3DEF);
  gl_flush_batches();
  g_gl.Finish();
  const Clock::time_point t0 = Clock::now();
  gl_renderer_sync_cpu();
  return ms_since(t0);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ---- The demo ----------------------------------------------------------------

int s_vblanks = 0;
std::vector<int16_t> s_audio(2 * 735);

void on_vblank() {
  ++s_vblanks;
  spu_render(s_audio.data(), 735);
  sio_set_pad_state((s_vblanks / 90) % 2 ? 0xFFDF : 0xFFFF);
  if (s_vblanks >= 600) psx_request_stop();
}

bool s_opengl = false;
Clock::time_point s_start;

// Once the GPU exists: GL staged from the CPU copy; the clock starts with
// the guest.
void start_demo() {
  if (s_opengl) gl_renderer_restage_vram_after_savestate();
  s_start = Clock::now();
}

int run_demo(bool opengl) {
  if (opengl) {
    if (!open_renderer()) {
      fprintf(stderr, "bench_gl_raster: no OpenGL context\n");
      return 1;
    }
    gr_set_backend(GR_BACKEND_OPENGL);
  }
  PsxCpuContext ctx;
  std::string error;
  const std::filesystem::path cards =
      std::filesystem::temp_directory_path() / ("corvane_bench_gl_cards." + std::to_string(getpid()));
  std::filesystem::remove_all(cards);
  std::filesystem::create_directories(cards);
  s_opengl = opengl;
  if (!guest::run_disc(ctx, TESTROM_ROM, "TESTROM", DEMO_CUE, cards.c_str(), on_vblank, start_demo, error)) {
    fprintf(stderr, "bench_gl_raster: %s\n", error.c_str());
    return 1;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - s_start).count();
  std::filesystem::remove_all(cards);
  if (opengl) close_renderer();
  printf("%.2f\n", double(psx_get_cycle_count()) / 33868800.0 / wall);
  return 0;
}

// Runs this program with --demo road and returns the figure it printed.
double demo_figure(const char* self, const char* road) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char* args[] = {const_cast<char*>(self), const_cast<char*>("--demo"), const_cast<char*>(road), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  if (spawned != 0) return 0;
  waitpid(pid, nullptr, 0);
  // The figure is the last line; the renderer's own lines come first.
  const size_t line = out.find_last_of('\n', out.size() > 1 ? out.size() - 2 : 0);
  return atof(out.c_str() + (line == std::string::npos ? 0 : line + 1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--demo") == 0) return run_demo(strcmp(argv[2], "opengl") == 0);
  const char* lp = getenv("LP_NUM_THREADS");
  const unsigned cores = std::thread::hardware_concurrency();
  printf("cores: %u, llvmpipe threads: %s\n", cores, lp ? lp : "default (one per core)");
  fflush(stdout);
  if (!open_renderer()) {
    fprintf(stderr, "bench_gl_raster: no OpenGL context\n");
    return 1;
  }
  gr_set_backend(GR_BACKEND_OPENGL);
  use_scale(1);
  texture();
  printf("submission: %.3f us per opaque textured triangle, %.3f us per semi-transparent one (goal <= 0.5)\n",
         submission_ns(false, 40) / 1000.0, submission_ns(true, 40) / 1000.0);
  for (int scale : {1, 2}) {
    use_scale(scale);
    texture();
    synthetic_frame_ms();  // shaders compiled outside the figure
    std::vector<double> frames, bare;
    const uint64_t flushes = g_glbatch.diag.flushes;
    for (int i = 0; i < 9; ++i) frames.push_back(synthetic_frame_ms());
    printf("synthetic frame at %dx: %.2f ms median of 9 (goal <= %s ms), %.0f textured flushes a frame\n", scale,
           median(frames), scale == 1 ? "8" : "16.7", double(g_glbatch.diag.flushes - flushes) / 9.0);
    for (int i = 0; i < 9; ++i) bare.push_back(synthetic_frame_ms(false));
    printf("  the same frame in a one-pixel drawing area (no fragment work): %.2f ms median of 9\n", median(bare));
  }
  use_scale(1);
  sync_ms();
  std::vector<double> syncs;
  for (int i = 0; i < 21; ++i) syncs.push_back(sync_ms());
  printf("sync of a GL-ahead 320 x 240 display at 1x: %.3f ms median of 21 (goal <= 1)\n", median(syncs));
  close_renderer();
  gr_set_backend(GR_BACKEND_SOFTWARE);
  if (argc > 1 && strcmp(argv[1], "--no-demo") == 0) return 0;
  fflush(stdout);
  const double software = demo_figure("/proc/self/exe", "software"), opengl = demo_figure("/proc/self/exe", "opengl");
  printf("demo through the harness, 600 VBlanks: %.2f guest seconds per wall second on OpenGL at 1x (goal >= 4), "
         "%.2f on the software rasteriser\n",
         opengl, software);
  return 0;
}
