// The world models' prepare and commit of a frame of 256 models and 4,096
// primitives (16,384 anchor vertices) on the native world models builder:
// the hook's checks, publication, registration, reader, anchor translation,
// emission, staging and coverage, and the builder's prepare, primitive and
// anchor builds and finalize. The guest's drawing between the two is not
// timed.
//
// The figure is the hook's own work: the whole prepare and commit less the
// builder's time inside its four entry points, where the time those spend in
// the hook's callbacks (the reader, finalize's emission) stays the hook's.
// Each run first samples which side runs over a few frames
// (world_models_attribution.h), then times frames with the tracking off; a
// frame's manual time is its whole time times the hook's share. Counters:
//   whole_ms     prepare and commit, all of it (frames without tracking);
//   builder_ms   the builder's share of it;
//   hook_own_ms  the hook's share: the manual time;
//   share_error_ms  one standard error of that split, from the sample count;
//   samples      the samples inside the timed window;
//   tracked_whole_ms  the sampled frames' whole time (tracking and timer on).
// Wall time: on a loaded machine run it with repetitions and read the
// minimum.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "world_models_attribution.h"
#include "world_models_scene.h"

namespace {

using namespace world_models_test;
using world_models_bench::Side;

// About 6,000 samples a run on a 6 ms frame: the split's standard error is
// near 1% of the frame. The timer adds about a tenth to the sampled frames;
// the shares came out alike from 37 to 1,000 microseconds.
constexpr uint32_t kSampledFrames = 64;
constexpr uint32_t kSamplePeriodUs = 97;

uint64_t now_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// One frame: prepare, the guest's drawing, commit. The nanoseconds of the
// prepare and commit, or an error.
const char* play_frame(Scene& scene, uint64_t* elapsed) {
  g.guest.clear();
  ++g.frame_serial;
  world_models_bench::attribution_mark(Side::hook);
  const uint64_t start = now_ns();
  const uint8_t prepared = od_render_world_models_prepare(&scene.w.ctx, &scene.svc, 0);
  *elapsed = now_ns() - start;
  world_models_bench::attribution_mark(Side::outside);
  WorldModelsResult result{};
  od_render_world_models_pending_metadata_copy(nullptr, nullptr, &result, nullptr);
  if (!prepared || result.primitive_count != 4096 || result.anchor_count != 16384 || !scene.play_guest())
    return "prepare refused the frame or it is not at capacity";
  world_models_bench::attribution_mark(Side::hook);
  const uint64_t commit_start = now_ns();
  const uint8_t committed = od_render_world_models_commit(&scene.w.ctx, &scene.svc, 0);
  *elapsed += now_ns() - commit_start;
  world_models_bench::attribution_mark(Side::outside);
  return committed ? nullptr : "commit refused the frame";
}

void BM_PrepareAndCommit256Models4096Primitives(benchmark::State& state) {
  Scene scene;
  // 16 primitives a model, 64 vertices.
  scene.build(256, {{0, 8}, {12, 8}});
  uint64_t elapsed = 0, tracked = 0;
  const char* error = play_frame(scene, &elapsed);
  world_models_bench::attribution_on(kSamplePeriodUs);
  for (uint32_t k = 0; !error && k < kSampledFrames; ++k) error = play_frame(scene, &elapsed), tracked += elapsed;
  const world_models_bench::Samples samples = world_models_bench::attribution_off();
  if (error || !samples.inside()) {
    state.SkipWithError(error ? error : "no samples inside the timed window");
    return;
  }
  const double builder_share = samples.builder_share();
  uint64_t whole = 0;
  for (auto _ : state) {
    if ((error = play_frame(scene, &elapsed))) {
      state.SkipWithError(error);
      break;
    }
    whole += elapsed;
    state.SetIterationTime(double(elapsed) * (1.0 - builder_share) * 1e-9);
  }
  const double whole_ms = double(whole) * 1e-6 / double(state.iterations() ? state.iterations() : 1);
  state.counters["whole_ms"] = whole_ms;
  state.counters["builder_ms"] = whole_ms * builder_share;
  state.counters["hook_own_ms"] = whole_ms * (1.0 - builder_share);
  state.counters["share_error_ms"] =
      whole_ms * std::sqrt(builder_share * (1.0 - builder_share) / double(samples.inside()));
  state.counters["tracked_whole_ms"] = double(tracked) * 1e-6 / kSampledFrames;
  state.counters["samples"] = double(samples.inside());
}
BENCHMARK(BM_PrepareAndCommit256Models4096Primitives)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
