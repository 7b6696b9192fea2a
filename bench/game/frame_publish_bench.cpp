// Frame composition: one source boundary of a full frame (32 fragments of
// one pass, 128 draws and 8 resources each, filling the pass, draw and
// resource capacities: upserts, preparation with the link into the source
// frame, publish with the seal and the queue, finish; goal 2 ms), a
// fragment-runtime transaction begun and rolled back over that full
// building composition (goal 2 ms; the copy's size is reported), and
// od_render_native_work_draw per draw (goal 1 us), frames of 4,096
// two-triangle draws flushed at their boundary included.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/semantic_compositor_internal.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_state.h"
#include "tests/game/native_render/commit_fixture.h"

namespace {

using namespace commit_test;

// 32 fragments of 128 draws and 8 resources come to 4,096 draws and 256 resources.
constexpr uint32_t kFragments = 32, kDraws = 128, kResources = 8;

// `contents` holds raw pointers into `passes`, `draws` and `resources`. Those vectors must not
// grow after construction, and a copy of the object would still point into the original.
struct FullFrame {
  SourceFrameDescriptor descriptor{};
  std::vector<SourceCommitPass> passes;
  std::vector<std::vector<SourceCommitDraw>> draws;
  std::vector<std::vector<ResourceSnapshotRef>> resources;
  std::vector<FragmentContents> contents;
  std::vector<FragmentKey> keys;
  // Carries the same scene generation as `descriptor`; both go into every upsert and must agree.
  FragmentResourceBinding binding{kScene, {1, 1}};

  FullFrame() {
    // Clears what an earlier benchmark left in the shared state before anything is imported. The
    // claim is opened after the presentation reset, the order the loops below also follow.
    od_render_resource_repository_reset();
    od_render_source_commit_reset();
    od_render_semantic_presentation_reset();
    od_render_fragment_runtime_invalidate();
    od_render_source_frame_reset();
    od_render_presentation_lifecycle_claim_open(3);
    descriptor.source_key = source_key();
    descriptor.display = display();
    descriptor.scene_generation = kScene;
    for (uint32_t f = 0; f < kFragments; ++f) {
      resources.emplace_back();
      const ResourceSnapshotRef target = surface(0x1000 + f);
      // Slot 0 is the fragment's target and slots 1 to 7 are textures. The ids never collide:
      // targets use 0x1000 to 0x101F, textures 0x2001 to 0x20FF, with f = 1, r = 1 giving 0x2009.
      resources.back().push_back(target);
      for (uint32_t r = 1; r < kResources; ++r) resources.back().push_back(texture(0x2000 + f * kResources + r));
      // Every fragment numbers its only pass 0, and its draws are made with the same 0. Only the
      // last fragment's pass is marked final.
      passes.push_back(pass(0, target.ref, f == kFragments - 1));
      draws.emplace_back();
      for (uint32_t d = 0; d < kDraws; ++d) draws.back().push_back(flat_draw(0, int32_t(d)));
      keys.push_back(FragmentKey{descriptor.source_key.kind, 2, {f + 1, 0}});
    }
    // A second loop, because `passes` may reallocate while the first one fills it; an address
    // taken there could dangle.
    for (uint32_t f = 0; f < kFragments; ++f) {
      FragmentContents c{};
      c.passes = &passes[f];
      c.pass_count = 1;
      c.draws = draws[f].data();
      c.draw_count = kDraws;
      c.resources = resources[f].data();
      c.resource_count = kResources;
      contents.push_back(c);
    }
  }
  // Zero means accepted. It stops at the first refusal, leaving the fragments before it in place.
  bool upsert_all() {
    for (uint32_t f = 0; f < kFragments; ++f)
      if (od_render_semantic_compositor_upsert(&keys[f], &binding, &descriptor, &contents[f])) return false;
    return true;
  }
};

void BM_FullFrameBoundary(benchmark::State& state) {
  FullFrame frame;
  uint64_t vblank = 0;
  for (auto _ : state) {
    ++vblank;
    od_render_timeline_source_boundary(vblank, kCycle + vblank);
    uint32_t cls = 0;
    // The chain short-circuits: nothing is prepared unless all 32 upserts pass, and nothing is
    // published unless the preparation does.
    const bool ok = frame.upsert_all() && od_render_semantic_compositor_prepare_boundary(&frame.descriptor, &cls) == 0 &&
                    od_render_source_frame_publish_boundary() == 0;
    // Called on success and on failure alike, with the outcome, so that a boundary is closed
    // before the next one starts.
    od_render_semantic_compositor_finish_boundary(ok);
    if (!ok) state.SkipWithError("frame refused");
    // The reset falls inside the timing, so every twelfth iteration carries its cost.
    if (vblank % 12 == 0) {  // nothing takes commits from the queue, which holds 16
      od_render_semantic_presentation_reset();
      od_render_presentation_lifecycle_claim_open(3);
    }
  }
}

void BM_TransactionRollback(benchmark::State& state) {
  FullFrame frame;
  // Fills the building composition once. It is never published here, and each rollback undoes its
  // own begin, so every iteration starts from the same full state.
  if (!frame.upsert_all()) state.SkipWithError("frame refused");
  for (auto _ : state) {
    FragmentRuntimeTransaction* t = nullptr;
    if (od_render_fragment_runtime_transaction_begin(&t)) state.SkipWithError("begin refused");
    od_render_fragment_runtime_transaction_rollback(t);
  }
  // Worked out from the type's size, not measured while running.
  state.counters["copy_bytes"] = double(2 * sizeof(SemanticComposition));
}

// Host callback that describes the frame. It gives the same answer each time, so the draws differ
// only in their cycle.
int describe(NativeWorkDescription* out) {
  out->source_key = source_key();
  out->display = display();
  out->scene_generation = kScene;
  out->frame_span = 1;
  return 1;
}
void notify(void*) {}

void BM_NativeWorkDraw(benchmark::State& state) {
  constexpr uint32_t kFrameDraws = 4096;
  od_render_resource_repository_reset();
  od_render_source_commit_reset();
  od_render_semantic_presentation_reset();
  od_render_presentation_lifecycle_claim_open(3);
  const NativeWorkHostServices services{describe, nullptr, notify, nullptr, nullptr};
  od_render_native_work_configure(&services);
  const GpuSemanticDraw draw = semantic_triangle(2);
  uint64_t vblank = 1, draws = 0;
  // Opens a source boundary before the first draw; later ones are opened after each flush.
  od_render_timeline_source_boundary(vblank, kCycle);
  for (auto _ : state) {
    const uint64_t cycle = kCycle + vblank * 1000;
    // `draws` is counted only when the draw was accepted, and the flush runs only on each 4,096th.
    // The flush is timed, so its cost is spread over the frame's draws.
    if (!od_render_native_work_draw(&draw, cycle) || (++draws % kFrameDraws == 0 && !od_render_native_work_flush(1, cycle))) {
      NativeWorkSnapshot s{};
      od_render_native_work_snapshot(&s);
      state.SkipWithError(s.failure_stage ? s.failure_stage : "refused");
      break;
    }
    // Past this point a frame has just been flushed; the steps to the next vblank run with the
    // clock paused.
    if (draws % kFrameDraws) continue;
    ++vblank;
    state.PauseTiming();
    if (vblank % 12 == 0) {  // nothing takes commits from the queue, which holds 16
      // Pending work is dropped before the presentation state it would be published to is reset.
      od_render_native_work_cancel_pending();
      od_render_semantic_presentation_reset();
      od_render_presentation_lifecycle_claim_open(3);
    }
    od_render_timeline_source_boundary(vblank, kCycle + vblank * 1000);
    state.ResumeTiming();
  }
  // The iteration count need not be a multiple of 4,096, so a partial frame may remain. It is
  // dropped while the services are still configured, and they are removed before the local table
  // goes out of scope.
  od_render_native_work_cancel_pending();
  od_render_native_work_configure(nullptr);
}

}  // namespace

// In nanoseconds, so the goal reads as 1,000; the two below report microseconds, where it reads as
// 2,000.
BENCHMARK(BM_NativeWorkDraw)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_FullFrameBoundary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransactionRollback)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
