// The world models' prepare and commit of a frame of 256 objects and 4,096
// primitives (goal 4 ms): the world models' own work, with the builder's
// doubles timed apart (their time is taken out of each iteration and shown
// as doubles_us). The guest's drawing between the two is not timed. Wall
// time: on a loaded machine run it with repetitions and read the minimum.
#include <benchmark/benchmark.h>

#include "world_models_scene.h"

namespace {

using namespace world_models_test;

void BM_PrepareAndCommit256Objects4096Primitives(benchmark::State& state) {
  Scene scene;
  // 16 primitives a model, one model per object.
  scene.build(256, {{1, 6}, {3, 5}, {13, 5}});
  if (world_map_doubles::frame().primitives.size() != 4096) {
    state.SkipWithError("the frame is not 4,096 primitives");
    return;
  }
  double doubles_us = 0;
  for (auto _ : state) {
    g.guest.clear();
    ++g.frame_serial;
    world_map_doubles::calls().nanoseconds = 0;
    const uint64_t start = world_map_doubles::now_nanoseconds();
    const uint8_t prepared = od_render_world_models_prepare(&scene.w.ctx, &scene.svc, 0);
    uint64_t elapsed = world_map_doubles::now_nanoseconds() - start;
    if (!prepared || !scene.play_guest()) {
      state.SkipWithError("prepare refused the frame");
      break;
    }
    const uint64_t commit_start = world_map_doubles::now_nanoseconds();
    const uint8_t committed = od_render_world_models_commit(&scene.w.ctx, &scene.svc, 0);
    elapsed += world_map_doubles::now_nanoseconds() - commit_start;
    if (!committed) {
      state.SkipWithError("commit refused the frame");
      break;
    }
    const uint64_t doubles = world_map_doubles::calls().nanoseconds;
    doubles_us += doubles * 1e-3;
    state.SetIterationTime(double(elapsed - doubles) * 1e-9);
  }
  state.counters["doubles_us"] = benchmark::Counter(doubles_us, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PrepareAndCommit256Objects4096Primitives)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
