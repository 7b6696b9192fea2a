// The world model repository's initializer finish over a model of 500
// primitives (goal 300 us): the return hook walks the whole model, proves
// every packet and makes its template while the guest waits.
#include <benchmark/benchmark.h>

#include "game/producers/world_models/world_model_repository.h"
#include "world_model_world.h"

namespace {

using namespace world_model_test;

void BM_InitializerFinishOf500Primitives(benchmark::State& state) {
  od_render_world_model_repository_reset();
  World world;
  world.groups = {{1, 200}, {3, 100}, {13, 200}};
  world.write_model();
  // Timing runs from the callback to the finish: without the callback the
  // next pause would find timing already paused.
  bool called = false;
  world.run_initializer([&](World&) { called = true; });
  if (!called || !od_render_world_model_repository_find_template(world.packets.back().address)) {
    state.SkipWithError(called ? "the model was not proved" : "the initializer never reached its return");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    called = false;
    world.run_initializer([&](World&) {
      called = true;
      state.ResumeTiming();
    });
    if (!called) {
      state.ResumeTiming();
      state.SkipWithError("the initializer never reached its return");
      break;
    }
  }
}
BENCHMARK(BM_InitializerFinishOf500Primitives);

}  // namespace

BENCHMARK_MAIN();
