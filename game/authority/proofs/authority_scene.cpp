// The authority scene (see authority_scene.h). One static record; the trace
// ring, its sequence, the highest bridge scene id seen and the IR handle
// survive begin, reset and abort. The first trace record of a process is
// numbered 1, so the first proven run counts more than three events.
#include "game/authority/proofs/authority_scene.h"

#include <cstddef>
#include <cstring>

#include "game/authority/proofs/authority_scene_internal.h"

// Tracks one producer run as a state machine held in a single static record. A begin checks the
// profile and moves IDLE or ABORTED to BEGUN; accepted hook events then lead through ENTERED and
// CALLED to COMPLETE, each one repeating the profile's identities and contract. Packets are bound
// and native insertions appended only between entry and return, while the bridge producer is open.
// Failures in the run meet in abort_scene, which drops the bridge scene and the IR contents too. A
// completed scene needs a reset or abort before the next begin. Members placed before trace are
// wiped together, so their position matters.
struct AuthScene {
  // Cleared at every begin and reset.
  StaticAuthProfile profile;
  AuthRunValues run;
  StaticAuthIdentityBlock observed_game[2];
  uint8_t manifest_sha256[32];
  uint64_t bridge_scene_id;
  uint64_t bridge_state_id;
  GuestRenderBridgeProducerHandle producer_handle;
  uint64_t producers_begun;
  // Stays 0 while packets are being bound; return_event fills it from the finalized bridge state,
  // and an abort sets it back to 0.
  uint64_t bound_packet_count;
  uint64_t accepted_event_count;
  uint32_t accepted_kinds[3];
  // Set by the entry event. Later events must come from the same source, and aborts without an
  // event of their own are traced under it (0 if no entry came).
  uint32_t first_hook_source;
  uint32_t state;
  uint32_t reason;
  uint32_t disposition;
  uint8_t producer_open, aborted, completed, native_result_bound;
  // Kept for the life of the process.
  AuthTraceRecord trace[OD_RENDER_AUTH_TRACE_CAPACITY];
  uint64_t trace_sequence;
  // Slot the next record goes to; once the ring is full this is also the oldest record.
  uint64_t trace_head;
  uint64_t trace_count;
  // Set once the record numbered UINT64_MAX is written, so the sequence never wraps to 0; only a
  // new seed lifts it.
  bool trace_frozen;
  RenderIr* ir;
  // Raised by abort and reset, not by completion. Begin refuses ids up to and including this one,
  // so a scene id cannot be used again.
  uint64_t highest_scene_id;
};

namespace {

// Zero initialization gives state IDLE (0) and a null IR handle; od_render_auth_process_owner
// fills the handle on first use.
AuthScene s_scene = [] {
  AuthScene s{};
  s.trace_sequence = 1;
  return s;
}();

bool all_zero(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

bool handle_ok(const AuthScene* scene) { return scene == &s_scene; }

// Wipes the bytes in front of trace, which also sets the state to IDLE. A new member that must
// outlive a scene belongs at or after trace, a per-scene one before it.
void clear_scene(AuthScene& s) {
  std::memset(&s, 0, offsetof(AuthScene, trace));
}

// Modes 1 and 2 map to themselves and other values fall back to 0, so a mode of 3 gives original
// rendering.
uint32_t disposition_of_kind(uint32_t kind) { return kind == 2 ? 2 : kind == 1 ? 1 : 0; }

// Reads ids, run values and disposition from the scene, so callers must update those before they
// append.
void trace_append(AuthScene& s, uint32_t source, uint32_t kind, uint32_t reason, uint32_t type) {
  if (s.trace_frozen) return;
  AuthTraceRecord& r = s.trace[s.trace_head];
  r.sequence = s.trace_sequence;
  r.bridge_scene_id = s.bridge_scene_id;
  r.bridge_state_id = s.bridge_state_id;
  r.producer_record_id = s.run.producer_record_id;
  r.call_site_record_id = s.run.call_site_record_id;
  r.producer_entry_pc = s.run.producer_entry_pc;
  r.call_pc = s.run.call_pc;
  r.return_pc = s.run.return_pc;
  r.call_target = s.run.call_target;
  r.hook_source = source;
  r.hook_kind = kind;
  r.reason = reason;
  r.record_type = type;
  r.disposition = s.disposition;
  // With 64 slots, a record written to slot 63 moves the head back to 0, and the next one
  // overwrites the oldest.
  s.trace_head = (s.trace_head + 1) % OD_RENDER_AUTH_TRACE_CAPACITY;
  if (s.trace_count < OD_RENDER_AUTH_TRACE_CAPACITY) ++s.trace_count;
  if (s.trace_sequence == UINT64_MAX)
    s.trace_frozen = true;
  else
    ++s.trace_sequence;
}

// What traces an abort: nothing (begin, binding, insertion failures), the
// failing hook event, or the scene's first event source with kind 1.
struct AbortTrace {
  bool traced;
  uint32_t type;
  const StaticAuthExecution* execution;
};
constexpr AbortTrace kUntraced{false, 0, nullptr};

// Turns the scene ABORTED and returns 3, so callers can return its result directly. Profile, run
// values, ids and observed identities stay in place, and a snapshot still shows what failed.
int abort_scene(AuthScene& s, uint32_t reason, AbortTrace trace) {
  GuestRenderBridgeSnapshot snap;
  // An aborted scene keeps disposition 2 when native mode was requested, and otherwise, or when
  // the bridge gives no snapshot, falls back to 0. Here the requested mode counts, while
  // return_event goes by the effective one.
  s.disposition = guest_render_bridge_snapshot(&snap) == 0 && snap.requested_render_mode == 2 ? 2 : 0;
  if (s.reason == 0) s.reason = reason;
  s.state = OD_RENDER_AUTH_ABORTED;
  s.bound_packet_count = 0;
  s.aborted = 1;
  s.producer_open = s.completed = s.native_result_bound = 0;
  // Burns the id even when begin itself failed: after a failed begin with id 7, another begin with
  // 7 returns 2 and 8 is the lowest accepted.
  if (s.highest_scene_id < s.bridge_scene_id) s.highest_scene_id = s.bridge_scene_id;
  guest_render_bridge_abort_scene(1);
  if (s.ir) od_render_ir_reset(s.ir);
  if (trace.traced) {
    // Aborts that no hook event caused have no execution record, so the source of the entry event
    // stands in, with kind 1.
    const uint32_t source = trace.execution ? trace.execution->hook_source : s.first_hook_source;
    const uint32_t kind = trace.execution ? trace.execution->hook_kind : 1;
    trace_append(s, source, kind, s.reason, trace.type);
  }
  return 3;
}

// Checks the contract on its own, without the profile: nonzero digests, word-aligned nonzero
// addresses, one call to the expected callee, and a call that lies inside its window together with
// its delay slot.
bool contract_valid(const StaticAuthCallContract& c) {
  const auto word = [](uint32_t v) { return v != 0 && v % 4 == 0; };
  if (c.format == 0 || all_zero(c.call_window_digest, 32)) return false;
  if (!word(c.call_window_start) || c.call_window_length < 8) return false;
  if (!word(c.call_pc) || !word(c.call_target) || !word(c.return_pc)) return false;
  if (c.call_opcode != 3 || c.expected_callee == 0 || c.expected_callee != c.call_target || c.call_count != 1)
    return false;
  if (c.present != 1 || c.delay_slot_branch != 0 || all_zero(c.manifest_sha256, 32)) return false;
  // From 0xFFFFFFF8 on, call_pc + 8 would wrap in 32 bits (0xFFFFFFF8 + 8 gives 0), and the return
  // address comparison below would be meaningless.
  if (c.call_pc >= 0xFFFFFFF8u) return false;
  // Computed in 64 bits so that a window reaching the top of the address space does not wrap. With
  // start 0x80010000 and length 16 the end is 0x80010010: a call at 0x80010008 fits exactly, one
  // at 0x8001000C would need 0x80010014 and is refused.
  const uint64_t window_end = uint64_t(c.call_window_start) + c.call_window_length;
  if (c.call_pc < c.call_window_start || uint64_t(c.call_pc) + 8 > window_end) return false;
  return c.return_pc == c.call_pc + 8;
}

// Compares field by field, so padding bytes in the struct cannot make equal contracts differ. A
// field added to the contract has to be added here too, or a mismatch in it goes unnoticed.
bool contracts_equal(const StaticAuthCallContract& a, const StaticAuthCallContract& b) {
  return a.format == b.format && std::memcmp(a.call_window_digest, b.call_window_digest, 32) == 0 &&
         a.call_window_start == b.call_window_start && a.call_window_length == b.call_window_length &&
         a.call_pc == b.call_pc && a.call_target == b.call_target && a.return_pc == b.return_pc &&
         a.call_opcode == b.call_opcode && a.expected_callee == b.expected_callee && a.call_count == b.call_count &&
         a.present == b.present && a.delay_slot_branch == b.delay_slot_branch &&
         std::memcmp(a.manifest_sha256, b.manifest_sha256, 32) == 0;
}

void fill_result(const AuthScene& s, AuthHookResult* out) {
  out->disposition = s.disposition;
  out->reason = s.reason;
  out->native_result_bound = s.native_result_bound;
}

// Common exit for a refused hook event: aborts, traces the event under its own source and kind,
// then fills the result, which must come last to show the reason and disposition the abort has
// set.
int hook_failure(AuthScene& s, uint32_t reason, const StaticAuthExecution* e, AuthHookResult* out) {
  const int r = abort_scene(s, reason, {true, OD_RENDER_AUTH_TRACE_ABORT, e});
  fill_result(s, out);
  return r;
}

// Opens the IR and then the bridge producer for the same scene and state ids. False at any step
// makes the caller abort the scene, which undoes whatever was already opened.
bool entry_event(AuthScene& s, const StaticAuthExecution* e) {
  // Stored ahead of the steps that can fail, so the snapshot of an aborted entry still carries the
  // observed identities and source.
  s.observed_game[0] = e->game_expected;
  s.observed_game[1] = e->game_observed;
  s.first_hook_source = e->hook_source;
  GuestRenderBridgeSnapshot snap;
  if (guest_render_bridge_snapshot(&snap) != 0) return false;
  if (od_render_ir_begin(s.ir, s.bridge_scene_id, s.bridge_state_id, s.profile.contract.format) != 0) return false;
  GuestRenderBridgeProvenance provenance{};
  provenance.source_kind = snap.effective_render_mode == 2 ? 0 : 1;
  if (guest_render_bridge_producer_begin(s.bridge_scene_id, s.bridge_state_id, &provenance, &s.producer_handle) != 0)
    return false;
  ++s.producers_begun;
  s.producer_open = 1;
  s.state = OD_RENDER_AUTH_ENTERED;
  return true;
}

// Closes the run in a fixed order: end the producer, finalize the IR, finalize the bridge state,
// then compare their records. The completion fields are written only after the last check, so a
// false return never leaves a scene marked complete.
bool return_event(AuthScene& s) {
  if (!s.producer_open) return false;
  GuestRenderBridgeProducerRecord producer;
  if (guest_render_bridge_producer_end(&producer, s.producer_handle) != 0) return false;
  if (producer.scene_id != s.bridge_scene_id || producer.state_id != s.bridge_state_id ||
      producer.slot != s.producer_handle.slot)
    return false;
  s.producer_open = 0;
  const uint64_t format = s.profile.contract.format;
  if (od_render_ir_finalize(s.ir, s.bridge_scene_id, s.bridge_state_id, format) != 0) return false;
  RenderIrSnapshot ir;
  if (od_render_ir_snapshot(s.ir, &ir) != 0 || !ir.finalized) return false;
  GuestRenderBridgeStateKey key;
  GuestRenderBridgeSnapshot snap;
  if (guest_render_bridge_finalize_state(s.bridge_scene_id, s.bridge_state_id, &key) != 0 ||
      guest_render_bridge_snapshot(&snap) != 0)
    return false;
  // Entry is accepted once per scene, so producers_begun is 1 here and the bridge must have
  // counted exactly one producer in this state.
  if (key.scene_id != s.bridge_scene_id || key.state_id != s.bridge_state_id || key.producer_count != s.producers_begun)
    return false;
  // The producer's bindings must start at 0 and number as many as the state's, so no binding of
  // the state lies outside this run.
  if (producer.first_binding != 0 || producer.binding_count != key.binding_count) return false;
  s.completed = 1;
  // A native result needs at least one bound packet. In mode 2 with no bindings the disposition is
  // still 2, but native_result_bound stays 0, so the two must be read separately.
  if (snap.effective_render_mode == 2 && key.binding_count != 0) {
    s.native_result_bound = 1;
    s.disposition = 2;
  } else {
    s.native_result_bound = 0;
    s.disposition = disposition_of_kind(snap.effective_render_mode);
  }
  s.bound_packet_count = key.binding_count;
  s.state = OD_RENDER_AUTH_COMPLETE;
  return true;
}

// Binding in the state a (provisional or not) binding needs.
int binding_state(const AuthScene& s, uint32_t wanted) {
  if (s.state == OD_RENDER_AUTH_ABORTED) return 3;
  if (s.state != wanted || !s.producer_open || s.aborted || s.completed || s.native_result_bound) return 2;
  return 0;
}

// A packet the bridge refuses costs the whole scene, not just that packet, because the proof
// covers all the work of the run. The caller must have checked the state first.
int bind(AuthScene& s, uint32_t packet_address, uint32_t primitive_index) {
  if (guest_render_bridge_bind_packet(packet_address, primitive_index, s.producer_handle) != 0)
    return abort_scene(s, OD_RENDER_AUTH_REASON_TRANSACTION_FAILURE, kUntraced);
  return 0;
}

}  // namespace

// Sets the next record number and lifts a freeze; records already in the ring stay. Seeding
// UINT64_MAX lets one more record in before the trace freezes again.
void od_render_auth_trace_seed(uint64_t next_sequence) {
  s_scene.trace_sequence = next_sequence;
  s_scene.trace_frozen = false;
}

// Acquires the process's render IR on the first call and keeps it. After a failure the handle is
// null again, so a later call tries anew.
int od_render_auth_process_owner(AuthScene** out) {
  if (!out) return 1;
  if (!s_scene.ir && od_render_ir_process_owner(&s_scene.ir) != 0) {
    s_scene.ir = nullptr;
    return 2;
  }
  *out = &s_scene;
  return 0;
}

// Results 1 and 2 leave the current scene untouched. Once past those checks the old values are
// gone, and a bad profile ends in an untraced abort with result 3.
int od_render_auth_scene_begin(AuthScene* scene, uint64_t scene_id, uint64_t state_id,
                               const StaticAuthProfile* profile) {
  if (!handle_ok(scene) || scene_id == 0 || !profile) return 1;
  AuthScene& s = *scene;
  if (scene_id <= s.highest_scene_id) return 2;
  if (s.state != OD_RENDER_AUTH_IDLE && s.state != OD_RENDER_AUTH_ABORTED) return 2;
  clear_scene(s);
  // Copied, so later events are compared with the values given at begin, whatever the caller does
  // with its profile afterwards.
  s.profile = *profile;
  const StaticAuthProfile& p = s.profile;
  s.run = AuthRunValues{p.producer_record_id, p.call_site_record_id, {p.version[0], p.version[1]},
                        p.producer_entry_pc,  p.contract.call_pc,  p.contract.return_pc,
                        p.contract.call_target, p.producer};
  std::memcpy(s.manifest_sha256, p.contract.manifest_sha256, 32);
  s.bridge_scene_id = scene_id;
  s.bridge_state_id = state_id;
  if (!p.producer_record_id || !p.call_site_record_id || !p.version[0] || !p.producer_entry_pc || p.version[1] > 6)
    return abort_scene(s, OD_RENDER_AUTH_REASON_VALIDATION_MISMATCH, kUntraced);
  // The producer must be a different image from the game: equal digests are refused here and again
  // for each event.
  if (all_zero(p.game.sha256, 32) || all_zero(p.producer.sha256, 32) ||
      std::memcmp(p.producer.sha256, p.game.sha256, 32) == 0)
    return abort_scene(s, OD_RENDER_AUTH_REASON_IDENTITY_MISMATCH, kUntraced);
  if (!contract_valid(p.contract)) return abort_scene(s, OD_RENDER_AUTH_REASON_VALIDATION_MISMATCH, kUntraced);
  // The two halves of the pair are checked apart, since a zero half would be missed by testing all
  // 64 bytes at once. The second half must equal the contract's manifest digest.
  if (all_zero(p.identity_pair, 32) || all_zero(p.identity_pair + 32, 32) ||
      std::memcmp(p.identity_pair + 32, p.contract.manifest_sha256, 32) != 0)
    return abort_scene(s, OD_RENDER_AUTH_REASON_CACHE_IDENTITY_MISMATCH, kUntraced);
  // Empties the IR so that items of an earlier scene cannot end up in this run.
  if (!s.ir || od_render_ir_reset(s.ir) != 0)
    return abort_scene(s, OD_RENDER_AUTH_REASON_TRANSACTION_FAILURE, kUntraced);
  s.state = OD_RENDER_AUTH_BEGUN;
  return 0;
}

int od_render_auth_scene_reset(AuthScene* scene) {
  if (!handle_ok(scene)) return 1;
  AuthScene& s = *scene;
  // Must precede clear_scene, which zeroes bridge_scene_id; otherwise the id of a completed scene
  // could be used again.
  if (s.highest_scene_id < s.bridge_scene_id) s.highest_scene_id = s.bridge_scene_id;
  guest_render_bridge_reset_scene();
  if (s.ir) od_render_ir_reset(s.ir);
  clear_scene(s);
  return 0;
}

// Checks the event's order first, then its identities, cache identity and contract, and only then
// acts on it. The out record is filled for results 0 and 3, and left alone for 1 and 2.
int od_render_auth_observe_hook(AuthScene* scene, const StaticAuthExecution* e, AuthHookResult* out) {
  if (!handle_ok(scene) || !e || !out) return 1;
  AuthScene& s = *scene;
  if (s.state == OD_RENDER_AUTH_ABORTED) {
    fill_result(s, out);
    return 3;
  }
  // Handled before the order check, because such an event is no step of the run: it breaks any
  // active or completed scene, yet leaves an idle one idle.
  if (e->hook_kind == OD_RENDER_HOOK_FOREIGN_INTERIOR) {
    if (s.state >= OD_RENDER_AUTH_BEGUN && s.state <= OD_RENDER_AUTH_COMPLETE)
      return hook_failure(s, OD_RENDER_AUTH_REASON_FOREIGN_INTERIOR, e, out);
    return 2;
  }
  // State numbers run one ahead of the expected kind: BEGUN (1) takes kind 0, ENTERED (2) kind 1,
  // CALLED (3) kind 2. A further event after COMPLETE fails here as well and takes back the proof.
  if (e->hook_source > 2 || s.state < OD_RENDER_AUTH_BEGUN || s.state > OD_RENDER_AUTH_CALLED ||
      e->hook_kind != s.state - 1 || (s.accepted_event_count && e->hook_source != s.first_hook_source))
    return hook_failure(s, OD_RENDER_AUTH_REASON_HOOK_SEQUENCE, e, out);
  if (e->producer_entry_pc == 0 || e->producer_entry_pc != s.profile.producer_entry_pc)
    return hook_failure(s, OD_RENDER_AUTH_REASON_VALIDATION_MISMATCH, e, out);
  const uint8_t* game = s.profile.game.sha256;
  if (all_zero(e->game_expected.sha256, 32) || all_zero(e->game_observed.sha256, 32) ||
      all_zero(e->producer.sha256, 32) || std::memcmp(e->game_expected.sha256, game, 32) != 0 ||
      std::memcmp(e->game_observed.sha256, game, 32) != 0 ||
      std::memcmp(e->producer.sha256, s.profile.producer.sha256, 32) != 0 ||
      std::memcmp(e->producer.sha256, e->game_expected.sha256, 32) == 0 ||
      std::memcmp(e->producer.sha256, e->game_observed.sha256, 32) == 0)
    return hook_failure(s, OD_RENDER_AUTH_REASON_IDENTITY_MISMATCH, e, out);
  if (all_zero(e->identity_pair, 32) || all_zero(e->identity_pair + 32, 32) ||
      std::memcmp(e->identity_pair, s.profile.identity_pair, 64) != 0)
    return hook_failure(s, OD_RENDER_AUTH_REASON_CACHE_IDENTITY_MISMATCH, e, out);
  if (!contract_valid(e->contract) || !contracts_equal(e->contract, s.profile.contract))
    return hook_failure(s, OD_RENDER_AUTH_REASON_VALIDATION_MISMATCH, e, out);
  bool ok = true;
  switch (e->hook_kind) {
    case OD_RENDER_HOOK_ENTRY: ok = entry_event(s, e); break;
    case OD_RENDER_HOOK_CALL: s.state = OD_RENDER_AUTH_CALLED; break;
    default: ok = return_event(s); break;
  }
  if (!ok) return hook_failure(s, OD_RENDER_AUTH_REASON_TRANSACTION_FAILURE, e, out);
  // The index stays below 3 because each accepted event moves the state forward and COMPLETE
  // accepts no more.
  s.accepted_kinds[s.accepted_event_count] = e->hook_kind;
  ++s.accepted_event_count;
  trace_append(s, e->hook_source, e->hook_kind, 0, OD_RENDER_AUTH_TRACE_ACCEPTED);
  fill_result(s, out);
  return 0;
}

int od_render_auth_bind_packet(AuthScene* scene, uint32_t packet_address, uint32_t primitive_index) {
  if (!handle_ok(scene)) return 1;
  if (int r = binding_state(*scene, OD_RENDER_AUTH_CALLED)) return r;
  return bind(*scene, packet_address, primitive_index);
}

int od_render_auth_bind_provisional_packet(AuthScene* scene, uint32_t packet_address, uint32_t primitive_index) {
  if (!handle_ok(scene)) return 1;
  if (int r = binding_state(*scene, OD_RENDER_AUTH_ENTERED)) return r;
  return bind(*scene, packet_address, primitive_index);
}

// Binds the packet in the bridge, then adds the matching record to the IR. If the second step
// fails the scene is aborted, so a binding without its IR record never reaches completion.
int od_render_auth_append_native_insertion(AuthScene* scene, uint32_t packet_address, uint32_t primitive_index,
                                           uint32_t order_value, uint8_t insertion, const RenderPrimitive* payload,
                                           bool provisional) {
  if (!handle_ok(scene)) return 1;
  AuthScene& s = *scene;
  if (s.state == OD_RENDER_AUTH_ABORTED) return 3;
  // The provisional flag must match the phase: true between entry and call, false between call and
  // return.
  if (s.state != (provisional ? OD_RENDER_AUTH_ENTERED : OD_RENDER_AUTH_CALLED) || !s.producer_open) return 2;
  if (!payload) return 1;
  if (int r = bind(s, packet_address, primitive_index)) return r;
  RenderIrNativeRecord item{};
  item.header.bound = 1;
  item.header.bound_scene[0] = s.bridge_scene_id;
  item.header.bound_scene[1] = s.bridge_state_id;
  item.header.bind_word = s.producer_handle.slot;
  item.header.bind_slot = primitive_index;
  item.primitive = *payload;
  if (od_render_ir_append_native_insertion(s.ir, &item, order_value, packet_address, insertion) != 0)
    return abort_scene(s, OD_RENDER_AUTH_REASON_TRANSACTION_FAILURE, kUntraced);
  return 0;
}

// Equal page values mean no change and give 0 in any state, even aborted. A real change also voids
// a completed scene.
int od_render_auth_note_code_page_mutation(AuthScene* scene, uint64_t old_page, uint64_t new_page) {
  if (!handle_ok(scene)) return 1;
  if (old_page == new_page) return 0;
  AuthScene& s = *scene;
  if (s.state == OD_RENDER_AUTH_ABORTED) return 3;
  if (s.state < OD_RENDER_AUTH_BEGUN || s.state > OD_RENDER_AUTH_COMPLETE) return 2;
  return abort_scene(s, OD_RENDER_AUTH_REASON_CODE_PAGE_MUTATION, {true, OD_RENDER_AUTH_TRACE_CODE_PAGE, nullptr});
}

// Takes the reasons 1 to 7 only; 0 would leave an aborted scene that reports no reason.
int od_render_auth_abort(AuthScene* scene, uint32_t reason) {
  if (!handle_ok(scene) || reason < 1 || reason > 7) return 1;
  AuthScene& s = *scene;
  if (s.state == OD_RENDER_AUTH_ABORTED) return 3;
  if (s.state < OD_RENDER_AUTH_BEGUN || s.state > OD_RENDER_AUTH_COMPLETE) return 2;
  return abort_scene(s, reason, {true, OD_RENDER_AUTH_TRACE_ABORT, nullptr});
}

int od_render_auth_snapshot(const AuthScene* scene, AuthSceneSnapshot* out) {
  if (!handle_ok(scene) || !out) return 1;
  const AuthScene& s = *scene;
  AuthSceneSnapshot snap{};
  snap.disposition = s.disposition;
  snap.reason = s.reason;
  snap.producer = s.profile.producer;
  snap.run = s.run;
  snap.observed_game[0] = s.observed_game[0];
  snap.observed_game[1] = s.observed_game[1];
  std::memcpy(snap.manifest_sha256, s.manifest_sha256, 32);
  snap.bridge_scene_id = s.bridge_scene_id;
  snap.bridge_state_id = s.bridge_state_id;
  snap.producer_handle = s.producer_handle;
  snap.producers_begun = s.producers_begun;
  snap.bound_packet_count = s.bound_packet_count;
  snap.accepted_event_count = s.accepted_event_count;
  std::memcpy(snap.accepted_kinds, s.accepted_kinds, sizeof snap.accepted_kinds);
  snap.trace_record_count = s.trace_count;
  snap.trace_sequence = s.trace_sequence;
  snap.aborted = s.aborted;
  snap.completed = s.completed;
  snap.native_result_bound = s.native_result_bound;
  *out = snap;
  return 0;
}

// Available only in COMPLETE, when the IR has been finalized; an abort or reset empties it. An
// item of another kind gives 1, just like a failed lookup.
int od_render_auth_native_item_get(const AuthScene* scene, uint64_t index, RenderIrNativeRecord* out) {
  if (!handle_ok(scene) || !out || !scene->ir || scene->state != OD_RENDER_AUTH_COMPLETE) return 1;
  RenderIrItem item;
  if (od_render_ir_item_get(scene->ir, index, &item) != 0 || item.kind != OD_RENDER_IR_NATIVE) return 1;
  out->header = item.header;
  out->primitive = item.primitive;
  return 0;
}

int od_render_auth_trace_snapshot(const AuthScene* scene, AuthTraceSnapshot* out) {
  if (!handle_ok(scene) || !out) return 1;
  const AuthScene& s = *scene;
  std::memset(out, 0, sizeof *out);
  out->trace_sequence = s.trace_sequence;
  out->record_count = s.trace_count;
  // Index of the oldest record; adding the capacity first keeps the unsigned difference from going
  // below zero. With head 5 and count 5 it is (5 + 64 - 5) % 64 = 0, with a full ring and head 2
  // it is 2.
  const uint64_t first = (s.trace_head + OD_RENDER_AUTH_TRACE_CAPACITY - s.trace_count) % OD_RENDER_AUTH_TRACE_CAPACITY;
  for (uint64_t i = 0; i < s.trace_count; ++i)
    out->records[i] = s.trace[(first + i) % OD_RENDER_AUTH_TRACE_CAPACITY];
  return 0;
}

uint32_t od_render_auth_trace_capacity(void) { return OD_RENDER_AUTH_TRACE_CAPACITY; }

// The table is indexed by the reason value, so its order must follow od_render_auth_reason; 8 and
// above give "unknown".
const char* od_render_auth_reason_name(uint32_t reason) {
  static const char* const kNames[] = {"none",          "identity_mismatch",  "validation_mismatch",
                                       "cache_identity_mismatch", "hook_sequence", "code_page_mutation",
                                       "foreign_interior", "transaction_failure"};
  return reason < sizeof kNames / sizeof kNames[0] ? kNames[reason] : "unknown";
}
