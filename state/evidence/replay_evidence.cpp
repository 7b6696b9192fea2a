// The replay evidence report: gathering, the verdict and the top-level
// layout. The sections are written by the replay_evidence_*.cpp files.
#include <string.h>

#include <fstream>
#include <memory>

#include "state/evidence/evidence.h"
#include "state/evidence/replay_evidence.h"
#include "state/replay/replay_internal.h"

namespace input_replay {

namespace {

// Bounds the copied events, not the reported total: with 5000 failures, 4096 are requested and
// total stays 5000.
constexpr uint64_t kMaxRetiredEvents = 4096;

struct Verdict {
  uint32_t requested = 0, effective = 0;  // R, and E after promotion
  bool native_claim = false;
  bool pass = false;
};

// Holds when presentation is quiesced with interpolation and smoothing not in effect and no
// history held. Modes 1 and 2 need it, mode 0 does not.
bool presentation_gate(const OdRenderAuthModeSnapshot& m) {
  return m.quiesced && !m.interpolation_effective && !m.smooth_effective && m.history_count == 0;
}

// Settles the requested and effective modes first, then judges them, and last joins the result
// with the stop reason, backend, baseline and producer family. The fallback values stay zero when
// the bridge gave no snapshot, so a missing bridge does not fail the verdict by itself.
Verdict decide(const ReplayState& replay, const ReplayEvidenceRecords& r, const char* backend, bool stop_ok) {
  Verdict v;
  v.requested = r.mode.requested_render_mode;
  v.effective = r.mode.effective_render_mode;
  const bool bridge = r.bridge_status == 0;
  uint32_t fallback_reason = 0;
  uint64_t fallback_delta = 0;
  bool overflowed = false;
  if (bridge) {
    v.requested = r.bridge.requested_render_mode;
    // The bridge's effective mode is taken only when the two sources disagree on the request. With
    // mode 0/0 and bridge 2/2 the result is 2/2; when the requests agree, the mode snapshot's
    // effective value stands.
    if (r.mode.requested_render_mode != r.bridge.requested_render_mode) v.effective = r.bridge.effective_render_mode;
    fallback_reason = r.bridge.scene_fallback_reason;
    fallback_delta = r.bridge.scene_fallback_count_delta;
    overflowed = r.bridge.fallback_count_overflowed != 0;
  }
  v.native_claim = native_claim_holds(r.stream);
  const bool gate = presentation_gate(r.mode);
  const bool stream_quiet = !r.stream.enabled && r.mode.substitution_count == 0 && r.stream.total_consumed == 0;

  bool decided = false;
  bool mode_ok = false;
  // Promotion: an effective mode of 0 is raised to the requested one when the bridge reports no
  // fallback. Requested 1 becomes 1/1. Requested 2 is raised only with a native claim; without it
  // the pair stays 2/0 and fails the equality test below.
  if (v.effective == 0 && bridge && fallback_reason == 0 && fallback_delta == 0) {
    if (v.requested == 1) {
      v.effective = 1;
      mode_ok = !overflowed && stream_quiet && gate;
      decided = true;
    } else if (v.requested == 2 && v.native_claim) {
      v.effective = 2;
      mode_ok = !overflowed && gate;
      decided = true;
    }
  }
  if (!decided && fallback_delta == 0 && !overflowed && fallback_reason == 0 && v.effective == v.requested) {
    if (v.requested == 2)
      mode_ok = v.native_claim && gate;
    else if (v.requested == 0)
      mode_ok = stream_quiet;
    else
      mode_ok = stream_quiet && gate;
  }
  const bool family = producer_family_verdict(replay.family_requested, r.shadow.producer_family, v.requested);
  // An incomplete baseline counts against the replay only if the trace asked for one.
  const bool baseline = !replay.file.baseline_requested || r.baseline.complete != 0;
  v.pass = stop_ok && backend && strcmp(backend, "opengl") == 0 && baseline && mode_ok && family;
  return v;
}

// A trace with a checkpoint must have stopped for reason 1, one without for reason 3.
bool stop_check(const ReplayState& replay) {
  return replay.stop_reason == (replay.file.checkpoint_present ? 1u : 3u);
}

// A checkpoint seen earlier by a trace that kept running to its end prints
// the wanted value; otherwise the value the host read.
uint16_t checkpoint_field(const ReplayState& replay, uint16_t observed) {
  return replay.checkpoint_seen && replay.file.schema >= 2 ? replay.file.checkpoint_equals : observed;
}

int read_presentation_record(uint64_t sequence, GlPresEvent* out) { return gl_renderer_pres_get(sequence, out); }

void gather(const ReplayState& replay, ReplayEvidenceRecords* r);

}  // namespace

// Reads only what was gathered beforehand. The verdict is computed first because status is the
// first key.
bool write_evidence_document(std::ostream& out, const ReplayState& replay, const ReplayEvidenceRecords& r,
                             uint16_t observed, const char* backend) {
  const bool stop_ok = stop_check(replay);
  const Verdict v = decide(replay, r, backend, stop_ok);
  EvidenceJson j(out);
  j.begin_object();
  j.string("status", v.pass ? "PASS" : "FAIL");
  j.string("render_mode", render_mode_name(v.requested));
  // A replay the run stopped before its end says so, whatever it watched.
  if (replay.stop_reason == kStoppedBeforeEnd) j.string("completion", "stopped_before_end");
  if (replay.file.checkpoint_present) {
    j.begin_object("checkpoint");
    j.u64("field_id", checkpoint_field(replay, observed));
    j.end_object();
  } else {
    // A replay stopped early has already written its completion, and a second one would duplicate
    // the key.
    if (replay.stop_reason != kStoppedBeforeEnd) j.string("completion", "trace_complete");
    j.null("checkpoint");
  }
  j.string("backend", backend ? backend : "");

  NativeRenderRecords native;
  native.requested = v.requested;
  native.effective = v.effective;
  native.native_claim = v.native_claim;
  native.mode = r.mode;
  native.ui_ot = r.shadow.ui_ot;
  native.stream = &r.stream;
  if (r.bridge_status == 0) native.bridge = r.bridge;
  write_native_render_section(j, native);

  write_baseline_section(j, replay.file.baseline_requested, r.baseline);
  write_midpoint_section(j, r.midpoint, r.history);
  write_retired_failures_section(j, r.retired);
  write_context_sections(j, replay, r.counters);
  write_shadow_section(j, r.shadow);
  if (replay.family_requested) write_producer_family_section(j, r.shadow);
  // Needs both a native request and an installed runtime, so readers must accept its absence.
  if (v.requested == 2 && r.native_work_installed)
    write_native_work_section(j, r.native_work, replay, ReplayEnd{stop_ok, observed}, backend);
  j.end_object();
  return j.finish();
}

// Opens the file before gathering, so a path that cannot be opened returns without finalizing the
// baseline.
bool write_evidence(const char* path, uint16_t observed, const char* backend) {
  if (!path || !*path) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return false;
  const ReplayState& replay = replay_state();
  // The stream snapshot alone is some 40 KiB: off the guest's stack.
  auto records = std::make_unique<ReplayEvidenceRecords>();
  gather(replay, records.get());
  if (!write_evidence_document(out, replay, *records, observed, backend)) return false;
  // Closed before the check so that errors from the last flush are seen.
  out.close();
  return !out.fail();
}

namespace {

void gather(const ReplayState& replay, ReplayEvidenceRecords* r) {
  gather_native_work(replay, stop_check(replay), &r->native_work_installed, &r->native_work);
  r->counters = replay.observed.counters;
  // Must precede the snapshot, which would otherwise be taken of a baseline not yet finalized.
  native_render_baseline_finalize();
  native_render_baseline_snapshot(&r->baseline);
  r->retired.total = gl_renderer_retired_failure_event_total();
  r->retired.overflow = gl_renderer_retired_failure_event_overflow();
  guest_render_native_stream_snapshot(&r->stream);
  gl_renderer_native_midpoint_diag(&r->midpoint);
  const uint64_t wanted = r->retired.total < kMaxRetiredEvents ? r->retired.total : kMaxRetiredEvents;
  r->retired.events.assign(wanted, GlRetiredFailureEvent{});
  const uint64_t stored = wanted ? gl_renderer_retired_failure_events(r->retired.events.data(), wanted) : 0;
  // Cuts off entries that were never filled, so that the tally sees only real events: 10 wanted
  // and 7 stored leaves 7.
  r->retired.events.resize(stored < wanted ? stored : wanted);
  tally_retired_failures(&r->retired);
  r->history = presentation_history_stats(gl_renderer_pres_total(), read_presentation_record);
  gather_shadow_records(&r->shadow);
  psx_od_render_auth_mode_snapshot(&r->mode);
  r->bridge_status = guest_render_bridge_snapshot(&r->bridge);
  // Clears whatever a failed call may have left behind.
  if (r->bridge_status != 0) r->bridge = GuestRenderBridgeSnapshot{};
}

}  // namespace

}  // namespace input_replay
