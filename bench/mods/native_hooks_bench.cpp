// The mod hooks on the dispatch road:
// - mod_native_on_dispatch with no native mod session (every dispatched PC
//   pays it);
// - psx_mod_function_entry at a listed entry with four function-entry
//   plugins registered at other addresses.
#include <benchmark/benchmark.h>

#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/native/native_session.h"
#include "mods/runtime/plugins.h"
#include "runtime/core/cpu_context.h"

namespace {

void BM_NativeDispatchNoSession(benchmark::State& state) {
  static PsxCpuContext ctx;
  CorvaneV4::mod_native_reset();
  uint32_t pc = 0x80010000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mod_native_on_dispatch(&ctx, pc, 0x80020000));
    pc ^= 0x40;
  }
}
BENCHMARK(BM_NativeDispatchNoSession);

int decline(PsxCpuContext*, uint32_t) { return 0; }

void BM_FunctionEntryPluginsElsewhere(benchmark::State& state) {
  static PsxCpuContext ctx;
  static const bool registered = [] {
    const char* ids[] = {"bench.a", "bench.b", "bench.c", "bench.d"};
    for (uint32_t i = 0; i < 4; ++i) psx_mod_register_function_entry_plugin(ids[i], 0x80040000 + 0x100 * i, decline);
    return true;
  }();
  benchmark::DoNotOptimize(registered);
  for (auto _ : state) benchmark::DoNotOptimize(psx_mod_function_entry(&ctx, 0x80010400));
}
BENCHMARK(BM_FunctionEntryPluginsElsewhere);

}  // namespace

BENCHMARK_MAIN();
