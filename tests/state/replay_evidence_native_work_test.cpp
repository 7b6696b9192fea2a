// The native work runtime health of the replay evidence report: the reason
// ladder, the accounting relations and the end-of-file drain.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "state/evidence/replay_evidence.h"
#include "state/replay/replay_internal.h"

namespace {

using input_replay::EvidenceJson;
using input_replay::NativeWorkRecords;
using input_replay::ReplayState;

bool has(const std::string& doc, const std::string& text) { return doc.find(text) != std::string::npos; }

// A v3 trace of four VBlanks, latched whole.
ReplayState whole_trace() {
  // Trace length, trace index, VBlank budget and the six counters below all say 4. Setting just
  // mapping_reads to 3 is enough to make the report call the replay incomplete.
  ReplayState r;
  r.active = true;
  r.file.schema = 3;
  r.file.vblank_budget = 4;
  r.file.trace.resize(4);
  r.trace_index = 4;
  // Stop reason 3 is the one that write passes on as a replay that reached its end.
  r.stop_reason = 3;
  input_replay::ReplayCounters& n = r.observed.counters;
  n.vblank_latches = n.trace_state_latches = n.provider_updates = n.capture_samples = n.mapping_reads =
      n.sio_applies = 4;
  return r;
}

// Five commits published, acknowledged, compiled and presented in epoch 1.
NativeWorkRecords clean_work() {
  NativeWorkRecords r;
  input_replay::SemanticPresentationView& p = r.second;
  p.current_epoch = 1;
  p.published = p.acked = 5;
  // Five endpoints go with the five swap successes below. Adding one presented hold without
  // another swap breaks the accounting relation.
  p.presented_endpoints = 5;
  p.publication_open = true;
  // The published, authorised and acknowledged identities all name epoch 1, sequence 5, in step
  // with the compiler's last compiled epoch and sequence.
  p.last_published = {1, 5, true};
  p.last_swap_authorized = {1, 5, true};
  p.last_acked = {1, 5, true};
  // The report compares two copies of the presentation view to see whether it held still. A test
  // that wants a stable snapshot must therefore change both copies alike, so this copy is taken
  // only once the view is filled in.
  r.first = p;
  r.compiler.renderer_applied_native_work = 5;
  r.compiler.last_compiled_epoch = 1;
  r.compiler.last_compiled_sequence = 5;
  r.pipeline.last_presented_epoch = 1;
  r.pipeline.swap_successes = 5;
  r.drain.required = r.drain.complete = true;
  return r;
}

std::string write(const NativeWorkRecords& r, const ReplayState& replay, const char* backend = "opengl") {
  std::ostringstream out;
  EvidenceJson j(out);
  j.begin_object();
  // The section writes keys, not a complete value, so it needs the enclosing object opened here.
  // The end state is derived from the replay's stop reason, which lets a case change it through
  // ReplayState alone.
  input_replay::write_native_work_section(j, r, replay, input_replay::ReplayEnd{replay.stop_reason == 3, 0}, backend);
  j.end_object();
  j.finish();
  return out.str();
}

TEST(ReplayEvidenceNativeWork, ReasonLadder) {
  // A reason fixes neither the status nor the health on its own, so each case states both. An
  // incomplete replay, for example, blocks the runtime status while the native work itself still
  // counts as healthy.
  struct Case {
    const char* reason;
    void (*change)(NativeWorkRecords&, ReplayState&);
    const char* backend;
    const char* status;
    const char* health;
  } cases[] = {
      {"completed_without_runtime_errors", [](NativeWorkRecords&, ReplayState&) {}, "opengl", "PASS", "healthy"},
      {"runtime_unavailable", [](NativeWorkRecords&, ReplayState&) {}, "software", "BLOCKED", "blocked"},
      {"runtime_unavailable", [](NativeWorkRecords& r, ReplayState&) { r.second.epoch_exhausted = true; }, "opengl",
       "BLOCKED", "blocked"},
      {"fatal_halted", [](NativeWorkRecords& r, ReplayState&) { r.fatal_halted = true; }, "opengl", "BLOCKED",
       "blocked"},
      {"source_lane_blocked", [](NativeWorkRecords& r, ReplayState&) { r.second.lane_blocked = true; }, "opengl",
       "BLOCKED", "blocked"},
      {"pipeline_errors", [](NativeWorkRecords& r, ReplayState&) { r.pipeline.swap_failures = 1; }, "opengl", "BLOCKED",
       "blocked"},
      {"pipeline_errors", [](NativeWorkRecords& r, ReplayState&) { r.repository.identity_collisions = 1; }, "opengl",
       "BLOCKED", "blocked"},
      {"pipeline_errors", [](NativeWorkRecords& r, ReplayState&) { r.second.stale_commits = 2; }, "opengl", "BLOCKED",
       "blocked"},
      {"counter_accounting",
       [](NativeWorkRecords& r, ReplayState&) { r.first.presented_holds = r.second.presented_holds = 1; }, "opengl",
       "BLOCKED", "blocked"},
      {"counter_accounting", [](NativeWorkRecords& r, ReplayState&) { r.second.acked = r.first.acked = 6; }, "opengl",
       "BLOCKED", "blocked"},
      {"native_work_not_observed",
       [](NativeWorkRecords& r, ReplayState&) {
         // Swaps and presented endpoints are zeroed together, so the two counts stay equal as they
         // are in the clean work and what remains is simply that nothing was presented.
         r.pipeline.swap_successes = 0;
         r.first.presented_endpoints = r.second.presented_endpoints = 0;
       },
       "opengl", "BLOCKED", "blocked"},
      {"replay_incomplete_or_invalid",
       [](NativeWorkRecords&, ReplayState& s) { s.observed.counters.mapping_reads = 3; }, "opengl", "BLOCKED",
       "healthy"},
      {"replay_incomplete_or_invalid", [](NativeWorkRecords&, ReplayState& s) { s.stop_reason = 2; }, "opengl",
       "BLOCKED", "healthy"},
      {"replay_incomplete_or_invalid", [](NativeWorkRecords&, ReplayState& s) { s.file.checkpoint_present = true; },
       "opengl", "BLOCKED", "healthy"},
      {"eof_drain_failed",
       [](NativeWorkRecords& r, ReplayState&) {
         // The clean work starts with its drain complete, so that flag has to be cleared before
         // the drain is marked as failed or, in the next case, as unable to wait.
         r.drain.complete = false;
         r.drain.failed = true;
       },
       "opengl", "BLOCKED", "blocked"},
      {"eof_host_service_unavailable",
       [](NativeWorkRecords& r, ReplayState&) {
         r.drain.complete = false;
         r.drain.wait_unavailable = true;
       },
       "opengl", "PENDING", "pending"},
      {"work_pending_at_snapshot", [](NativeWorkRecords& r, ReplayState&) { r.work.builder_pending = true; }, "opengl",
       "PENDING", "pending"},
      {"work_pending_at_snapshot", [](NativeWorkRecords& r, ReplayState&) { r.pipeline.pending_present = 1; }, "opengl",
       "PENDING", "pending"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Both records are rebuilt for each case, so changes never build up from one case to the next.
    NativeWorkRecords r = clean_work();
    ReplayState replay = whole_trace();
    c.change(r, replay);
    const std::string doc = write(r, replay, c.backend);
    // The opening brace in the pattern makes the status the first key of the object, followed
    // directly by the reason and then the native work.
    EXPECT_TRUE(has(doc, std::string("{\"runtime_status\":\"") + c.status + "\",\"runtime_reason\":\"" + c.reason +
                             "\",\"native_work\":{"))
        << doc.substr(0, 120);
    EXPECT_TRUE(has(doc, std::string("\"health\":\"") + c.health + "\""));
  }
}

TEST(ReplayEvidenceNativeWork, ErrorsAndAccounting) {
  NativeWorkRecords r = clean_work();
  r.pipeline.swap_failures = 1;
  std::string doc = write(r, whole_trace());
  const size_t errors = doc.find("\"errors\":{");
  ASSERT_NE(errors, std::string::npos);
  // The errors object holds no nested objects, so its text runs up to the first closing brace
  // after its key.
  const std::string list = doc.substr(errors, doc.find('}', errors) - errors);
  size_t pairs = 0;
  // Each pair contributes one colon, and the "errors" key itself adds one more, so 27 pairs give
  // 28.
  for (char c : list) pairs += c == ':';
  EXPECT_EQ(pairs, 28u);  // the key of the object and its 27 pairs
  EXPECT_TRUE(has(list, "{\"rejected_commits\":0,"));
  EXPECT_TRUE(has(list, "\"swap_failures\":1,"));
  EXPECT_TRUE(has(list, "\"resource_identity_collisions\":0"));
  // A failed swap is an error but not a bookkeeping contradiction, so the accounting stays valid.
  EXPECT_TRUE(has(doc, "\"accounting_valid\":true},\"drops\""));
  EXPECT_TRUE(has(doc, "\"invalidation_reason_names\":[\"reset\",\"restore\",\"rollback\",\"disc_change\","
                       "\"artifact_change\",\"scene_change\"]"));
  EXPECT_TRUE(has(doc, "\"last_endpoint_temporal_status\":\"not_applicable\""));

  // The two copies of the semantic presentation differ.
  r = clean_work();
  // One copy now says 4 published and the other 5. Relations between counters that moved during
  // the snapshot prove nothing, so the accounting is reported as null instead of false and the
  // status is PENDING.
  r.first.published = 4;
  doc = write(r, whole_trace());
  EXPECT_TRUE(has(doc, "\"snapshot_stable\":false"));
  EXPECT_TRUE(has(doc, "\"accounting_valid\":null},\"drops\""));
  EXPECT_TRUE(has(doc, "\"runtime_status\":\"PENDING\""));

  r = clean_work();
  // Status 18 still has a name and 19 does not. A number without a name must come out as
  // "unknown".
  r.compiler.last_endpoint_temporal_status = 19;
  EXPECT_TRUE(has(write(r, whole_trace()), "\"last_endpoint_temporal_status\":\"unknown\""));
  r.compiler.last_endpoint_temporal_status = 18;
  EXPECT_TRUE(has(write(r, whole_trace()), "\"last_endpoint_temporal_status\":\"whole_only\""));
}

TEST(ReplayEvidenceNativeWork, DrainRequirement) {
  ReplayState replay = whole_trace();
  EXPECT_TRUE(input_replay::eof_drain_required(replay, true));
  // Passing false switches the requirement off even for a trace that was replayed whole.
  EXPECT_FALSE(input_replay::eof_drain_required(replay, false));
  // Each case breaks one condition of a whole trace, and any one of them is enough to make the
  // drain unnecessary. "Stopped early", for instance, leaves the index at 3 of 4 entries.
  struct Case {
    const char* name;
    void (*change)(ReplayState&);
  } cases[] = {
      {"inactive", [](ReplayState& s) { s.active = false; }},
      {"schema 1", [](ReplayState& s) { s.file.schema = 1; }},
      {"actions left", [](ReplayState& s) { s.file.actions.resize(1); }},
      {"no declared length", [](ReplayState& s) { s.file.vblank_budget = 0; }},
      {"stopped early", [](ReplayState& s) { s.trace_index = 3; }},
      {"latch failure", [](ReplayState& s) { s.latch_failure = 1; }},
  };
  for (const Case& c : cases) {
    replay = whole_trace();
    c.change(replay);
    EXPECT_FALSE(input_replay::eof_drain_required(replay, true)) << c.name;
  }
}

struct FakeHost {
  int passes = 0;
  // The counter is tested for zero and then decremented. A value of 0 fails the first wait, 2
  // would allow two waits and fail the third, and -1 moves away from zero, so the waits in these
  // tests keep succeeding.
  int waits_before_failure = -1;  // the wait fails after this many waits
  int busy_passes = 0;            // passes on which the worker is still busy
  bool drain_ok = true;
  bool halted = false;
  int drains = 0;
};
// The service lambdas capture nothing and work on this shared object, so each scenario assigns a
// new FakeHost before running the drain.
FakeHost g_host;

input_replay::NativeWorkServices fake_services() {
  input_replay::NativeWorkServices s;
  s.fatal_halted = [] { return g_host.halted; };
  // The view is reset on each call, so apart from the busy flag it shows no outstanding work.
  s.fill = [](input_replay::SemanticPresentationView* p, GlNativePipelineDiagnostics*) {
    *p = input_replay::SemanticPresentationView{};
    p->publication_open = true;
    // The pass number is compared before it is incremented. With busy_passes at 3, passes 0, 1 and
    // 2 report a busy worker and pass 3 is the first idle one.
    p->worker_busy = g_host.passes < g_host.busy_passes;
    ++g_host.passes;
  };
  s.wait_for_host = [] { return g_host.waits_before_failure-- != 0; };
  s.drain = [](uint64_t cycles) {
    // The drain has to receive the value that guest_cycles returns below, not a count of its own.
    EXPECT_EQ(cycles, 1234u);
    ++g_host.drains;
    return g_host.drain_ok;
  };
  s.guest_cycles = [] { return uint64_t(1234); };
  return s;
}

TEST(ReplayEvidenceNativeWork, EndOfFileDrain) {
  g_host = FakeHost{};
  // The very first wait fails. That is reported as the host service being unavailable, not as a
  // failed drain, and the queue must not have been drained by then.
  g_host.waits_before_failure = 0;
  input_replay::EofDrain d = input_replay::run_eof_drain(fake_services());
  EXPECT_TRUE(d.required && d.wait_unavailable && !d.complete && !d.failed);
  EXPECT_EQ(g_host.drains, 0);

  // The worker stays busy for three passes; the queue drains once.
  g_host = FakeHost{};
  g_host.busy_passes = 3;
  d = input_replay::run_eof_drain(fake_services());
  EXPECT_TRUE(d.complete && !d.failed && !d.wait_unavailable);
  // Three busy passes and one idle pass make four fills. The drain count of 1 shows that the queue
  // is not drained again on every pass.
  EXPECT_EQ(g_host.passes, 4);
  EXPECT_EQ(g_host.drains, 1);

  g_host = FakeHost{};
  // A drain that returns false ends the run as failed, and it must not be marked complete as well.
  g_host.drain_ok = false;
  d = input_replay::run_eof_drain(fake_services());
  EXPECT_TRUE(d.failed && !d.complete);

  g_host = FakeHost{};
  g_host.halted = true;
  d = input_replay::run_eof_drain(fake_services());
  EXPECT_TRUE(d.failed);
  // A halted host is looked at exactly once, so the loop does not go on polling after the halt.
  EXPECT_EQ(g_host.passes, 1);
}

}  // namespace
