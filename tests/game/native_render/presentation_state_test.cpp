// The presentation timeline and source queue: boundaries, identities,
// publishing with its refusals and deadlines, invalidation and the
// lifecycle, each case with the counters and trace flags it moves.
#include <functional>

#include "presentation_fixture.h"

namespace {

using namespace presentation_test;
using namespace od_render::presentation;

class Timeline : public PresentationTest {};

// The deadline the queue holds for its entry at position k.
uint64_t queued_deadline(uint32_t k) {
  // The queue is a ring of 16 entries, so positions wrap: with head 15, k = 2 is entry 1. k must
  // be below the queue count, or the entry read is not a queued one.
  const State& s = state();
  return s.queue[(s.head + k) % OD_RENDER_SOURCE_QUEUE_CAPACITY].deadline;
}

TEST_F(Timeline, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(Timeline&)> run;
  };
  const Case cases[] = {
      {"the same vblank twice: 2 and a duplicate; 10 to 13 counts two missed",
       [](Timeline&) {
         EXPECT_EQ(od_render_timeline_source_boundary(10, 100), 0);
         EXPECT_EQ(od_render_timeline_source_boundary(10, 200), 2);
         // A vblank that goes back is counted as a duplicate as well, and neither refusal touches
         // the stored vblank or cycle.
         EXPECT_EQ(od_render_timeline_source_boundary(9, 200), 2);
         EXPECT_EQ(od_render_timeline_source_boundary(13, 300), 0);
         EXPECT_EQ(od_render_timeline_source_boundary(0, 300), 1);
         const PresentationDiagnostics d = diagnostics();
         EXPECT_EQ(d.duplicate_boundaries, 2u);
         // Only 11 and 12 count as missed. The first boundary of an epoch has no predecessor, so
         // starting at 10 adds nothing.
         EXPECT_EQ(d.missed_boundaries, 2u);
         EXPECT_EQ(d.boundaries, 2u);
         EXPECT_EQ(d.guest_vblank, 13u);
         EXPECT_EQ(d.guest_cycle, 300u);
       }},
      {"identities: 1 before a boundary, 7 for another scene than the epoch's, the work identity's cycle",
       [](Timeline& t) {
         SourceCommitIdentity id{};
         EXPECT_EQ(od_render_timeline_next_identity(5, &id), 1);
         EXPECT_EQ(od_render_timeline_next_work_identity(5, 50, &id), 0) << "native work needs no boundary";
         ASSERT_NE(t.publish(1), 0u);
         // The first published commit ties the epoch to its scene, and from then on another scene
         // is refused.
         EXPECT_EQ(od_render_timeline_next_identity(commit_test::kScene + 1, &id), 7);
         EXPECT_EQ(od_render_timeline_next_identity(0, &id), 1);
         EXPECT_EQ(od_render_timeline_next_identity(commit_test::kScene, nullptr), 1);
         ASSERT_EQ(od_render_timeline_next_identity(commit_test::kScene, &id), 0);
         // Asking for an identity does not use it up. The sequence is one past the last published
         // commit, however often it was asked for before.
         EXPECT_EQ(id.source_sequence, 2u);
         EXPECT_EQ(id.guest_vblank, 1u);
         EXPECT_EQ(od_render_timeline_next_work_identity(commit_test::kScene, t.cycle_of(1) - 1, &id), 1)
             << "before the last queued cycle";
         ASSERT_EQ(od_render_timeline_next_work_identity(commit_test::kScene, t.cycle_of(1) + 9, &id), 0);
         EXPECT_EQ(id.guest_cycle, t.cycle_of(1) + 9);
       }},
      {"publishing out of sequence answers 4 and queues nothing; the 17th commit answers 9",
       [](Timeline& t) {
         ASSERT_NE(t.publish(1), 0u);
         ASSERT_EQ(od_render_timeline_source_boundary(2, t.cycle_of(2)), 0);
         SourceCommitIdentity id{};
         ASSERT_EQ(od_render_timeline_next_identity(commit_test::kScene, &id), 0);
         id.source_sequence += 1;  // n + 2
         const uint64_t sealed = t.sealed(id);
         ASSERT_NE(sealed, 0u);
         EXPECT_EQ(od_render_source_queue_publish(sealed), 4);
         EXPECT_EQ(diagnostics().source_queue_count, 1u);
         // A refused publish leaves the commit with the caller, who must retire it or its
         // references stay held.
         od_render_source_commit_retire(sealed);
         // Vblank 2 went to the refused commit, so the loop starts at 3. Its 15 commits and the
         // first one fill all 16 places.
         for (uint64_t v = 3; v <= 17; ++v) ASSERT_NE(t.publish(v), 0u) << v;
         EXPECT_EQ(diagnostics().source_queue_count, 16u);
         EXPECT_FALSE(od_render_source_queue_has_capacity());
         // The head is already queued and its sequence 1 is not the next one, so answer 9 instead
         // of 4 shows that the full queue is tested before the commit itself.
         EXPECT_EQ(od_render_source_queue_publish(od_render_source_queue_peek(0)), 9);
         const PresentationDiagnostics d = diagnostics();
         EXPECT_EQ(d.queue_full_rejections, 1u);
         EXPECT_EQ(d.published, 16u);
         EXPECT_EQ(d.source_sequence, 16u);
         EXPECT_EQ(d.published_record.source_sequence, 16u);
         EXPECT_EQ(d.published_record.width, 320u);
         const PresentationTraceEvent e = last_trace();
         EXPECT_EQ(e.flags, OD_TRACE_PUBLISHED);
         EXPECT_EQ(e.source.source_sequence, 16u);
         EXPECT_EQ(e.worker_result, 1u);
         EXPECT_EQ(e.presenter_result, 1u);
       }},
      {"a stale commit (an older epoch) answers 3 and counts",
       [](Timeline& t) {
         ASSERT_EQ(od_render_timeline_source_boundary(1, t.cycle_of(1)), 0);
         SourceCommitIdentity id{};
         ASSERT_EQ(od_render_timeline_next_identity(commit_test::kScene, &id), 0);
         const uint64_t sealed = t.sealed(id);
         ASSERT_NE(sealed, 0u);
         od_render_timeline_invalidate(2);
         // Invalidation clears the guest vblank, so vblank 1 is accepted again. With a boundary in
         // place, the only thing wrong with the commit is its old epoch.
         ASSERT_EQ(od_render_timeline_source_boundary(1, t.cycle_of(1)), 0);
         EXPECT_EQ(od_render_source_queue_publish(sealed), 3);
         EXPECT_EQ(diagnostics().stale_commits, 1u);
         EXPECT_EQ(diagnostics().invalidations_by_reason[2], 1u);
         EXPECT_EQ(diagnostics().last_invalidation_reason, 2u);
         od_render_source_commit_retire(sealed);
       }},
      {"deadlines: 0 while the clock is not valid; base time, distance, lag and margin once it is",
       [](Timeline& t) {
         ASSERT_NE(t.publish(1, 60), 0u);
         EXPECT_EQ(queued_deadline(0), 0u) << "no source clock yet";
         FakeServices f;
         PresenterServices sv = f.presenter();
         const uint64_t base = 5000000000;
         // Ties the cycle of vblank 2 to 5 s on the host's clock, with a lag of 1,000 ns and the
         // clock locked.
         ASSERT_EQ(od_render_presenter_sync_source_clock(&sv, t.cycle_of(2), base, 1000, 1, 0), 1);
         ASSERT_NE(t.publish(3, 60), 0u);  // one frame after the base cycle
         // 564,480 cycles at 33,868,800 per second are 16,666,666 ns, rounded down. The deadline
         // expected below is 5,000,000,000 + 16,666,666 + 1,000 + 66,666,667 = 5,083,334,333.
         const uint64_t frame_ns = kFrameCycles * 1000000000ull / 33868800;
         EXPECT_EQ(queued_deadline(1), base + frame_ns + 1000 + 66666667);
         ASSERT_NE(t.publish(4, 0), 0u);
         EXPECT_EQ(queued_deadline(2), 0u) << "no frame rate";
         EXPECT_EQ(diagnostics().visual_lag_ns, 1000u);
         // Unlocking is a valid sync and answers 1. It takes the deadline from commits published
         // afterwards.
         ASSERT_EQ(od_render_presenter_sync_source_clock(&sv, 0, 0, 0, 0, 0), 1);
         ASSERT_NE(t.publish(5, 60), 0u);
         EXPECT_EQ(queued_deadline(3), 0u) << "the clock no longer locked";
       }},
      {"a header cycle before the base by more than the base time gives deadline 0",
       [](Timeline& t) {
         FakeServices f;
         PresenterServices sv = f.presenter();
         ASSERT_EQ(od_render_presenter_sync_source_clock(&sv, t.cycle_of(100), 1000000, 0, 1, 0), 1);
         // Vblank 1 lies 99 frames before the base, which is 1.65 s, but the base time is only 1
         // ms. The time stops at 0 instead of wrapping round to a huge unsigned value.
         ASSERT_NE(t.publish(1, 60), 0u);
         EXPECT_EQ(queued_deadline(0), 66666667u) << "0 plus the margin";
       }},
      {"invalidation drops the queue into the retirement queue and marks the trace",
       [](Timeline& t) {
         ASSERT_NE(t.publish(1), 0u);
         ASSERT_NE(t.publish(2), 0u);
         const uint64_t epoch = od_render_timeline_invalidate(4);
         EXPECT_EQ(epoch, diagnostics().epoch);
         const PresentationDiagnostics d = diagnostics();
         EXPECT_EQ(d.source_queue_count, 0u);
         // Dropped commits are not released on the spot. They wait in the retirement queue until a
         // drain is given the services, so the release check has to come after it.
         EXPECT_EQ(d.retirement_count, 2u);
         EXPECT_EQ(d.invalidated_sources, 2u);
         EXPECT_EQ(d.stale_commits, 2u);
         EXPECT_EQ(d.source_sequence, 0u);
         EXPECT_EQ(d.guest_vblank, 0u);
         // The trace event is marked in place: the two new flags join the published flag and do
         // not replace it.
         EXPECT_EQ(last_trace().flags, OD_TRACE_PUBLISHED | OD_TRACE_STALE | OD_TRACE_INVALIDATED);
         FakeServices f;
         PresenterServices sv = f.presenter();
         EXPECT_EQ(od_render_presenter_drain_retirements(&sv), 1);
         EXPECT_EQ(diagnostics().retirement_count, 0u);
         commit_test::expect_all_released();
       }},
      {"the lifecycle: reason 6 answers 1, another owner 4, a claim while something is in flight 5",
       [](Timeline& t) {
         uint64_t epoch = 0;
         EXPECT_EQ(od_render_presentation_lifecycle_close(kOwner, 6, &epoch), 1);
         EXPECT_EQ(od_render_presentation_lifecycle_close(kOwner + 1, 0, &epoch), 4);
         EXPECT_EQ(od_render_presentation_lifecycle_claim_open(kOwner), 2);
         EXPECT_EQ(od_render_presentation_lifecycle_claim_open(kOwner + 1), 4);
         EXPECT_EQ(od_render_presentation_lifecycle_claim_open(0), 1);
         // Gives the close something to retire, which is what blocks the claim further down until
         // the drain.
         ASSERT_NE(t.publish(1), 0u);
         const uint64_t before = diagnostics().epoch;
         ASSERT_EQ(od_render_presentation_lifecycle_close(kOwner, 0, &epoch), 0);
         EXPECT_EQ(epoch, before + 1);
         EXPECT_EQ(od_render_presentation_lifecycle_close(kOwner, 0, &epoch), 3);
         EXPECT_EQ(od_render_presentation_lifecycle_claim_open(kOwner), 5) << "a retirement is still queued";
         FakeServices f;
         PresenterServices sv = f.presenter();
         ASSERT_EQ(od_render_presenter_drain_retirements(&sv), 1);
         EXPECT_EQ(od_render_presentation_lifecycle_claim_open(kOwner), 0);
         const PresentationDiagnostics d = diagnostics();
         // Every refusal above counts, from both calls: two closes and three claims while it was
         // open, then the second close and the claim that was blocked.
         EXPECT_EQ(d.lifecycle_rejections, 7u);
         // The first claim is the one made by the fixture's set-up, the second the one after the
         // drain.
         EXPECT_EQ(d.lifecycle_claims, 2u);
         EXPECT_EQ(d.lifecycle_closes, 1u);
       }},
      {"the close that exhausts the epoch answers 6; then everything answers terminal",
       [](Timeline&) {
         {
           // The guard has a block of its own so that it is released before the calls below. One
           // step under the maximum, the next close uses up the last epoch.
           Guard g;
           state().d.epoch = UINT64_MAX - 1;
         }
         uint64_t epoch = 0;
         EXPECT_EQ(od_render_presentation_lifecycle_close(kOwner, 0, &epoch), 6);
         EXPECT_EQ(epoch, UINT64_MAX);
         SourceCommitIdentity id{};
         EXPECT_EQ(od_render_timeline_source_boundary(1, 1), 8);
         EXPECT_EQ(od_render_timeline_next_identity(commit_test::kScene, &id), 8);
         // The terminal state is tested before the handle, so even a handle that was not obtained
         // here answers 8.
         EXPECT_EQ(od_render_source_queue_publish(1), 8);
         EXPECT_EQ(od_render_presentation_lifecycle_claim_open(kOwner), 6);
         EXPECT_EQ(od_render_presentation_lifecycle_close(kOwner, 0, &epoch), 3);
         // The epoch stays at its maximum. Wrapping to 0 would let commits of old epochs pass as
         // current ones.
         EXPECT_EQ(od_render_timeline_invalidate(0), UINT64_MAX);
         EXPECT_EQ(diagnostics().epoch_terminal, 1);
         od_render_semantic_presentation_reset();
         EXPECT_EQ(diagnostics().epoch, UINT64_MAX) << "a reset keeps the terminal epoch";
         // Back to a usable state for the next case.
         Guard g;
         // The reset keeps the terminal state on purpose, so it is undone by hand, or every later
         // test in this process would be refused.
         state().terminal = false;
         state().d.epoch = 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.run(*this);
  }
}

}  // namespace
