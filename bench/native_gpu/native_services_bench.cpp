// The native GPU services: the history-surface draws of a synthetic frame
// (2,000 textured quads over a 424 x 240 full-width target) on the caller's
// thread and through the reference pool at 1, 2 and 4 threads; and, on a
// real context (SDL's offscreen driver on llvmpipe), one empty worker step,
// one fence poll, and a present plus swap of a resident 640 x 480 endpoint.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include "bench/native_gpu/bench_gl_window.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/native_gpu/raster/native_reference_pool.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_present.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_gl.h"
#include "render/native_gpu/worker/native_gpu_worker.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"

namespace {

// Measures drawing by the reference renderer without a GL context, and the worker, fence and
// present calls with one. The drawing benchmark sets up the reference pool for a given thread
// count, queues a frame, drains the pool and puts the settings back. The other three share one
// Services object that is built on first use, and they skip with an error if it did not come up.
// The present benchmark first turns a texture into a resident endpoint and then presents that same
// endpoint in every iteration.
constexpr uint16_t kWide = 424, kMargin = 52, kColumn = 320, kRows = 240;

RenderVertex corner(int32_t x, int32_t y, int32_t u, int32_t v) {
  RenderVertex c{};
  c.x = x << 16, c.y = y << 16, c.u = u << 16, c.v = v << 16;
  c.r = c.g = c.b = 0x80;
  return c;
}

// Makes an axis-aligned square that maps one texel to one pixel. The page is written twice, in
// page_x and in the low bits of texture_page, and the two must agree: page 5 gives 256 + 5 = 261.
SourceCommitDraw textured_quad(int32_t x, int32_t y, int32_t size, uint32_t page) {
  SourceCommitDraw d{};
  RenderMaterial& m = d.primitive.material;
  m.area_right = 1023, m.area_bottom = kRows - 1;
  m.textured = 1, m.color_depth = 2, m.page_x = uint16_t(page);
  m.texture_page = uint16_t(2u << 7 | page);
  d.primitive.triangle_count = 2;
  const RenderVertex a = corner(x, y, 0, 0), b = corner(x + size, y, size, 0), c = corner(x, y + size, 0, size),
                     e = corner(x + size, y + size, size, size);
  d.primitive.triangles[0] = {0, 1, {a, b, c}};
  d.primitive.triangles[1] = {1, 1, {c, b, e}};
  return d;
}

// Threads 0: drawn on the caller's thread; else through a pool sized for
// that many threads.
void BM_HistorySurfaceFrame(benchmark::State& state) {
  const int threads = int(state.range(0));
  // The pool is stopped before its core count changes, so that no threads from an earlier setting
  // are still running.
  native_reference_pool_stop();
  // The pool is sized from a core count and not a thread count: 4 cores stand for one thread, 8
  // for two and 15 for four. With 0 threads the value is also 4, but the pool is not forced on.
  native_reference_pool_set_cores(threads == 4 ? 15 : threads == 2 ? 8 : 4);
  native_reference_pool_force(threads > 0);
  std::vector<uint16_t> vram(1024 * 512);
  for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 2654435761u >> 17) & 0x7FFF;
  std::vector<uint32_t> vram32(1024 * 512), surface(size_t(kWide) * kRows);
  NativeReferenceTarget vt;
  native_reference_target_init(&vt, vram32.data(), nullptr, nullptr, 1024, 512);
  std::vector<SourceCommitDraw> frame;
  uint32_t seed = 99;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // x is at most 279 and y at most 199, so a 40-pixel quad stays within the 320 x 240 column.
    // The page comes from four other bits of the seed.
    frame.push_back(textured_quad(int32_t(seed >> 8) % 280, int32_t(seed >> 20) % 200, 40, (seed >> 4) & 15));
  }
  // The view covers columns 0 to 320, while the surface behind it is 424 wide with a margin of 52
  // on each side: 52 + 320 + 52 = 424.
  const NativeSurfaceView view{0, kColumn, 0, kRows, surface.data(), nullptr};
  for (auto _ : state) {
    NativeReferenceRenderer r;
    native_reference_init(&r, nullptr, &vt, vram.data());
    NativeReferenceCounters counters{};
    // Set after the init call, so that the init cannot overwrite the pointer.
    r.counters = &counters;
    for (uint32_t i = 0; i < frame.size(); ++i)
      native_reference_render_surface(&r, kWide, kMargin, view, frame[i], i, 0, 0);
    // Waits for the queued draws. Without it the time would leave out unfinished work, and pool
    // threads could still use r and counters after they go out of scope.
    native_reference_pool_drain(&r);
    benchmark::DoNotOptimize(surface.data());
  }
  native_reference_pool_stop();
  native_reference_pool_force(0);
  native_reference_pool_set_cores(0);
  state.counters["quads/s"] = benchmark::Counter(2000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time is used because the calling thread's CPU time would miss the work done on the pool's
// threads.
BENCHMARK(BM_HistorySurfaceFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The services on an offscreen window of 640 x 480.
struct Services {
  SDL_Window* window = nullptr;
  GlNativeCompileServices compile{};
  GlNativePresentServices present{};
  bool up = false;
  Services() {
    // An interval of 0 keeps a swap from waiting for a display refresh, which would otherwise
    // dominate the present figure.
    gl_renderer_set_swap_interval(0);
    window = bench_gl_window(640, 480);
    // Leaves up false, which the benchmarks test before they make any GL call.
    if (!window) return;
    gr_set_backend(GR_BACKEND_OPENGL);
    gpu_init();
    up = gl_renderer_native_init_services(&compile, &present) == 1;
  }
};

Services& services() {
  // Built once, on the first call, so a run limited to the drawing benchmark never opens a window.
  static Services s;
  return s;
}

void BM_WorkerEmptyStep(benchmark::State& state) {
  if (!services().up) return state.SkipWithError("no services");
  // The loop steps the worker by hand on this thread, so the worker's own thread must not be
  // stepping at the same time.
  gl_renderer_native_stop_gpu_worker();
  for (auto _ : state) benchmark::DoNotOptimize(native_gpu_worker_step());
}
BENCHMARK(BM_WorkerEmptyStep);

void BM_FencePoll(benchmark::State& state) {
  if (!services().up) return state.SkipWithError("no services");
  void* fence = g_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // After Finish the fence is already signalled, so each poll with timeout 0 measures the query
  // itself and no waiting.
  g_gl.Finish();
  for (auto _ : state) benchmark::DoNotOptimize(native_gl_wait_fence(fence, 0));
  g_gl.DeleteSync(static_cast<GLsync>(fence));
}
BENCHMARK(BM_FencePoll);

void BM_PresentSwapResident640(benchmark::State& state) {
  Services& s = services();
  if (!s.up) return state.SkipWithError("no services");
  std::vector<uint32_t> pixels(640 * 480, 0xFF336699u);
  const uint32_t color = gl_texture_name();
  g_gl.BindTexture(GL_TEXTURE_2D, color);
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 640, 480, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  g_gl.Finish();
  NativeEndpointRetained r{};
  // The endpoint and the compile result below carry the same services generation, so they belong
  // to the same start of the services.
  r.services_generation = s.present.generation;
  r.display.width = r.display.target_w = 640, r.display.height = r.display.target_h = 480;
  r.display.format = 1, r.display.aspect_w = 4, r.display.aspect_h = 3;
  // The endpoint is filled with the services' mutex held, since it belongs to their shared state.
  SDL_LockMutex(g_nsv.mutex);
  GlNativeCompileResult c{};
  uint32_t old_color = color, old_mask = 0;
  c.endpoint = native_endpoint_fill_resident(r, 0, &old_color, &old_mask, 0);
  SDL_UnlockMutex(g_nsv.mutex);
  // The call gets the addresses of both names and may change them. Whatever is left in them
  // afterwards is deleted here, and 0 means there is nothing to delete.
  if (old_color) g_gl.DeleteTextures(1, &old_color);
  if (old_mask) g_gl.DeleteTextures(1, &old_mask);
  c.width = 640, c.height = 480, c.format = 1, c.backend_generation = s.present.generation;
  for (auto _ : state) {
    GlNativeHandle done = 0;
    if (!gl_renderer_native_present(&c, 1, 1, &done)) return state.SkipWithError("present refused");
    gl_renderer_native_swap();
    // Each present returns a handle of its own, released in the same iteration so that handles do
    // not pile up over the run.
    gl_renderer_native_release_compiled(done);
  }
}
BENCHMARK(BM_PresentSwapResident640)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
