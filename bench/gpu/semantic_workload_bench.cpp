// The semantic workload recorder's cost per guest frame: 2,000 keyed draws
// matched by identity with their midpoint output, and 2,000 unkeyed
// textured draws that move a pixel per frame, so every one goes through the
// exact pass and then the fuzzy pass. Each iteration records one frame
// (begin, the records, seal) against the frame before it. Then render
// transactions and native midpoint frames at scale 1 on SDL's offscreen
// driver.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <vector>

#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/gl/workload/semantic_workload.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"

namespace {

constexpr int kDraws = 2000;

GpuSemanticDraw sprite(int i, int shift, bool keyed) {
  GpuSemanticDraw d{};
  d.draw_right = 319;
  d.draw_bottom = 239;
  d.kind = GPU_SEMANTIC_POLYGON;
  d.textured = 1;
  d.texpage = 8;
  d.page_x = 8;
  d.triangle_count = 2;
  const int x = (i % 40) * 8 + shift, y = (i / 40) * 4;
  const int px[4] = {x, x + 8, x, x + 8}, py[4] = {y, y, y + 8, y + 8};
  const int order[2][3] = {{0, 1, 2}, {2, 1, 3}};
  for (int t = 0; t < 2; ++t) {
    d.triangles[t].index = (uint8_t)t;
    d.triangles[t].count = 2;
    for (int k = 0; k < 3; ++k) {
      GpuSemanticVertex& v = d.triangles[t].v[k];
      const int c = order[t][k];
      v.x = px[c] << 16;
      v.y = py[c] << 16;
      // A texel origin of its own per draw: every content chain is short.
      v.u = ((i % 32) * 8 + (c & 1) * 8) << 16;
      v.v = ((i / 32) % 64 * 4 + (c >> 1) * 4) << 16;
      v.r = v.g = v.b = 128;
    }
  }
  if (keyed) {
    d.interpolation_scene = 1;
    d.interpolation_id = 3;
    d.interpolation_index = (uint32_t)i + 1;
    d.interpolation_identity_set = 1;
  }
  return d;
}

void run(benchmark::State& state, bool keyed) {
  std::vector<GpuSemanticDraw> frames[2];
  for (int f = 0; f < 2; ++f)
    for (int i = 0; i < kDraws; ++i) frames[f].push_back(sprite(i, f, keyed));
  gpu_semantic_workload_reset();
  GpuSemanticDraw out;
  int f = 0;
  uint64_t matched = 0;
  for (auto _ : state) {
    gpu_semantic_workload_begin();
    for (const GpuSemanticDraw& d : frames[f]) gpu_semantic_workload_record(&d, &out);
    GpuSemanticWorkloadDiagnostics diag;
    gpu_semantic_workload_diagnostics(&diag);
    matched = diag.matched;
    gpu_semantic_workload_seal();
    f ^= 1;
  }
  state.counters["matched"] = (double)matched;
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

// Transactions at scale 1 on SDL's offscreen driver: begin then rollback,
// and begin then commit (into a 640 x 480 ready frame) then the cancel that
// ends it without a swap.
SDL_Window* open_renderer() {
  static SDL_Window* window = [] {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) return (SDL_Window*)nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* w = SDL_CreateWindow("corvane transaction bench", 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w || !gl_renderer_init_context(w)) return (SDL_Window*)nullptr;
    gr_set_backend(GR_BACKEND_OPENGL);
    gpu_init();
    gl_renderer_restage_vram_after_savestate();
    return w;
  }();
  return window;
}

void BM_TransactionBeginRollback(benchmark::State& state) {
  if (!open_renderer()) return state.SkipWithError("no OpenGL context");
  for (auto _ : state) {
    if (gl_transaction_begin(1, 2, 3) != 0) return state.SkipWithError("begin refused");
    gl_rollback(1, 2);
  }
}

void BM_TransactionBeginCommit(benchmark::State& state) {
  if (!open_renderer()) return state.SkipWithError("no OpenGL context");
  GrPresentRequest q{};
  q.width = 320;
  q.height = 240;
  q.scale = 1;
  q.source_width = 1024;
  q.source_height = 512;
  for (auto _ : state) {
    if (gl_transaction_begin(1, 2, 3) != 0) return state.SkipWithError("begin refused");
    if (gl_commit_validate(1, 2, 3, &q) != 1) return state.SkipWithError("commit refused");
    gl_renderer_cancel_ready_transaction();
    gl_transaction_note_present();
  }
}

// One native midpoint frame of 1,000 keyed draws at scale 1 through the
// table's semantic slots (recording, the phase raster) and the presents of
// the two VBlanks it spans: the scene moves every second VBlank, so each
// iteration is a VBlank with the frame's draws and one without. The first
// argument is the phase count, the second 1 for sprites (the GPU's
// rectangles) instead of textured quads. The counter is the time per
// present on the framework's clock.
void BM_NativeMidpointFrame(benchmark::State& state) {
  if (!open_renderer()) return state.SkipWithError("no OpenGL context");
  const int phases = int(state.range(0));
  const bool sprites = state.range(1) != 0;
  if (gl_renderer_set_native_interpolation_fps(30 * phases) != 1) return state.SkipWithError("rate refused");
  constexpr int kKeyedDraws = 1000;
  std::vector<GpuSemanticDraw> frames[2];
  for (int f = 0; f < 2; ++f)
    for (int i = 0; i < kKeyedDraws; ++i) {
      GpuSemanticDraw d = sprite(i, f * 2, true);
      d.sprite = sprites ? 1 : 0;
      frames[f].push_back(d);
    }
  gl_renderer_native_midpoint_reset();
  auto vblank = [](const std::vector<GpuSemanticDraw>* draws) {
    if (draws)
      for (const GpuSemanticDraw& d : *draws) gl_draw_semantic_immediate(&d);
    gl_renderer_present_native_midpoint(0, 0, 320, 240, 0, 0);
  };
  vblank(&frames[0]);
  vblank(nullptr);
  const uint64_t first = gl_renderer_pres_total(), midpoints = g_glmid.diag.midpoint_presents;
  int f = 1;
  for (auto _ : state) {
    vblank(&frames[f]);
    vblank(nullptr);
    f ^= 1;
  }
  const double presents = double(gl_renderer_pres_total() - first);
  state.counters["presents"] = presents;
  state.counters["midpoints"] = double(g_glmid.diag.midpoint_presents - midpoints);
  // Presents per second inverted: the framework's time per present.
  state.counters["time_per_present"] =
      benchmark::Counter(presents, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  gl_renderer_set_native_interpolation_fps(60);
  gl_renderer_native_midpoint_reset();
}

void BM_SemanticKeyedFrame(benchmark::State& state) { run(state, true); }
void BM_SemanticUnkeyedFrame(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_SemanticKeyedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SemanticUnkeyedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransactionBeginRollback)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransactionBeginCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NativeMidpointFrame)
    ->ArgsProduct({{2, 4}, {0, 1}})
    ->ArgNames({"phases", "sprites"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
