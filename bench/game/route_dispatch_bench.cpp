// The FT4 bypass road through the composition, with the producer families
// answering as families that hold nothing, the composition configured in
// cutover mode with the test authority services.
// - A dispatch for a PC in no row: the family-0 handler only (world
//   execution, contract lookup, field polyline, the gate below 0x5A000).
//   Goal: at most 150 ns.
// - A dispatch for 0x80043B48 (the add-primitive site of rows 2, 3 and 4):
//   battling capture, the F4 ordering-table observation, the overlay FT4
//   add-prim observation. Goal: at most 300 ns.
#include <benchmark/benchmark.h>

#include "game/authority/routing/exact_routes.h"
#include "game/authority/routing/route_router.h"
#include "game/authority/route_authority_double.h"

namespace {

bool configure() { return route_double::configure_cutover(); }

void BM_ObserveDispatchNoRow(benchmark::State& state) {
  if (!configure()) {
    state.SkipWithError("configuration failed");
    return;
  }
  PsxCpuContext ctx{};
  uint32_t i = 0;
  for (auto _ : state) {
    const uint32_t pc = 0x80010000u + (i++ & 0xFFF) * 4;
    benchmark::DoNotOptimize(od_render_runtime_composition_observe_dispatch(&ctx, pc, 0x27BDFFE8u));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObserveDispatchNoRow);

void BM_ObserveDispatchAddPrim(benchmark::State& state) {
  if (!configure()) {
    state.SkipWithError("configuration failed");
    return;
  }
  PsxCpuContext ctx{};
  for (auto _ : state)
    benchmark::DoNotOptimize(od_render_runtime_composition_observe_dispatch(&ctx, 0x80043B48u, 0x3C0600FFu));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObserveDispatchAddPrim);

}  // namespace

BENCHMARK_MAIN();
