// The world models' prepare and commit of a frame of 256 models and 4,096
// primitives (16,384 anchor vertices) on the native world models builder:
// the hook's checks, the builder's prepare, primitive and anchor builds and
// finalize, and the emission. The guest's drawing between the two is not
// timed. Wall time: on a loaded machine run it with repetitions and read
// the minimum.
#include <benchmark/benchmark.h>

#include <chrono>

#include "world_models_scene.h"

namespace {

using namespace world_models_test;

uint64_t now_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

void BM_PrepareAndCommit256Models4096Primitives(benchmark::State& state) {
  Scene scene;
  // 16 primitives a model, 64 vertices.
  scene.build(256, {{0, 8}, {12, 8}});
  for (auto _ : state) {
    g.guest.clear();
    ++g.frame_serial;
    const uint64_t start = now_ns();
    const uint8_t prepared = od_render_world_models_prepare(&scene.w.ctx, &scene.svc, 0);
    uint64_t elapsed = now_ns() - start;
    WorldModelsResult result{};
    od_render_world_models_pending_metadata_copy(nullptr, nullptr, &result, nullptr);
    if (!prepared || result.primitive_count != 4096 || result.anchor_count != 16384 || !scene.play_guest()) {
      state.SkipWithError("prepare refused the frame or it is not at capacity");
      break;
    }
    const uint64_t commit_start = now_ns();
    const uint8_t committed = od_render_world_models_commit(&scene.w.ctx, &scene.svc, 0);
    elapsed += now_ns() - commit_start;
    if (!committed) {
      state.SkipWithError("commit refused the frame");
      break;
    }
    state.SetIterationTime(double(elapsed) * 1e-9);
  }
}
BENCHMARK(BM_PrepareAndCommit256Models4096Primitives)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
