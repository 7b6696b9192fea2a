// The compile entry's own cost for a native-work commit: the thread CPU time
// of gl_renderer_native_compile_source on a commit that ends no frame, less
// its copy-in (measured on a probe copy) and its native work compile (from
// the timing ring), leaves the duplicate test, hand-over, accounting and
// publication. Services on SDL's offscreen driver (llvmpipe).
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "bench/native_gpu/bench_gl_window.h"
#include "render/gl/context/gl_context.h"
#include "render/native_gpu/compile/native_compile_source.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/diagnostics/native_compile_account.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_timing.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"

namespace {

struct Services {
  SDL_Window* window = nullptr;
  GlNativeCompileServices compile{};
  GlNativePresentServices present{};
  bool up = false;
  Services() {
    window = bench_gl_window(320, 240);
    if (!window) return;
    gr_set_backend(GR_BACKEND_OPENGL);
    gpu_init();
    up = gl_renderer_native_init_services(&compile, &present) == 1;
  }
};

uint64_t sealed_commit(uint64_t sequence, bool fill_op) {
  const SourceCommitIdentity id{0xB0, sequence, 50 + sequence, 100000 * sequence, 0x5C};
  const SourceCommitSourceKey key{7, {0x11, 0x22}, {0x33, 0x44}, 3};
  SemanticDisplayDescriptor d{};
  d.width = 320, d.height = 240, d.aspect_x = 4, d.aspect_y = 3, d.resolution_scale = 1;
  uint64_t h = 0, sealed = 0;
  if (od_render_source_commit_begin(&id, &key, &d, 0, 0, 0, &h) || od_render_source_commit_set_native_work(h, 0))
    return 0;
  SourceCommitNativeOperation fill{};
  fill.kind = OD_RENDER_NATIVE_VRAM_FILL;
  fill.x = uint16_t(16 * (sequence % 32)), fill.y = 64, fill.width = 16, fill.height = 16;
  fill.fill = uint16_t(0x1234 + sequence);
  if (fill_op && od_render_source_commit_append_native_operation(h, &fill)) return 0;
  if (od_render_source_commit_seal(h, &sealed)) return 0;
  return sealed;
}

// Calls until the commit is published (the first one goes to the worker).
int compile(uint64_t sealed) {
  GlNativeCompileResult result{};
  GlNativeHandle compiled = 0;
  int r = 3;
  for (int i = 0; r == 3 && i < 10000; ++i) {
    r = gl_renderer_native_compile_source(sealed, &result, &compiled, 0);
    if (r == 3) SDL_Delay(1);
  }
  return r;
}

void BM_CompileEntryOwnCost(benchmark::State& state) {
  static Services s;
  if (!s.up) return state.SkipWithError("no services");
  static uint64_t sequence = 1;  // identities keep rising across runs
  const bool fill_op = state.range(0) != 0;
  const uint64_t warm = sealed_commit(sequence++, true);
  if (!warm || compile(warm) != 2) return state.SkipWithError("the first commit was not published");
  od_render_source_commit_retire(warm);
  double call_ns = 0, copy_in_ns = 0, native_ns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t sealed = sealed_commit(sequence++, fill_op);
    const uint64_t probe_start = native_thread_cpu_ns();
    auto* probe = static_cast<NativeSourceCopy*>(calloc(1, sizeof(NativeSourceCopy)));
    if (probe) native_source_copy_in(sealed, probe);
    free(probe);
    copy_in_ns += double(native_thread_cpu_ns() - probe_start);
    state.ResumeTiming();
    const uint64_t start = native_thread_cpu_ns();
    const int r = compile(sealed);
    const uint64_t end = native_thread_cpu_ns();
    state.PauseTiming();
    if (r != 2) return state.SkipWithError("a commit was not published without an endpoint");
    call_ns += double(end - start);
    const NativeTimingRecord* record = native_timing_record(native_timing_count() - 1);
    if (record) native_ns += double(record->native_cpu_ns);
    od_render_source_commit_retire(sealed);
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["call_us"] = call_ns / n / 1000.0;
  state.counters["copy_in_us"] = copy_in_ns / n / 1000.0;
  state.counters["native_work_us"] = native_ns / n / 1000.0;
  state.counters["entry_us"] = (call_ns - copy_in_ns - native_ns) / n / 1000.0;
}
// 0: no operation, so the item is dropped and the commit published within
// the call; 1: one fill, so the item goes to the worker and a later call
// publishes it (CPU time of the calling thread only).
BENCHMARK(BM_CompileEntryOwnCost)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
