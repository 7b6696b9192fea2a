// The mod hooks on the dispatch road:
// - what the dispatchers call for every PC (mod_native_offer_dispatch)
//   with no native mod session, and with an activated session whose
//   function hooks lie at other addresses;
// - psx_mod_function_entry at a listed entry with four function-entry
//   plugins registered at other addresses;
// - a guest call from a hook's frame into the translated ten-instruction
//   function mod_ten of the tests' modentry program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "mods/packages/mod_files.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/native/native_session.h"
#include "mods/runtime/plugins.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/trace/fntrace.h"

#ifdef GUEST_EXE
#include "guest_harness.h"
#include "mods/runtime/native/native_hooks.h"
#endif

namespace {

void dispatch_loop(benchmark::State& state) {
  static PsxCpuContext ctx;
  uint32_t pc = 0x80010000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mod_native_offer_dispatch(&ctx, pc, 0x80020000));
    pc ^= 0x40;
  }
}

void BM_NativeDispatchNoSession(benchmark::State& state) {
  CorvaneV4::mod_native_reset();
  dispatch_loop(state);
}
BENCHMARK(BM_NativeDispatchNoSession);

// The fixture module native_probe with four function hooks far from the
// dispatched PCs, once the game has started.
void BM_NativeDispatchHooksElsewhere(benchmark::State& state) {
  std::ifstream f(NATIVE_PROBE, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  CorvaneV4::ModResolution plan;
  plan.ok = true;
  CorvaneV4::ModResolution::NativeModule m;
  m.package_id = "bench";
  m.module.feature = "native";
  m.module.id = "probe";
  m.module.platform = "linux-x86_64";
  m.module.file = NATIVE_PROBE;
  m.module.sha256 = CorvaneV4::mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  for (uint32_t i = 0; i < 4; ++i) m.module.hooks.push_back({0x80040000 + 0x100 * i, {0, 0, 0, 0}, 0});
  plan.native_modules.push_back(m);
  std::string error;
  if (!CorvaneV4::mod_native_prepare(plan, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  CorvaneV4::mod_native_activate();
  static PsxCpuContext start;
  fntrace_set_game_range(0x80010000, 0);
  fntrace_mark_game_started(&start);
  dispatch_loop(state);
  CorvaneV4::mod_native_reset();
}
BENCHMARK(BM_NativeDispatchHooksElsewhere);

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

#ifdef GUEST_EXE
void BM_GuestCallTenInstructions(benchmark::State& state) {
  static PsxCpuContext ctx;
  std::string error;
  uint32_t entry = 0;
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error) || !guest::load_exe(GUEST_EXE, entry, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  fntrace_set_game_range(0x80010000, 0);
  fntrace_mark_game_started(&ctx);
  PsxNativeRegs regs{};
  regs.r[29] = 0x801FFF00;
  CorvaneV4::NativeHookFrame frame{&ctx, &regs, nullptr, 0x80010400, false};
  const uint32_t args[1] = {5};
  PsxNativeCallResult result{sizeof result, 0, 0};
  for (auto _ : state) {
    if (mod_native_call_address(&frame, &regs, 0x80010640, args, 1, &result) != 1 || result.v0 != 13) {
      state.SkipWithError("the guest call failed");
      break;
    }
  }
  fntrace_set_game_range(0, 0);
}
BENCHMARK(BM_GuestCallTenInstructions);
#endif

}  // namespace

BENCHMARK_MAIN();
