// The render authority's boundaries on the guest thread, over the real
// presentation timeline, fragment runtime and source frames.
// - A source boundary with native work off and an empty frame (nothing
//   built, nothing published: a hold), the timeline open. Goal: at most
//   20 us.
// - A scene boundary (kind-5 invalidation, soft reset and the epoch's end),
//   reported.
// - A 256 x 256 upload event through the authority, journal included.
//   Goal: at most 0.5 ms.
// - A drawing command's event over a 320 x 240 draw area, reported.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/authority/boundaries/boundaries.h"
#include "game/authority/frames/native_work_switches.h"
#include "game/authority/observation/vram_events.h"
#include "game/native_render/vram/vram_journal.h"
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

// A 256 x 256 CPU upload event through the authority with native work off:
// the authoritative-content check against the VRAM resources, the journal
// transfer in 1,024-texel chunks and the resources' mutation note. Goal: at
// most 0.5 ms.
void BM_UploadEvent256(benchmark::State& state) {
  psx_od_render_auth_set_native_work_mode(0);
  psx_od_render_auth_reset();
  od_render_vram_journal_reset();
  std::vector<uint16_t> pixels(256 * 256);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(i * 2654435761u >> 17);
  GpuVramEvent e{};
  e.kind = GPU_VRAM_EVENT_UPLOAD;
  e.w = 256;
  e.h = 256;
  e.pixels = pixels.data();
  e.count = pixels.size();
  uint64_t vblank = 0;
  for (auto _ : state) {
    e.x = uint16_t((vblank & 3) * 256);
    ++vblank;
    if (!psx_od_render_auth_note_vram_event(vblank, vblank * 564480, &e)) {
      state.SkipWithError("the upload was refused");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UploadEvent256)->Unit(benchmark::kMicrosecond);

// One drawing command's event (the draw area, 320 x 240, as a mutation
// context without texels), which the GPU sends after every draw in every
// render mode. Reported.
void BM_DrawEvent(benchmark::State& state) {
  psx_od_render_auth_set_native_work_mode(0);
  psx_od_render_auth_reset();
  od_render_vram_journal_reset();
  GpuVramEvent e{};
  e.kind = GPU_VRAM_EVENT_DRAW;
  e.w = 320;
  e.h = 240;
  e.count = 320 * 240;
  uint64_t n = 0;
  for (auto _ : state) {
    ++n;
    benchmark::DoNotOptimize(psx_od_render_auth_note_vram_event(n, n * 100, &e));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawEvent);

}  // namespace

BENCHMARK_MAIN();
