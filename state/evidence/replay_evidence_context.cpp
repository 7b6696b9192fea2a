// The replay and guest context sections of the replay evidence report:
// what the replay observed of the game and how far it got.
#include "state/evidence/replay_evidence.h"
#include "state/replay/replay_internal.h"

namespace input_replay {

namespace {

// Turns what the replay recorded into JSON sections, written straight into whatever object the
// caller has open, and judges none of it. write_context_sections goes from the last snapshots to
// the recorded histories and the counters, and passes entries of the two histories to
// write_semantic and write_transition, which open keyless objects because they are array elements.
// A begin call needs its matching end before the next section starts, or the keys that follow land
// in the wrong object.
void write_semantic(EvidenceJson& j, const SemanticTransition& t) {
  j.begin_object();
  j.u64("vblank", t.vblank);
  j.u64("requested_module", t.scene.requested_module);
  j.u64("active_module", t.scene.active_module);
  j.u64("field_id", t.scene.field_id);
  j.u64("game_progress", t.scene.game_progress);
  j.boolean("context_valid", t.scene.context_valid);
  // The cast to a signed 32-bit value comes before widening, so a field holding 0xFFFFFFFF is
  // written as -1 and not as 4294967295.
  j.s64("loader_registered", int32_t(t.loader_registered));
  j.s64("loader_file_found", int32_t(t.loader_file_found));
  j.end_object();
}

// Repeats the scene and loader keys of write_semantic, without context_valid, and adds CD and
// media state. The shared keys are spelled out in both functions, so a renamed key must change in
// both to keep the two lists comparable.
void write_transition(EvidenceJson& j, const ReplayTransition& t) {
  j.begin_object();
  j.u64("vblank", t.state.vblank);
  j.u64("requested_module", t.state.scene.requested_module);
  j.u64("active_module", t.state.scene.active_module);
  j.u64("field_id", t.state.scene.field_id);
  j.u64("game_progress", t.state.scene.game_progress);
  j.u64("cd_pending_cmd", t.state.cd_pending_cmd);
  j.s64("cd_reading", int32_t(t.state.cd_reading));
  j.s64("cd_sector_available", int32_t(t.state.cd_sector_available));
  j.s64("loader_registered", int32_t(t.state.loader_registered));
  j.s64("loader_file_found", int32_t(t.state.loader_file_found));
  j.boolean("fmv_active", t.fmv_active);
  j.boolean("xa_streaming", t.xa_streaming);
  j.u64("mdec_decode_count", t.mdec_decode_count);
  j.end_object();
}

}  // namespace

// The counters arrive as their own argument, although replay.observed holds a counters record too,
// which derive reads for its traversal test. The two sections agree only if the caller passes
// matching values.
void write_context_sections(EvidenceJson& j, const ReplayState& replay, const ReplayCounters& counters) {
  const ObservationRecord& o = replay.observed;
  j.begin_object("context");
  j.boolean("valid", o.last_snapshot.context_valid);
  // The report's id is the snapshot's field_id, the same value the terminal test in derive
  // compares with the wanted checkpoint.
  j.u64("id", o.last_snapshot.field_id);
  j.u64("raw_id", o.last_snapshot.raw_id);
  j.u64("progress", o.last_snapshot.game_progress);
  j.u64("requested_module", o.last_snapshot.requested_module);
  j.u64("active_module", o.last_snapshot.active_module);
  j.end_object();

  j.begin_object("media");
  j.boolean("fmv_active", o.last_media.fmv_active);
  j.boolean("xa_streaming", o.last_media.xa_streaming);
  j.u64("mdec_decode_count", o.last_media.mdec_decode_count);
  j.end_object();

  j.begin_object("media_observation");
  j.u64("samples", o.samples);
  j.boolean("fmv_seen", o.fmv_seen);
  j.u64("fmv_active_samples", o.fmv_active_samples);
  j.u64("fmv_first_vblank", o.fmv_first_vblank);
  j.u64("fmv_last_vblank", o.fmv_last_vblank);
  j.boolean("xa_seen", o.xa_seen);
  j.u64("xa_streaming_samples", o.xa_streaming_samples);
  j.u64("xa_first_vblank", o.xa_first_vblank);
  j.u64("xa_last_vblank", o.xa_last_vblank);
  j.u64("first_mdec_decode_count", o.first_mdec_decode_count);
  j.u64("max_mdec_decode_count", o.max_mdec_decode_count);
  j.end_object();

  // The loader and cd objects are both read from this one record.
  const LoaderState& l = o.last_loader;
  j.begin_object("loader");
  j.s64("active", int32_t(l.loader_active));
  j.s64("registered", int32_t(l.loader_registered));
  j.s64("regions_checked", int32_t(l.loader_regions_checked));
  j.s64("file_found", int32_t(l.loader_file_found));
  j.end_object();

  j.begin_object("cd");
  j.s64("has_disc", int32_t(l.cd_has_disc));
  j.s64("reading", int32_t(l.cd_reading));
  j.s64("sector_available", int32_t(l.cd_sector_available));
  j.s64("pending_pending", int32_t(l.cd_pending_pending));
  j.u64("pending_cmd", l.cd_pending_cmd);
  j.u64("queued_cmd", l.cd_queued_cmd);
  j.end_object();

  j.boolean("semantic_overflow", o.semantic_overflow);
  j.begin_array("semantic_transitions");
  // Entries keep the order of the record; an empty record still gives an empty array, so the key
  // is present either way.
  for (const SemanticTransition& t : o.semantic_transitions) write_semantic(j, t);
  j.end_array();

  j.begin_object("replay");
  j.u64("action_index", replay.action_index);
  j.u64("action_polls", replay.action_polls);
  j.u64("action_vblanks", replay.action_vblanks);
  j.u64("checkpoint_seen_vblank", replay.checkpoint_seen_vblank);
  // The number of states loaded stands next to how far the replay got: a 600-state trace left
  // after 450 shows 600 and 450. whole_trace needs both to equal the declared length.
  j.u64("trace_state_count", replay.file.trace.size());
  j.u64("trace_index", replay.trace_index);
  // The stop reason, latch failure and lifecycle stage go out as plain numbers; no name table is
  // applied here.
  j.u64("stop_reason", replay.stop_reason);
  j.u64("latch_failure", replay.latch_failure);
  j.u64("lifecycle_stage", replay.lifecycle_stage);
  j.u64("lifecycle_neutral_polls", replay.lifecycle_neutral_polls);
  j.u64("completed_cycles", replay.completed_cycles);
  j.end_object();

  j.begin_array("transitions");
  for (const ReplayTransition& t : o.transitions) write_transition(j, t);
  j.end_array();

  j.begin_object("sio");
  // The values up to analog describe the last receipt alone, while the counts after it come from
  // the observation record itself.
  j.u64("polls", o.last_receipt.polls);
  j.u64("slot", o.last_receipt.slot);
  j.u64("id", o.last_receipt.id);
  j.u64("ack", o.last_receipt.ack);
  j.u64("buttons_low", o.last_receipt.buttons_low);
  j.u64("buttons_high", o.last_receipt.buttons_high);
  j.boolean("analog", o.last_receipt.analog);
  j.u64("neutral_count", o.neutral_count);
  j.u64("start_count", o.start_count);
  j.u64("cross_count", o.cross_count);
  j.u64("cross_first", o.cross_first);
  j.u64("cross_last", o.cross_last);
  j.u64("other_count", o.other_count);
  j.end_object();

  j.begin_object("guest_sequence");
  // The same counter is written again under counters, so a change of source must be made in both
  // places.
  j.u64("vblank_latches", counters.vblank_latches);
  j.end_object();

  j.begin_object("counters");
  j.u64("vblank_latches", counters.vblank_latches);
  j.u64("guest_vblank_callbacks", counters.guest_vblank_callbacks);
  j.u64("trace_state_latches", counters.trace_state_latches);
  j.u64("provider_updates", counters.provider_updates);
  j.u64("capture_samples", counters.capture_samples);
  j.u64("mapping_reads", counters.mapping_reads);
  j.u64("sio_applies", counters.sio_applies);
  j.end_object();

  // The replay drives input only through its virtual gamepads.
  j.begin_object("prohibited_apis");
  j.boolean("net_pad", false);
  j.boolean("direct_sio", false);
  j.boolean("debug_input_override", false);
  j.boolean("ram_writes", false);
  j.end_object();
}

}  // namespace input_replay
