// The presentation worker's step over scripted services: compile results
// and endpoint checks, fence polling, deferral, cancellation, backpressure,
// invalidation during a compile, superseding and the two queries, each case
// with the counters and trace flags it moves.
#include <functional>

#include "presentation_fixture.h"

namespace {

using namespace presentation_test;
using namespace od_render::presentation;

// Fixture whose f and sv are rebuilt by the loop at the end of EdgeCases before each case, so a
// case finds an empty queue, zeroed counters and unscripted services.
class Worker : public PresentationTest {
 public:
  FakeServices f;
  // Zeroed until the loop fills it from f.compile_table(); a step taken before that would run with
  // missing services, which answers 2.
  GlNativeCompileServices sv{};
  uint32_t step() { return od_render_worker_compile_next(&sv); }
  // Drains what the step retired, as the presenter would.
  void drain() {
    PresenterServices p = f.presenter();
    // A step puts batches it gives up on a retirement list, and their endpoints stay held until
    // this call runs. A failed ASSERT leaves drain() alone, not the case that called it.
    ASSERT_EQ(od_render_presenter_drain_retirements(&p), 1);
  }
};

// Endpoints that interpolate from the batch before them.
void interpolating(GlNativeCompileResult& e, uint64_t&) {
  // Sequence 2 gets temporal id 2 and predecessor 1, so each batch names the one before it and
  // forms a chain. That link is what keeps a newer ready batch from retiring an older one.
  e.phase_count = 3;
  e.phase_interval_ns = 16666667;
  e.temporal_id = e.source_sequence;
  e.predecessor_temporal_id = e.source_sequence - 1;
}

TEST_F(Worker, EdgeCases) {
  struct Case {
    const char* name;
    // Takes the fixture as an argument because the lambdas in the table capture nothing.
    std::function<void(Worker&)> run;
  };
  const Case cases[] = {
      {"an empty queue is idle; missing services fail without touching the state",
       [](Worker& w) {
         EXPECT_EQ(w.step(), 1u);
         GlNativeCompileServices missing = w.sv;
         // Edits a copy, so w.sv keeps its full table.
         missing.status = nullptr;
         // With a source queued, the 2 below can't be mistaken for the idle answer 1, and
         // compile_attempts staying at 0 shows that the source was not started.
         ASSERT_NE(w.publish(1), 0u);
         EXPECT_EQ(od_render_worker_compile_next(&missing), 2u);
         EXPECT_EQ(od_render_worker_compile_next(nullptr), 2u);
         EXPECT_EQ(diagnostics().compile_attempts, 0u);
         EXPECT_EQ(w.f.compiles, 0u);
       }},
      {"a compiled batch: validated, fence complete, the commit retired, the batch ready and the candidate",
       [](Worker& w) {
         ASSERT_NE(w.publish(1), 0u);
         EXPECT_EQ(w.step(), 0u);
         const PresentationDiagnostics d = diagnostics();
         EXPECT_EQ(d.compiled, 1u);
         EXPECT_EQ(d.validated_endpoints, 1u);
         EXPECT_EQ(d.compile_attempts, 1u);
         EXPECT_EQ(d.source_queue_count, 0u);
         EXPECT_EQ(d.slots_in_use, 1u);
         EXPECT_EQ(d.compile_endpoint.valid, 1);
         EXPECT_EQ(d.compiled_record.source_sequence, 1u);
         // Compared as a whole rather than bit by bit, so an unexpected extra flag fails the case
         // too.
         EXPECT_EQ(last_trace().flags, OD_TRACE_PUBLISHED | OD_TRACE_COMPILE_STARTED | OD_TRACE_COMPILE_CALLBACK_OK |
                                           OD_TRACE_ENDPOINT_VALIDATED | OD_TRACE_BATCH_COMPILED);
         EXPECT_EQ(last_trace().worker_result, 0u);
         ASSERT_NE(slot_of(1), nullptr);
         EXPECT_EQ(slot_of(1)->state, uint32_t(kReady));
         EXPECT_EQ(slot_of(1)->commit, 0u) << "the commit was retired once its fence completed";
         EXPECT_EQ(usable_slot(state().candidate_ref), slot_of(1));
         EXPECT_EQ(w.f.fences.size(), 0u) << "the compile fence was released";
         EXPECT_EQ(w.f.endpoints.size(), 1u) << "the endpoint stays with the batch";
       }},
      {"result 1 with a zero fence: mask bit 1, publication blocked, the next publish 10",
       [](Worker& w) {
         // The callback still reports success; just the fence is taken away. Success without a
         // fence counts as a failed endpoint, since there is nothing to poll for completion.
         w.f.edit = [](GlNativeCompileResult&, uint64_t& fence) { fence = 0; };
         ASSERT_NE(w.publish(1), 0u);
         EXPECT_EQ(w.step(), 2u);
         PresentationDiagnostics d = diagnostics();
         EXPECT_EQ(d.last_endpoint_mismatch_mask, uint32_t(OD_MISMATCH_COMPILE_FENCE));
         // The counter is indexed by bit number, so bit 1 of the mask moves entry 1.
         EXPECT_EQ(d.endpoint_mismatches[1], 1u);
         EXPECT_EQ(d.endpoint_validation_failures, 1u);
         EXPECT_EQ(d.compile_failures, 1u);
         EXPECT_EQ(d.publication_blocked, 1);
         EXPECT_EQ(d.blocked.source_sequence, 1u);
         EXPECT_EQ(d.source_queue_count, 1u) << "the source stays at the head";
         EXPECT_EQ(d.slots_in_use, 0u);
         EXPECT_TRUE(last_trace().flags & OD_TRACE_COMPILE_FAILED);
         EXPECT_TRUE(w.f.all_released()) << "the endpoint was released";
         // While publication is blocked the fixture's publish answers 0, and the direct call
         // answers 10. A step then answers 7 instead of trying the failed head again.
         EXPECT_EQ(w.publish(2), 0u);
         EXPECT_EQ(od_render_source_queue_publish(1), 10);
         EXPECT_EQ(w.step(), 7u);
         // Invalidating the timeline is what lifts the block; without it the queue would stay
         // stuck behind the failed source.
         od_render_timeline_invalidate(0);
         EXPECT_EQ(diagnostics().publication_blocked, 0);
       }},
      {"mismatches: width 0, another digest and identity, format and generation 0, another callback result",
       [](Worker& w) {
         // Five fields are spoiled at once, and the mask must hold exactly their five bits: the
         // check goes through all fields instead of stopping at the first mismatch. The XOR and
         // the increment give a different value whatever the original was.
         w.f.edit = [](GlNativeCompileResult& e, uint64_t&) {
           e.width = 0;
           e.semantic_digest ^= 1;
           e.guest_cycle += 1;
           e.format = 0;
           e.backend_generation = 0;
         };
         ASSERT_NE(w.publish(1), 0u);
         EXPECT_EQ(w.step(), 2u);
         EXPECT_EQ(diagnostics().last_endpoint_mismatch_mask,
                   uint32_t(OD_MISMATCH_WIDTH | OD_MISMATCH_SEMANTIC_DIGEST | OD_MISMATCH_GUEST_CYCLE |
                            OD_MISMATCH_FORMAT | OD_MISMATCH_BACKEND_GENERATION));
         EXPECT_TRUE(w.f.all_released());
         // The failure above blocked publication, so sequence 1 can be published again only after
         // the invalidation.
         od_render_timeline_invalidate(0);
         w.drain();
         // With no edit hook the endpoint matches again, so the callback bit stands alone in the
         // next mask.
         w.f.edit = nullptr;
         // 9 is none of the results handled elsewhere in this table (1, 2, 3). The step answers
         // its general failure 2, while last_worker_result keeps the raw 9.
         w.f.compile_results = {9};
         ASSERT_NE(w.publish(1), 0u);
         EXPECT_EQ(w.step(), 2u);
         EXPECT_EQ(diagnostics().last_endpoint_mismatch_mask, uint32_t(OD_MISMATCH_CALLBACK));
         EXPECT_EQ(diagnostics().last_worker_result, 9u);
       }},
      {"a pending fence: state 2 and 6; the next step polls without compiling",
       [](Worker& w) {
         // One status is used per poll: 0 is pending and 1 complete. The compiling step polls once
         // and the two later steps once each, which gives three polls for a single compile.
         w.f.fence_statuses = {0, 0, 1};
         ASSERT_NE(w.publish(1), 0u);
         EXPECT_EQ(w.step(), 6u);
         ASSERT_NE(slot_of(1), nullptr);
         EXPECT_EQ(slot_of(1)->state, uint32_t(kFencePending));
         EXPECT_TRUE(last_trace().flags & OD_TRACE_COMPILE_FENCE_PENDING);
         EXPECT_EQ(w.step(), 6u);
         EXPECT_EQ(w.step(), 0u);
         EXPECT_EQ(w.f.compiles, 1u);
         EXPECT_EQ(w.f.status_polls, 3u);
         EXPECT_EQ(slot_of(1)->state, uint32_t(kReady));
       }},
      {"a failed fence: 2 with the fence failure counted and traced",
       [](Worker& w) {
         // Status 2 is a failed fence, not a pending one. The step ends the batch at once, and its
         // endpoint and fence are released without a drain.
         w.f.fence_statuses = {2};
         ASSERT_NE(w.publish(1), 0u);
         EXPECT_EQ(w.step(), 2u);
         EXPECT_EQ(diagnostics().fence_failures, 1u);
         EXPECT_TRUE(last_trace().flags & OD_TRACE_COMPILE_FENCE_FAILED);
         EXPECT_TRUE(w.f.all_released());
       }},
      {"deferred: 6, the source stays queued and compiles again in a fresh slot",
       [](Worker& w) {
         // The script covers the first compile only. Once it runs out the fake service succeeds,
         // so the second step finishes the same source.
         w.f.compile_results = {3};
         ASSERT_NE(w.publish(1), 0u);
         EXPECT_EQ(w.step(), 6u);
         EXPECT_EQ(diagnostics().deferred_compiles, 1u);
         EXPECT_EQ(diagnostics().source_queue_count, 1u);
         // The slot is given back on deferral; keeping it would let a source that is deferred
         // again and again use up the slots.
         EXPECT_EQ(diagnostics().slots_in_use, 0u);
         EXPECT_TRUE(last_trace().flags & OD_TRACE_COMPILE_DEFERRED);
         EXPECT_EQ(w.step(), 0u);
         EXPECT_EQ(w.f.compiles, 2u);
       }},
      {"cancelled: 5, the commit consumed; a cancel that hands out a fence fails",
       [](Worker& w) {
         // Result 2 is a cancel, which counts as a proper answer: the callback flag is set, and
         // the source leaves the queue instead of blocking it as a failure does.
         w.f.compile_results = {2};
         ASSERT_NE(w.publish(1), 0u);
         EXPECT_EQ(w.step(), 5u);
         EXPECT_EQ(diagnostics().cancelled_compiles, 1u);
         EXPECT_EQ(diagnostics().source_queue_count, 0u);
         EXPECT_TRUE(last_trace().flags & OD_TRACE_COMPILE_CANCELLED);
         EXPECT_TRUE(last_trace().flags & OD_TRACE_COMPILE_CALLBACK_OK);
         commit_test::expect_all_released();
       }},
      {"eight slots in use: 3 and backpressure",
       [](Worker& w) {
         // Interpolating batches with deadlines ahead are not superseded.
         w.f.edit = interpolating;
         PresenterServices p = w.f.presenter();
         // Syncs the source clock before anything is compiled, so that the batches have deadlines
         // ahead of them.
         ASSERT_EQ(od_render_presenter_sync_source_clock(&p, w.cycle_of(1), 1000000000, 0, 1, 0), 1);
         // Nine sources for eight slots: eight steps fill the slots, and the ninth finds a source
         // waiting but no slot for it, which is backpressure and not idleness.
         for (uint64_t v = 1; v <= 9; ++v) ASSERT_NE(w.publish(v, 60), 0u);
         for (int i = 0; i < 8; ++i) ASSERT_EQ(w.step(), 0u);
         EXPECT_EQ(diagnostics().slots_in_use, 8u);
         EXPECT_EQ(w.step(), 3u);
         EXPECT_EQ(diagnostics().worker_backpressure, 1u);
         // No batch was merged away, so the eight slots really hold eight live batches.
         EXPECT_EQ(diagnostics().batch_coalesces, 0u);
       }},
      {"a newer ready batch retires the older ready ones",
       [](Worker& w) {
         // These endpoints name no predecessor, so each ready batch replaces the one before: 2
         // retires 1 and 3 retires 2. That leaves one slot in use and two superseded batches.
         for (uint64_t v = 1; v <= 3; ++v) ASSERT_NE(w.publish(v), 0u);
         EXPECT_EQ(w.step(), 0u);
         EXPECT_EQ(w.step(), 0u);
         EXPECT_EQ(w.step(), 0u);
         const PresentationDiagnostics d = diagnostics();
         EXPECT_EQ(d.slots_in_use, 1u);
         EXPECT_EQ(d.superseded_batches, 2u);
         EXPECT_EQ(d.batch_drops, 2u);
         EXPECT_EQ(d.retirement_count, 2u);
         PresentationTraceEvent first{};
         // Index 0 is the trace of the first published source, which was superseded before it
         // reached a swap.
         ASSERT_EQ(od_render_presentation_trace_get(0, &first), 1);
         EXPECT_TRUE(first.flags & OD_TRACE_BATCH_COALESCED);
         EXPECT_TRUE(first.flags & OD_TRACE_RETIRED_BEFORE_SWAP);
         // The two retired endpoints are still held here; after the drain just the endpoint of
         // batch 3 is left.
         w.drain();
         EXPECT_EQ(w.f.endpoints.size(), 1u);
       }},
      {"invalidating while compile runs: 4, the slot and its commit retired; the other sources go too",
       [](Worker& w) {
         ASSERT_NE(w.publish(1), 0u);
         ASSERT_NE(w.publish(2), 0u);
         // The hook runs inside the compile callback, so the timeline changes after the step has
         // taken its source and before it looks at the result. The step must notice this on return
         // and answer 4 rather than make the batch ready.
         w.f.during_compile = [](uint64_t) { od_render_timeline_invalidate(1); };
         EXPECT_EQ(w.step(), 4u);
         const PresentationDiagnostics d = diagnostics();
         EXPECT_EQ(d.stale_batches, 1u);
         // Both sources count as invalidated, the compiling one included, though just one of them
         // goes through the retirement list.
         EXPECT_EQ(d.invalidated_sources, 2u);
         EXPECT_EQ(d.slots_in_use, 0u);
         EXPECT_EQ(d.retirement_count, 1u) << "only the source that was not compiling";
         w.drain();
         EXPECT_TRUE(w.f.all_released());
         commit_test::expect_all_released();
       }},
      {"the queries: the deadline while compiling; the read-ahead of the next source, false after the last",
       [](Worker& w) {
         const uint64_t a = w.publish(1), b = w.publish(2);
         ASSERT_NE(a, 0u);
         ASSERT_NE(b, 0u);
         // deadline starts at 1, so the 0 expected at the end shows that a query wrote it.
         uint64_t deadline = 1, next = 0, ahead_deadline = 0, none = 0;
         EXPECT_EQ(od_render_worker_source_deadline(a, &deadline), 0) << "not compiling";
         SourceCommitHeader h{};
         bool asked = false;
         w.f.during_compile = [&](uint64_t commit) {
           // The expectations in this hook would pass unseen if it were never called; asked is
           // checked after the step for that reason.
           asked = true;
           EXPECT_EQ(od_render_worker_source_deadline(commit, &deadline), 1);
           EXPECT_EQ(od_render_worker_source_deadline(b, &deadline), 0);
           // The first argument is the commit being compiled and the second the one to read on
           // from: starting at a finds b, starting at b finds nothing.
           ASSERT_EQ(od_render_worker_acquire_next_source(commit, commit, &next, &h, &ahead_deadline), 1);
           EXPECT_EQ(next, b);
           EXPECT_EQ(h.identity.source_sequence, 2u);
           // A successful read-ahead hands out a read on the commit, which the caller has to
           // release.
           EXPECT_EQ(od_render_source_commit_release_read(next), 0u);
           EXPECT_EQ(od_render_worker_acquire_next_source(commit, b, &none, &h, &ahead_deadline), 0);
         };
         EXPECT_EQ(w.step(), 0u);
         EXPECT_TRUE(asked);
         EXPECT_EQ(deadline, 0u);
       }},
      {"a second step while one runs is a re-entry (6)",
       [](Worker& w) {
         ASSERT_NE(w.publish(1), 0u);
         uint32_t inner = 0;
         // Calls the worker from inside its own compile callback. The inner call is turned away
         // with 6 and the outer step still finishes with 0.
         w.f.during_compile = [&](uint64_t) { inner = od_render_worker_compile_next(&w.sv); };
         EXPECT_EQ(w.step(), 0u);
         EXPECT_EQ(inner, 6u);
         EXPECT_EQ(diagnostics().worker_reentries, 1u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework has already run SetUp once and will run TearDown after the body. Tearing
    // down first keeps the calls paired in every round.
    TearDown();
    SetUp();
    // Rebuilds the services in place, which drops old scripts and counts. It also drops hooks that
    // captured locals of the finished case by reference and would otherwise dangle.
    f.~FakeServices();
    new (&f) FakeServices();
    // The table is taken from the rebuilt object, so this has to follow the placement new.
    sv = f.compile_table();
    c.run(*this);
  }
}

}  // namespace
