// The presenter over scripted services: selection, holds, the guard, phase
// timing and alphas, compose and completion failures, the latched clock,
// the phase helpers and the owner check, each case with the counters it
// moves.
#include <functional>

#include "presentation_fixture.h"

namespace {

using namespace presentation_test;
using namespace od_render::presentation;

constexpr uint64_t kBase = 2000000000;   // the source clock's base time
constexpr uint64_t kMargin = 66666667;   // the default deadline margin

// Runs the worker and the presenter over one set of fake services: ready() takes a source through
// a real compile step, and next() then presents at a chosen time.
class Presenter : public PresentationTest {
 public:
  FakeServices f;
  GlNativeCompileServices compile{};
  PresenterServices sv{};
  // Both tables come from f, so this must be called again whenever f is rebuilt.
  void begin() {
    compile = f.compile_table();
    sv = f.presenter();
  }
  // Deadlines run from kBase at vblank 1.
  void lock_clock() { ASSERT_EQ(od_render_presenter_sync_source_clock(&sv, cycle_of(1), kBase, 0, 1, 0), 1); }
  // Vblank 1 is due at 2000000000 + 0 + 66666667 = 2066666667 ns; each later vblank adds one frame
  // of source cycles converted to nanoseconds.
  uint64_t deadline(uint64_t vblank) const { return kBase + cycles_to_ns((vblank - 1) * kFrameCycles) + kMargin; }
  // Publishes and compiles in one go. It relies on an otherwise empty queue, because the step
  // takes the source at the head.
  void ready(uint64_t vblank) {
    ASSERT_NE(publish(vblank, 60), 0u);
    ASSERT_EQ(od_render_worker_compile_next(&compile), 0u);
  }
  // Sets the fake clock first, since the presenter reads its present time from the services.
  uint8_t next(uint64_t t) {
    f.tick_ns = t;
    return od_render_presenter_present_next(&sv);
  }
  // The alpha of the latest compose, failed ones included. At least one compose must have run, as
  // back() on an empty list is undefined.
  std::pair<uint64_t, uint64_t> alpha() { return f.alphas.back(); }
};

// Each endpoint interpolates three phases from the one before it.
void interpolating(GlNativeCompileResult& e, uint64_t&) {
  // Batch 2 names batch 1 as its predecessor, which lets it be shown in partial steps while 1 is
  // on screen.
  e.phase_count = 3;
  e.phase_interval_ns = 16666667;
  e.temporal_id = e.source_sequence;
  e.predecessor_temporal_id = e.source_sequence - 1;
}

using Alpha = std::pair<uint64_t, uint64_t>;

TEST_F(Presenter, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(Presenter&)> run;
  };
  const Case cases[] = {
      {"nothing ready: 1; a hold with nothing presented: false; 2 while a completion is pending",
       [](Presenter& p) {
         EXPECT_EQ(p.next(0), 1);
         // A hold with nothing to repeat still counts as a repeat request.
         EXPECT_EQ(od_render_presenter_present_hold(&p.sv), 0);
         EXPECT_EQ(diagnostics().repeat_requests, 1u);
         // Scripts the first completion poll as pending. The first present has nothing to poll and
         // succeeds; the second polls, gets 0 and answers 2 without composing anything new.
         p.f.completion_statuses = {0};
         p.ready(1);
         EXPECT_EQ(p.next(0), 0);
         EXPECT_EQ(p.next(0), 2);
         EXPECT_TRUE(last_trace().flags & OD_TRACE_COMPLETION_FENCE_PENDING);
         EXPECT_EQ(diagnostics().presentation_active, 1);
       }},
      {"a batch presented: composed, swapped, then current; a hold re-presents it and counts a duplicate; "
       "it is a pending batch until its completion is back",
       [](Presenter& p) {
         p.ready(1);
         EXPECT_EQ(diagnostics().batch_pending, 1) << "ready";
         EXPECT_EQ(p.next(0), 0);
         EXPECT_EQ(diagnostics().batch_pending, 1) << "its completion not polled yet";
         PresentationDiagnostics d = diagnostics();
         EXPECT_EQ(d.composed, 1u);
         EXPECT_EQ(d.swap_authorizations, 1u);
         EXPECT_EQ(d.core_presented_callbacks, 1u);
         EXPECT_EQ(d.swap_authorized.source_sequence, 1u);
         EXPECT_EQ(p.f.swaps, 1u);
         EXPECT_TRUE(last_trace().flags & OD_TRACE_SWAP_CALLBACK_RETURNED);
         EXPECT_EQ(last_trace().presenter_result, 0u);
         // A present polls the outstanding completion before it looks for a new batch. That poll
         // is what moves batch 1 to current, even though the answer is 1.
         EXPECT_EQ(p.next(0), 1) << "its completion polled, nothing new";
         EXPECT_EQ(slot_of(1)->state, uint32_t(kCurrent));
         EXPECT_EQ(diagnostics().batch_pending, 0) << "on screen, waiting for nothing";
         EXPECT_EQ(diagnostics().slots_in_use, 1u);
         EXPECT_EQ(od_render_presenter_present_hold(&p.sv), 1);
         d = diagnostics();
         EXPECT_EQ(d.batch_pending, 1) << "presented again, its completion pending";
         EXPECT_EQ(d.presented_holds, 1u);
         EXPECT_EQ(d.duplicates, 1u);
         EXPECT_EQ(d.composed, 1u) << "a repeat is no new composition";
         // The compose service does run again for the hold; the diagnostics counter above leaves
         // the repeat out.
         EXPECT_EQ(p.f.composes, 2u);
         EXPECT_EQ(p.alpha(), Alpha(1, 1));
       }},
      {"a new batch not yet due while another is on screen is a guard and stays ready",
       [](Presenter& p) {
         // Gives the batches real deadlines. Cases that never sync the clock present at tick 0
         // without waiting.
         p.lock_clock();
         p.ready(1);
         EXPECT_EQ(p.next(p.deadline(1)), 0);
         p.ready(2);
         // One nanosecond after batch 1 was due, batch 2 is still almost a frame away, so it is
         // left alone and the empty answer is counted as a guard.
         EXPECT_EQ(p.next(p.deadline(1) + 1), 1);
         EXPECT_EQ(diagnostics().guard_empties, 1u);
         EXPECT_EQ(slot_of(2)->state, uint32_t(kReady));
         EXPECT_EQ(p.next(p.deadline(2) + 3000000), 0) << "late: shown whole";
         EXPECT_EQ(p.alpha(), Alpha(1, 1));
         EXPECT_EQ(diagnostics().due_wholes, 2u) << "both were due";
         // The present came 3000000 ns after the deadline, so the remaining time is -3 ms;
         // lateness is kept as a negative number.
         EXPECT_EQ(diagnostics().last_remaining_ms, -3);
       }},
      {"phases: deadline 5 ms ahead gives 2/4, 4 ms ahead 3/4; a successor waits, the phase never goes back",
       [](Presenter& p) {
         p.f.edit = interpolating;
         p.lock_clock();
         p.ready(1);
         p.ready(2);
         EXPECT_EQ(p.next(p.deadline(1)), 0);
         // The interval is about 16.67 ms, so a quarter is about 4.17 ms. With 5 ms left two
         // quarters have passed, giving 2/4; with 4 ms left three have passed, giving 3/4.
         EXPECT_EQ(p.next(p.deadline(2) - 5000000), 0);
         EXPECT_EQ(p.alpha(), Alpha(2, 4));
         EXPECT_EQ(slot_of(2)->phase_count, 4u);
         p.ready(3);  // a successor of 2: it waits while 2 has phases left
         EXPECT_EQ(p.next(p.deadline(2) - 4000000), 0);
         EXPECT_EQ(p.alpha(), Alpha(3, 4));
         EXPECT_EQ(slot_of(3)->state, uint32_t(kReady));
         // A hold does not go through next(), so the clock is moved by hand. Time advances by 1
         // ms, yet the hold must repeat the last alpha.
         p.f.tick_ns = p.deadline(2) - 3000000;
         EXPECT_EQ(od_render_presenter_present_hold(&p.sv), 1);
         EXPECT_EQ(p.alpha(), Alpha(3, 4));
         EXPECT_EQ(diagnostics().duplicates, 1u) << "the hold did not advance the phase";
         const PresentationDiagnostics d = diagnostics();
         // Four presents have succeeded by now, the hold among them, but both counts stay at 3.
         EXPECT_EQ(d.phases, 3u);
         EXPECT_EQ(d.visual_only_updates, 3u);
         EXPECT_EQ(d.last_phase_index, 3u);
       }},
      {"a candidate that is not a successor preempts the phases",
       [](Presenter& p) {
         p.f.edit = interpolating;
         p.lock_clock();
         p.ready(1);
         p.ready(2);
         EXPECT_EQ(p.next(p.deadline(1)), 0);
         EXPECT_EQ(p.next(p.deadline(2) - 5000000), 0);
         // Replaces the interpolating hook, so batch 3 no longer names batch 2 as its predecessor.
         // It therefore need not wait for the phases of 2, unlike the successor in the case
         // before.
         p.f.edit = [](GlNativeCompileResult& e, uint64_t&) { e.temporal_id = 99; };
         p.ready(3);
         EXPECT_EQ(p.next(p.deadline(3)), 0);
         EXPECT_EQ(usable_slot(state().presented_ref), slot_of(3));
         EXPECT_EQ(slot_of(2), nullptr) << "the previous batch retired";
       }},
      {"a compose failure at a partial alpha makes the batch whole-only; it is shown whole next",
       [](Presenter& p) {
         p.f.edit = interpolating;
         p.lock_clock();
         p.ready(1);
         p.ready(2);
         EXPECT_EQ(p.next(p.deadline(1)), 0);
         // Scripted after batch 1 is on screen, so the failure hits the first compose of batch 2.
         p.f.compose_results = {false};
         EXPECT_EQ(p.next(p.deadline(2) - 5000000), 5);
         EXPECT_EQ(p.alpha(), Alpha(2, 4));
         // The batch is not lost: it returns to ready with partial alphas ruled out, and the next
         // present composes it at 1/1.
         EXPECT_EQ(slot_of(2)->whole_only, 1);
         EXPECT_EQ(slot_of(2)->state, uint32_t(kReady));
         EXPECT_EQ(diagnostics().compose_failures, 1u);
         EXPECT_EQ(p.next(p.deadline(2)), 0);
         EXPECT_EQ(p.alpha(), Alpha(1, 1));
       }},
      {"a compose failure at a whole alpha retires a new batch",
       [](Presenter& p) {
         p.ready(1);
         // A batch without a predecessor is composed at 1/1 from the start. There is no simpler
         // way left to show it, so a failure here retires it.
         p.f.compose_results = {false};
         EXPECT_EQ(p.next(0), 5);
         EXPECT_EQ(slot_of(1), nullptr);
         EXPECT_TRUE(last_trace().flags & OD_TRACE_COMPOSE_FAILED);
         EXPECT_TRUE(last_trace().flags & OD_TRACE_RETIRED_BEFORE_SWAP);
         EXPECT_TRUE(p.f.all_released());
       }},
      {"a completion status of 2 answers 3 and counts a fence failure",
       [](Presenter& p) {
         p.ready(1);
         EXPECT_EQ(p.next(0), 0);
         // Set after the present, so the next call meets it when it polls that present's
         // completion.
         p.f.completion_statuses = {2};
         EXPECT_EQ(p.next(0), 3);
         EXPECT_EQ(diagnostics().fence_failures, 1u);
         EXPECT_TRUE(last_trace().flags & OD_TRACE_COMPLETION_FENCE_FAILED);
         // The swap has already returned, so the failed completion does not take the batch off the
         // screen.
         EXPECT_EQ(slot_of(1)->state, uint32_t(kCurrent));
       }},
      {"the present time going backwards on the latched clock disables timing (1/1, no guard)",
       [](Presenter& p) {
         p.f.edit = interpolating;
         p.lock_clock();
         p.ready(1);
         p.ready(2);
         EXPECT_EQ(p.next(p.deadline(1)), 0);
         // One nanosecond earlier than the last present. Batch 2 is far from due, but with timing
         // off it is neither guarded nor split into phases and is shown whole at once.
         EXPECT_EQ(p.next(p.deadline(1) - 1), 0);
         EXPECT_EQ(p.alpha(), Alpha(1, 1));
         EXPECT_EQ(diagnostics().guard_empties, 0u);
       }},
      {"an invalidation retires the presented batch with its trace marked; the drain releases everything",
       [](Presenter& p) {
         p.ready(1);
         EXPECT_EQ(p.next(0), 0);
         // Invalidation retires the batch at once, but its endpoint and commit are released by the
         // drain, which the presenter's owner has to run.
         od_render_timeline_invalidate(5);
         EXPECT_EQ(diagnostics().presentation_active, 0);
         EXPECT_EQ(diagnostics().stale_batches, 1u);
         EXPECT_TRUE(last_trace().flags & OD_TRACE_INVALIDATED);
         EXPECT_FALSE(last_trace().flags & OD_TRACE_RETIRED_BEFORE_SWAP) << "its swap returned";
         EXPECT_EQ(od_render_presenter_drain_retirements(&p.sv), 1);
         EXPECT_TRUE(p.f.all_released());
         commit_test::expect_all_released();
       }},
      {"another owner or a missing service is refused",
       [](Presenter& p) {
         // A complete table with the wrong owner: presenting answers 6, while the drain and the
         // clock sync answer 0.
         PresenterServices other = p.f.presenter(kOwner + 1);
         EXPECT_EQ(od_render_presenter_present_next(&other), 6);
         EXPECT_EQ(od_render_presenter_drain_retirements(&other), 0);
         EXPECT_EQ(od_render_presenter_sync_source_clock(&other, 0, 0, 0, 1, 0), 0);
         // Back to the right owner, so the 5 below comes from the missing swap service alone.
         other = p.sv;
         other.swap = nullptr;
         EXPECT_EQ(od_render_presenter_present_next(&other), 5);
         EXPECT_EQ(od_render_presenter_present_next(nullptr), 5);
       }},
      {"the phase helpers",
       [](Presenter&) {
         struct Count {
           uint32_t a, b, c;
           uint8_t ok;
           uint64_t n;
         };
         // 240 with c = 2 gives the same 2 phases as 120 with c = 1. The smallest rate still gives
         // one phase rather than none, and a zero in a or c is refused with n left at 0.
         for (const Count& c : {Count{120, 1, 1, 1, 2}, Count{60, 1, 1, 1, 1}, Count{1, 1, 1, 1, 1},
                                Count{240, 1, 2, 1, 2}, Count{0, 1, 1, 0, 0}, Count{60, 1, 0, 0, 0}}) {
           uint64_t n = 0;
           EXPECT_EQ(od_render_presentation_phase_count(c.a, c.b, c.c, &n), c.ok) << c.a << " " << c.c;
           EXPECT_EQ(n, c.n) << c.a << " " << c.c;
         }
         uint64_t n = 0, d = 0;
         EXPECT_EQ(od_render_presentation_phase_alpha(2, 4, &n, &d), 1);
         // The fraction comes back as given, 2/4 and not 1/2. Valid phases run from 1 to the
         // count, so 5 of 4 and 0 of 4 are refused.
         EXPECT_EQ(Alpha(n, d), Alpha(2, 4));
         EXPECT_EQ(od_render_presentation_phase_alpha(5, 4, &n, &d), 0);
         EXPECT_EQ(od_render_presentation_phase_alpha(0, 4, &n, &d), 0);
         // Three alpha calls were made and one was accepted; the counter shows 1.
         EXPECT_EQ(diagnostics().visual_only_updates, 1u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tears down the state of the previous round, or the framework's own SetUp in the first one,
    // before setting up again.
    TearDown();
    SetUp();
    // Scripts, hooks and recorded alphas of the last case go with the old object; begin() must
    // come after this, since it takes its tables from the new one.
    f.~FakeServices();
    new (&f) FakeServices();
    begin();
    c.run(*this);
  }
}

}  // namespace
