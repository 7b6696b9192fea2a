// The render authority's boundaries on the guest thread, over the real
// presentation timeline, fragment runtime and source frames.
// - A source boundary with native work off and an empty frame (nothing
//   built, nothing published: a hold), the timeline open. Goal: at most
//   20 us.
// - A scene boundary (kind-5 invalidation, soft reset and the epoch's end),
//   reported.
#include <benchmark/benchmark.h>

#include "game/authority/boundaries.h"
#include "game/authority/native_work_switches.h"
#include "game/native_render/presentation/presentation_state.h"

namespace {

bool open_timeline() {
  psx_od_render_auth_set_native_work_mode(0);
  psx_od_render_auth_reset();
  od_render_semantic_presentation_reset();
  return od_render_presentation_lifecycle_claim_open(0x65) == 0;
}

void BM_SourceBoundaryEmptyFrame(benchmark::State& state) {
  if (!open_timeline()) {
    state.SkipWithError("the timeline did not open");
    return;
  }
  uint64_t vblank = 0;
  for (auto _ : state) {
    ++vblank;
    benchmark::DoNotOptimize(psx_od_render_auth_source_boundary(vblank, vblank * 564480));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SourceBoundaryEmptyFrame);

void BM_SceneBoundary(benchmark::State& state) {
  if (!open_timeline()) {
    state.SkipWithError("the timeline did not open");
    return;
  }
  for (auto _ : state) psx_od_render_auth_scene_boundary();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneBoundary);

}  // namespace

BENCHMARK_MAIN();
