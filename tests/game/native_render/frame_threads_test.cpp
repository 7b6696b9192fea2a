// Frame composition under a reader thread; also run under ThreadSanitizer
// (scripts/build tsan). The guest thread (this one) runs frames through the
// fragment runtime, the compositor's boundary and the source frame's
// publish onto the timeline, while a reader takes the fragment runtime's
// and the compositor's diagnostics and the source frame's snapshot, which
// must only ever move forward and stay within their capacities.
#include <atomic>
#include <thread>

#include "commit_fixture.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/presentation/presenter.h"

using namespace commit_test;

namespace {

class FrameThreads : public CommitTest {};

TEST_F(FrameThreads, ReadersSeeConsistentDiagnostics) {
  od_render_semantic_presentation_reset();
  od_render_fragment_runtime_invalidate();
  od_render_source_frame_reset();
  ASSERT_EQ(od_render_presentation_lifecycle_claim_open(3), 0);
  const ResourceSnapshotRef target = surface(0xA1);
  SourceFrameDescriptor d{};
  d.source_key = source_key();
  d.source_key.kind = 0;
  d.source_key.identity_words[0] = 0x1D;
  d.source_key.key_words[0] = 0x2E;
  d.source_key.key_words[1] = 0x3F;
  d.display = display();
  d.scene_generation = kScene;
  const SourceCommitPass p = pass(0, target.ref, true);
  const SourceCommitDraw draw = flat_draw();
  FragmentContents f{};
  f.passes = &p;
  f.pass_count = 1;
  f.draws = &draw;
  f.draw_count = 1;
  f.resources = &target;
  f.resource_count = 1;

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  bool ordered = true;
  std::thread reader([&] {
    uint64_t received = 0, operations = 0;
    while (!stop.load(std::memory_order_acquire)) {
      FragmentRuntimeDiagnostics r{};
      od_render_fragment_runtime_diagnostics(&r);
      SemanticCompositorDiagnostics c{};
      od_render_semantic_compositor_diagnostics(&c);
      SourceFrameSnapshot s{};
      od_render_source_frame_snapshot(&s);
      ordered = ordered && r.words[0] >= received && c.operations >= operations && s.pass_count <= 32 &&
                s.draw_count <= 4096 && (!s.complete || s.open);
      received = r.words[0];
      operations = c.operations;
      reads.fetch_add(1, std::memory_order_relaxed);
    }
  });
  constexpr uint64_t kFrames = 300;
  uint64_t published = 0;
  for (uint64_t vblank = 1; vblank <= kFrames; ++vblank) {
    ASSERT_EQ(od_render_timeline_source_boundary(vblank, kCycle + vblank), 0);
    ASSERT_EQ(od_render_fragment_runtime_ingress_production_fragment(&d, &f), 0);
    const int finalized = od_render_fragment_runtime_finalize_source_frame();
    const int publish = finalized == 0 ? od_render_source_frame_publish_boundary() : 1;
    published += publish == 0;
    od_render_fragment_runtime_finish_source_frame(publish == 0);
    od_render_fragment_runtime_boundary_end();
    if (vblank % 12 == 0) {
      // Empties the queue of 16; its commits go to the retirement queue,
      // which the presenter's drain runs.
      od_render_timeline_invalidate(1);
      PresenterServices owner{};
      owner.owner = 3;
      ASSERT_EQ(od_render_presenter_drain_retirements(&owner), 1);
    }
  }
  while (reads.load() < 10) std::this_thread::yield();
  stop.store(true, std::memory_order_release);
  reader.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(published, kFrames);
  od_render_fragment_runtime_invalidate();
  od_render_source_frame_reset();
  od_render_semantic_presentation_reset();
}

}  // namespace
