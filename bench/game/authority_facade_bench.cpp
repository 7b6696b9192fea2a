// The render authority facade's costs on the guest thread, with the
// composition configured in cutover mode over the test authority services
// and the producer families' least forms.
// - A warm hook that no route observer and no proof takes. Goal: at most 25 ns.
// - Cached cold instruction flags at one instruction. Goal: at most 8 ns.
// - The FT4 bypass at a routed site (0x80043B48) through the facade.
//   Goal: at most 400 ns.
// The interpreter's cost with the cold route on is measured separately, by
// scripts/bench-cold-route (callgrind over bench_cpu).
#include <benchmark/benchmark.h>

#include "game/authority/render_authority.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/route_authority_double.h"

namespace {

bool configure() { return route_double::configure_cutover(); }

void BM_WarmHookNotTaken(benchmark::State& state) {
  if (!configure()) {
    state.SkipWithError("configuration failed");
    return;
  }
  PsxCpuContext ctx{};
  uint32_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(psx_od_render_auth_warm_hook(&ctx, 1, 0x80090000u + (i++ & 0xFF) * 8, 0x0C00B1C0u, 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WarmHookNotTaken);

void BM_ColdFlagsCached(benchmark::State& state) {
  if (!configure()) {
    state.SkipWithError("configuration failed");
    return;
  }
  od_render_auth_set_cold_switch(true);
  benchmark::DoNotOptimize(psx_od_render_auth_cold_instruction_flags(0x80012340u, 0x27BDFFE8u));
  for (auto _ : state) benchmark::DoNotOptimize(psx_od_render_auth_cold_instruction_flags(0x80012340u, 0x27BDFFE8u));
  od_render_auth_set_cold_switch(false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColdFlagsCached);

void BM_BypassRoutedSite(benchmark::State& state) {
  if (!configure()) {
    state.SkipWithError("configuration failed");
    return;
  }
  PsxCpuContext ctx{};
  for (auto _ : state) benchmark::DoNotOptimize(psx_od_render_auth_native_ft4_bypass(&ctx, 0x80043B48u, 0x3C0600FFu));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BypassRoutedSite);

}  // namespace

BENCHMARK_MAIN();
