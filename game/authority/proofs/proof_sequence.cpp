// The proof sequence, rejections and the reports that end a proof (see
// proof_sequence.h).
#include "game/authority/proofs/proof_sequence.h"

#include <string.h>

#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/proofs/authority_scene.h"
#include "game/authority/observation/capture_profile.h"
#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/observation/hook_observation.h"
#include "game/authority/invalidation/invalidation_fanout.h"
#include "game/authority/proofs/producer_capabilities.h"
#include "game/authority/render_authority_facade.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/observation/render_instrumentation.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/static_auth.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/native_work/native_work.h"
#include "runtime/devices/gte/gte_attribution.h"
#include "runtime/gpu/gpu_hooks.h"

namespace {

constexpr uint32_t kSourceCold = 1, kSourceWarm = 2;
constexpr uint32_t kPhysical = 0x1FFFFFFFu;
constexpr int kMutated = 3;  // the scene's answer: the write aborted it

OdRenderCompletedProof s_completed{};  // under the proof lock
uint64_t s_proof_epoch = 0;            // under the proof lock

// Names the manifest validation whose entry, call and return addresses and image window the checks
// below compare against.
const StaticAuthManifestValidation& pins() { return od_render_manifest_validation; }
bool no_gates() { return od_render_runtime_variant_no_gates_enabled(); }
// Compares only the low 29 bits, so the same word seen through different segments matches:
// 0x8002C700, 0xA002C700 and 0x0002C700 are one pc here.
bool same_pc(uint32_t a, uint32_t b) { return (a & kPhysical) == (b & kPhysical); }
// Zero stays zero, so a rejection without a pc is not reported as 0x80000000.
uint32_t kseg0(uint32_t pc) { return pc ? (pc & kPhysical) | 0x80000000u : 0; }
// Half-open ranges on physical addresses, summed in 64 bits so an end cannot wrap. A range of
// length 0 overlaps nothing, and touching ranges do not overlap: 4 bytes at 0x80010000 end at
// 0x10004, so they miss a range that starts there.
bool overlaps(uint32_t address, uint32_t length, uint32_t start, uint32_t size) {
  const uint64_t a = address & kPhysical, s = start & kPhysical;
  return length && size && a < s + size && s < a + length;
}

// True when pc lies in the pinned image, end excluded. The lower bound is tested before the
// subtraction because an unsigned difference would wrap for a pc below the start. An image size of
// 0 matches no pc.
bool in_overlay_window(uint32_t pc) {
  const uint32_t start = pins().image_load_address & kPhysical, size = pins().image_size;
  return size != 0 && (pc & kPhysical) >= start && (pc & kPhysical) - start < size;
}

// False without a scene or when the snapshot call fails. Callers test the result first, since out
// may not have been filled.
bool scene_snapshot(AuthSceneSnapshot& out) {
  const OdRenderAuthState& s = od_render_auth_state();
  return s.scene && od_render_auth_snapshot(s.scene, &out) == 0;
}

// The epoch goes with the valid flag because readers accept a pending candidate only when both
// agree with the current state.
void clear_pending() {
  OdRenderAuthState& s = od_render_auth_state();
  s.pending_candidate = OdRenderArtifactCandidate{};
  s.pending_candidate_valid = 0;
  s.pending_candidate_epoch = 0;
}

// Forgets the entry and call that a variant's return must follow. The scene, the armed flag and a
// completed proof are left alone.
void clear_sequence() {
  OdRenderAuthState& s = od_render_auth_state();
  s.proof_entry_pc = 0;
  s.proof_entry_source = 0;
  s.entry_seen = 0;
  s.call_seen = 0;
}

// Drops the proof in progress and disarms. The last rejection and the completed record stay
// readable, as neither is touched here. With the override on it returns at once, so callers cannot
// count on the flags being clear in that mode.
void reset_proof() {
  if (no_gates()) return;
  OdRenderAuthState& s = od_render_auth_state();
  // The disarm notice goes out only while native work is off, and before the flags below change,
  // so its handler still sees the old state.
  if (!od_render_native_work_enabled()) {
    od_render_invalidation_event notice{};
    notice.kind = OD_INVALIDATION_DISARM;
    od_render_runtime_composition_handle_invalidation(&notice);
  }
  od_render_auth_close_gte_attribution();
  s.proof_complete = 0;
  s.armed = 0;
  s.scene_active = 0;
  clear_pending();
  clear_sequence();
}

// Records the first rejection of an active scene, and marks the completed
// proof with it once.
void record_rejection(uint32_t reason, uint32_t source, uint32_t from_hook, uint32_t kind, uint32_t pc) {
  OdRenderAuthState& s = od_render_auth_state();
  // Source 0 means no rejection yet. The first one holds until begin_scene or
  // od_render_auth_end_completed_proof clears it, so follow-on failures do not hide the cause.
  if (s.rejection.source != 0) return;
  s.rejection = OdRenderRejection{source, kind, kseg0(pc), uint8_t(from_hook)};
  od_render_auth_proof_lock();
  // The record outlives the scene that wrote it, so a rejection in a later scene marks it too.
  // Once marked, od_render_auth_completed_proof_matches refuses it until a new proof replaces it.
  if (s_completed.present && !s_completed.rejection_noted) {
    s_completed.rejection_noted = 1;
    s_completed.rejection_reason = reason;
    s_completed.rejection_source = source;
    s_completed.rejection_hook_kind = kind;
    s_completed.rejection_pc = kseg0(pc);
    s_completed.rejection_from_hook = uint8_t(from_hook);
  }
  od_render_auth_proof_unlock();
}

// Records without aborting, for callers whose scene has already refused or aborted by itself. It
// must run before reset_proof, which clears scene_active and would turn this into a no-op.
void note_rejection(uint32_t reason, uint32_t source, uint32_t from_hook, uint32_t kind, uint32_t pc) {
  if (no_gates() || !od_render_auth_state().scene_active) return;
  record_rejection(reason, source, from_hook, kind, pc);
}

// Ends the current proof. An active scene has the rejection recorded, then is aborted with the
// same reason; with the override on it is aborted but nothing is recorded. When no scene is
// active, no rejection is stored.
void reject(uint32_t reason, uint32_t source, uint32_t from_hook, uint32_t kind, uint32_t pc) {
  OdRenderAuthState& s = od_render_auth_state();
  if (no_gates()) {
    if (s.scene && s.scene_active) {
      od_render_auth_abort(s.scene, reason);
      reset_proof();
      return;
    }
  } else if (s.scene_active) {
    record_rejection(reason, source, from_hook, kind, pc);
    if (s.scene) {
      od_render_auth_abort(s.scene, reason);
      reset_proof();
      return;
    }
  }
  // Reached when there was no scene object to abort or none was active; the bridge is then told
  // directly, but only while native work is off.
  if (!od_render_native_work_enabled()) guest_render_bridge_abort_scene(1);
  reset_proof();
}

// A rejection from a hook of the sequence, unless the override is on.
void gate(uint32_t reason, uint32_t source, uint32_t kind, uint32_t pc) {
  if (!no_gates()) reject(reason, source, 1, kind, pc);
}

// The hook record the authority scene checks: the static execution profile
// (the pinned entry, call and continuation) with the hook's source and the
// build's execution identity.
StaticAuthExecution hook_record(uint32_t source, uint32_t kind) {
  StaticAuthExecution e;
  od_render_static_auth_execution_for(&e, kind);
  e.hook_source = source;
  // begin_scene fills the profile's identity pair from the same call, so the record and the
  // profile it is checked against take their identity from one source.
  od_render_static_auth_cache_identity(e.identity_pair);
  return e;
}

// True when the word in the delay slot is itself a MIPS jump or branch: opcodes 1 to 7, the
// branch-likely forms 20 to 23, or JR and JALR under opcode 0. A NOP (0) has opcode 0 and function
// 0, so it passes as harmless; 0x0C00B1C0 has opcode 3 and is reported.
bool delay_slot_transfers(uint32_t word) {
  const uint32_t op = word >> 26, fn = word & 0x3F;
  return (op >= 1 && op <= 7) || (op >= 20 && op <= 23) || (op == 0 && (fn == 8 || fn == 9));
}

// Hands the record to the scene; a refusal is noted with the scene's reason
// and resets the proof.
bool observe(const StaticAuthExecution& e, uint32_t kind, uint32_t pc) {
  OdRenderAuthState& s = od_render_auth_state();
  // Zeroed because the call below is skipped without a scene; the rejection then carries reason 0.
  AuthHookResult result{};
  if (s.scene && od_render_auth_observe_hook(s.scene, &e, &result) == 0) return true;
  note_rejection(result.reason, OD_RENDER_AUTH_REJECT_RUNTIME_HOOK, 1, kind, pc);
  reset_proof();
  return false;
}

// Opens a fresh authority scene for the pinned entry and sets scene_active only when each step has
// succeeded. It returns nothing, so callers must read scene_active afterwards. On failure the gate
// resets the proof, which also disarms it; with the override on the gate does nothing and armed
// stays 1.
void begin_scene(uint32_t pc) {
  OdRenderAuthState& s = od_render_auth_state();
  if (!same_pc(pc, pins().producer_entry_pc)) return;
  const od_render_authority_services services = od_render_auth_services_table();
  od_render_runtime_composition_configure(&services);
  od_render_runtime_composition_prepare_authenticated_scene();
  // A scene still active from an unfinished sequence is reset first, so its accepted events do not
  // count towards the new proof.
  if (s.scene_active && s.scene) od_render_auth_scene_reset(s.scene);
  od_render_auth_close_gte_attribution();
  s.proof_complete = 0;
  s.armed = 1;
  s.scene_active = 0;
  // Clearing this reopens the first-rejection latch in record_rejection for the new scene.
  s.rejection = OdRenderRejection{};
  bool bound = false, gated = false;
  // The order matters: the first call supplies s.scene, and a failure skips the later checks. As
  // scene_active is already 0, a failure here is not stored as a rejection.
  if (od_render_auth_process_owner(&s.scene) != 0 || !od_render_static_auth_metadata_is_valid() ||
      !od_render_static_auth_bind_identity(&bound, &gated)) {
    gate(OD_RENDER_AUTH_ABORT_BINDING, 0, 0, 0);
    return;
  }
  StaticAuthProfile profile;
  od_render_static_auth_profile_from_metadata(&profile);
  od_render_static_auth_cache_identity(profile.identity_pair);
  // This call writes s.mode, which the stream switch, the observer and the later flush in
  // observe_continuation depend on, so it has to come before them.
  bool ok = guest_render_bridge_begin_scene(&s.mode, 0, 0, 0) == 0;
  guest_render_native_stream_set_enabled(s.mode == 2);
  // An observer decides whether the mode may run, and its refusal forces the original path.
  // Without an observer, any mode other than 0 is forced back the same way.
  if (s.observer) {
    if (!s.observer(s.mode, &s.observer_state, s.observer_user, 0, 0, 0)) guest_render_bridge_force_original(16);
  } else if (s.mode != 0) {
    s.observer_state = OdRenderAuthObserverState{0, 0, 2};
    guest_render_bridge_force_original(16);
  }
  GuestRenderBridgeIdPair ids{};
  // The bridge's scene and state ids name the authority scene, so they must be obtained first. The
  // chain stops at the first failure, including an earlier one held in ok.
  ok = ok && guest_render_bridge_begin_state(&ids) == 0 &&
       od_render_auth_scene_begin(s.scene, ids.scene_id, ids.state_id, &profile) == 0;
  if (ok) s.scene_active = 1;
  else gate(OD_RENDER_AUTH_ABORT_STEP, 0, 0, 0);
}

// Starts a proof at a routine's entry: open the scene, have it accept the entry, open GTE
// attribution for the producer, then flush the work from before the scene. The scene opens on the
// pinned entry even when pc is a variant's; pc serves only to report rejections. For a cold
// source, candidate affects only the pre_scene_flushed flag.
void begin_proof(uint32_t source, uint32_t pc, bool warm, bool candidate) {
  OdRenderAuthState& s = od_render_auth_state();
  clear_pending();
  s.entry_authenticated = 0;
  s.pre_scene_flushed = 0;
  begin_scene(pins().producer_entry_pc);
  // A warm entry needs a matching candidate. Without one it is rejected, or with the override on
  // it goes ahead with entry_authenticated still 0, which keeps observe_continuation from writing
  // a completed record.
  if (warm && candidate) {
    s.entry_authenticated = 1;
  } else if (warm && !no_gates()) {
    reject(OD_RENDER_AUTH_ABORT_SEQUENCE, OD_RENDER_AUTH_REJECT_VARIANT_HOOK, 1, 0, pc);
  }
  // Covers both a scene that failed to open and the rejection just above, since each leaves
  // scene_active at 0.
  if (!s.scene_active) return;
  const StaticAuthExecution e = hook_record(source, OD_RENDER_HOOK_ENTRY);
  if (!observe(e, OD_RENDER_AUTH_HOOK_PRODUCER_ENTRY, pc)) return;
  od_render_auth_close_gte_attribution();
  AuthSceneSnapshot snap;
  if (scene_snapshot(snap) && snap.producer_handle.scene_id && snap.producers_begun) {
    const GteAttributionProducer producer{snap.producer_handle.scene_id, snap.producer_handle.state_id,
                                          uint32_t(snap.producers_begun), source + 1};
    if (gte_attribution_producer_begin(&producer) == 0) {
      // Set before the flush so that, if the flush fails, the reset behind the gate below sees the
      // open attribution and ends it.
      s.gte_attribution_open = 1;
      if (od_render_runtime_composition_flush_pre_scene()) {
        if (candidate) s.pre_scene_flushed = 1;
        return;
      }
    }
  }
  // Shared failure exit: the snapshot named no producer, attribution did not begin, or the flush
  // failed.
  gate(OD_RENDER_AUTH_ABORT_STEP, OD_RENDER_AUTH_REJECT_RUNTIME_HOOK, 0, pc);
}

// Passes the inner call to the scene. A JAL links to the instruction after its delay slot, so the
// return address must be call_pc + 8; any other value breaks the sequence.
void observe_call(uint32_t source, uint32_t call_pc, uint32_t jal, uint32_t delay, uint32_t return_pc) {
  if (!od_render_auth_state().scene_active) return;
  if (!same_pc(return_pc, call_pc + 8)) {
    gate(OD_RENDER_AUTH_ABORT_SEQUENCE, OD_RENDER_AUTH_REJECT_RUNTIME_HOOK, OD_RENDER_AUTH_HOOK_INTERNAL_OBSERVATION,
         call_pc);
    return;
  }
  // The record names the pinned call site (a variant's call maps onto it)
  // with the call the hook saw.
  StaticAuthExecution e = hook_record(source, OD_RENDER_HOOK_CALL);
  StaticAuthCallContract& c = e.contract;
  c.call_pc = pins().call_pc;
  // Rebuilds the JAL target from its 26-bit field and the top four bits of the call's pc. For
  // 0x0C00B1C0 at 0x8009F6BC the shift and mask give 0x0002C700, and the segment bits make it
  // 0x8002C700.
  c.call_target = ((jal << 2) & 0x0FFFFFFCu) | (call_pc & 0xF0000000u);
  c.return_pc = pins().call_pc + 8;
  c.call_opcode = jal >> 26;
  c.expected_callee = c.call_target;
  c.present = 1;
  c.delay_slot_branch = delay_slot_transfers(delay) ? 1 : 0;
  // The result can be dropped because observe has already noted the refusal and reset the proof.
  observe(e, OD_RENDER_AUTH_HOOK_INTERNAL_OBSERVATION, call_pc);
}

// Call only after the checks in observe_continuation have passed. The record is built locally and
// copied under the lock together with its epoch, so readers never see a half-written proof or a
// proof paired with another epoch. Its rejection_noted starts at 0.
void write_completed_proof(const AuthSceneSnapshot& snap, uint32_t source) {
  const OdRenderAuthState& s = od_render_auth_state();
  OdRenderCompletedProof p{};
  p.present = 1;
  const uint32_t identity[6] = {snap.run.producer_record_id, snap.run.call_site_record_id, snap.run.version[0],
                                snap.run.version[1], snap.run.producer_entry_pc, snap.run.call_pc};
  memcpy(p.identity, identity, sizeof identity);
  p.hook_source = source;
  p.producer[0] = snap.producer_handle.scene_id;
  p.producer[1] = snap.producer_handle.state_id;
  // The last three trace events are entry, call and return. With trace_sequence at 10 they are 7,
  // 8 and 9; the caller's test for more than 3 keeps the subtraction from wrapping and the first
  // number above 0.
  for (int i = 0; i < 3; ++i) p.events[i] = snap.trace_sequence - 3 + uint64_t(i);
  p.entry_authenticated = s.entry_authenticated;
  p.pre_scene_flushed = s.pre_scene_flushed;
  od_render_auth_proof_lock();
  s_completed = p;
  s_proof_epoch = s.epoch;
  od_render_auth_proof_unlock();
  od_render_instrumentation_record_completed_proof();
}

// Finishes the sequence at the routine's return. The scene must accept the return, and in mode 2
// the authenticated work must flush, before the outcome is judged.
void observe_continuation(uint32_t source, uint32_t expected, uint32_t actual) {
  OdRenderAuthState& s = od_render_auth_state();
  if (!s.scene_active) return;
  if (!same_pc(expected, actual)) {
    gate(OD_RENDER_AUTH_ABORT_SEQUENCE, OD_RENDER_AUTH_REJECT_RUNTIME_HOOK, OD_RENDER_AUTH_HOOK_CONTINUATION, expected);
    return;
  }
  const StaticAuthExecution e = hook_record(source, OD_RENDER_HOOK_RETURN);
  if (!observe(e, OD_RENDER_AUTH_HOOK_CONTINUATION, expected)) return;
  if (s.mode == 2 && !od_render_runtime_composition_flush_authenticated_ir()) {
    gate(OD_RENDER_AUTH_ABORT_STEP, OD_RENDER_AUTH_REJECT_RUNTIME_HOOK, OD_RENDER_AUTH_HOOK_CONTINUATION, expected);
    return;
  }
  AuthSceneSnapshot snap;
  // A record needs exactly three accepted events in the order entry, call, return, in a scene that
  // completed without abort. A warm source must also have had its entry authenticated and the
  // pre-scene work flushed.
  const bool proven = scene_snapshot(snap) && snap.reason == 0 && !snap.aborted && snap.completed &&
                      snap.accepted_event_count == 3 && snap.accepted_kinds[0] == OD_RENDER_HOOK_ENTRY &&
                      snap.accepted_kinds[1] == OD_RENDER_HOOK_CALL && snap.accepted_kinds[2] == OD_RENDER_HOOK_RETURN &&
                      snap.producer_handle.scene_id != 0 && snap.trace_sequence > 3 &&
                      (source != kSourceWarm || (s.entry_authenticated && s.pre_scene_flushed));
  if (proven) write_completed_proof(snap, source);
  // Marks the sequence as finished even when proven is false; in that case the previous completed
  // record simply stays in place.
  s.proof_complete = 1;
  od_render_auth_close_gte_attribution();
}

// Stores the epoch beside the pc, so a later epoch change makes the entry stale without anything
// having to clear it.
void authenticate(uint32_t entry) {
  OdRenderAuthState& s = od_render_auth_state();
  s.authenticated_entry_pc = entry;
  s.authenticated_entry_epoch = s.epoch;
}

// The scene sits between its entry and the inner call: one producer begun,
// only the entry accepted.
bool scene_at_rest() {
  AuthSceneSnapshot snap;
  return scene_snapshot(snap) && snap.reason == 0 && !snap.aborted && !snap.completed && snap.producers_begun == 1 &&
         snap.accepted_event_count == 1 && snap.accepted_kinds[0] == OD_RENDER_HOOK_ENTRY;
}

// The pending candidate is the static field image, dispatched in this epoch.
bool pending_expected_field_image() {
  const OdRenderAuthState& s = od_render_auth_state();
  // Comparing epochs rejects a candidate left over from before an epoch change, even if its valid
  // flag is still set.
  return s.pending_candidate_valid && s.pending_candidate_epoch == s.epoch &&
         od_render_auth_expected_field_image(s.pending_candidate);
}

// Handles a hook as part of the static routine at the pinned addresses, when the variant tracker
// has not claimed it. A pc that does not match its pinned address is ignored, not rejected.
void by_kind(uint32_t source, uint32_t kind, uint32_t pc, uint32_t word_a, uint32_t word_b, uint32_t return_address) {
  const OdRenderAuthState& s = od_render_auth_state();
  const bool warm = source == kSourceWarm;
  switch (kind) {
    case OD_RENDER_AUTH_HOOK_PRODUCER_ENTRY: {
      if (!same_pc(pc, pins().producer_entry_pc)) return;
      if (!warm) {
        begin_proof(source, pc, false, false);
      } else if (s.pending_candidate_valid && s.pending_candidate_epoch == s.epoch) {
        // Three outcomes for a warm entry with a current candidate: the static field image starts
        // an authenticated proof, a candidate that belongs to a variant starts nothing here, and
        // any other starts a proof that begin_proof rejects unless the override is on.
        if (pending_expected_field_image()) begin_proof(source, pc, true, true);
        else if (!od_render_runtime_variant_artifact_candidate_matches(&s.pending_candidate))
          begin_proof(source, pc, true, false);
      } else {
        begin_proof(source, pc, true, false);
      }
      return;
    }
    case OD_RENDER_AUTH_HOOK_INTERNAL_OBSERVATION:
      if (same_pc(pc, pins().call_pc)) observe_call(source, pc, word_a, word_b, return_address);
      return;
    case OD_RENDER_AUTH_HOOK_CONTINUATION:
      if (!same_pc(pc, pins().return_pc)) return;
      observe_continuation(source, pc, return_address);
      // The static routine's own sequence authenticates its entry as a
      // variant's does.
      if (s.proof_complete) authenticate(pins().producer_entry_pc);
      return;
    case OD_RENDER_AUTH_HOOK_FOREIGN_INTERIOR:
      // Only a foreign entry inside the pinned image counts, and only with the gates on.
      if (in_overlay_window(pc) && !no_gates())
        reject(OD_RENDER_AUTH_ABORT_FOREIGN_ENTRY, OD_RENDER_AUTH_REJECT_RUNTIME_HOOK, 1, kind, pc);
      return;
    default:
      return;
  }
}

void sequence_reject(uint32_t kind, uint32_t pc) {
  gate(OD_RENDER_AUTH_ABORT_SEQUENCE, OD_RENDER_AUTH_REJECT_VARIANT_HOOK, kind, pc);
}

}  // namespace

// Entry point for hooks. The variant tracker classifies each one first and its progress is
// recorded, even for hooks then ignored as outside. Variant events drive the entry, call, return
// sequence kept in the state; the rest fall to by_kind.
void od_render_auth_observe_proof_hook(uint32_t source, uint32_t kind, uint32_t pc, uint32_t word_a, uint32_t word_b,
                                       uint32_t return_address) {
  OdRenderAuthState& s = od_render_auth_state();
  const int ev = od_render_runtime_variant_observe(kind, pc, word_a, word_b, return_address, s.epoch);
  od_render_instrumentation_record_variant_progress(uint32_t(ev), od_render_runtime_variant_event_is_exact(ev, pc));
  if (ev == OD_RENDER_VARIANT_OUTSIDE) return;
  const bool warm = source == kSourceWarm;
  // A warm hook that neither arms nor enters a variant makes a waiting candidate stale, so it is
  // dropped. The pinned entry is exempt because by_kind still has to read the candidate there.
  if (warm && s.pending_candidate_valid && s.pending_candidate_epoch == s.epoch && !s.entry_seen &&
      ev != OD_RENDER_VARIANT_ARMED && ev != OD_RENDER_VARIANT_ENTERED &&
      !(kind == OD_RENDER_AUTH_HOOK_PRODUCER_ENTRY && same_pc(pc, pins().producer_entry_pc)))
    clear_pending();
  switch (ev) {
    case OD_RENDER_VARIANT_ARMED:
      // Arming again forgets any entry seen so far. It is accepted with no active scene, after a
      // finished proof, or while the scene has accepted only its entry; in any other state it is a
      // sequence error.
      clear_sequence();
      if (!s.scene_active) {
        s.armed = 1;
      } else if (!s.armed) {
        sequence_reject(kind, pc);
      } else if (!s.proof_complete && !scene_at_rest()) {
        sequence_reject(kind, pc);
      }
      return;
    case OD_RENDER_VARIANT_ENTERED: {
      // A cold source counts as matching without a lookup; a warm one needs a candidate from this
      // epoch that the tracker recognises.
      const bool candidate = !warm || (s.pending_candidate_valid && s.pending_candidate_epoch == s.epoch &&
                                       od_render_runtime_variant_candidate_matches(&s.pending_candidate));
      // Stored before begin_proof because a rejection in there clears the sequence. Set
      // afterwards, these would leave an entry on record for a proof that was already refused.
      s.entry_seen = 1;
      s.call_seen = 0;
      s.proof_entry_pc = pc;
      s.proof_entry_source = source;
      begin_proof(source, pc, warm, candidate);
      return;
    }
    case OD_RENDER_VARIANT_CALLED:
      // Entry, call and return must all come from the same source; a cold entry followed by a warm
      // call is rejected.
      if (!s.entry_seen || s.proof_entry_source != source) {
        sequence_reject(kind, pc);
        return;
      }
      s.call_seen = 1;
      observe_call(source, pc, word_a, word_b, return_address);
      return;
    case OD_RENDER_VARIANT_RETURNED: {
      if (!s.entry_seen || !s.call_seen || s.proof_entry_source != source) {
        sequence_reject(kind, pc);
        return;
      }
      // The tracker has already matched this return, so pc is passed as both expected and actual
      // and the comparison inside always holds.
      observe_continuation(source, pc, pc);
      // Must come before clear_sequence, which zeroes proof_entry_pc.
      if (s.proof_complete) authenticate(s.proof_entry_pc);
      clear_sequence();
      od_render_runtime_variant_reset();
      return;
    }
    case OD_RENDER_VARIANT_BROKEN:
      // With the override on, a broken variant sequence is still given a chance as the static
      // routine's hook.
      if (!no_gates()) {
        sequence_reject(kind, pc);
        return;
      }
      by_kind(source, kind, pc, word_a, word_b, return_address);
      return;
    default:
      by_kind(source, kind, pc, word_a, word_b, return_address);
      return;
  }
}

// True only for a record from the current epoch, from this hook source and with no rejection noted
// since. The lock keeps the record and its epoch consistent with each other.
bool od_render_auth_completed_proof_matches(uint64_t source) {
  const OdRenderAuthState& s = od_render_auth_state();
  od_render_auth_proof_lock();
  const bool match = s_completed.present && !s_completed.rejection_noted && s_proof_epoch == s.epoch &&
                     s_completed.hook_source == source;
  od_render_auth_proof_unlock();
  return match;
}

void od_render_auth_reject_runtime_hook() {
  if (!no_gates()) reject(OD_RENDER_AUTH_ABORT_STEP, OD_RENDER_AUTH_REJECT_RUNTIME_HOOK, 0, 1, 0);
}

// Retires a finished proof but stays armed for the next one, unlike reset_proof, which disarms and
// is the fallback when the scene is missing or will not reset. The completed record itself is
// kept.
void od_render_auth_end_completed_proof() {
  OdRenderAuthState& s = od_render_auth_state();
  if (!s.scene || od_render_auth_scene_reset(s.scene) != 0) {
    reset_proof();
    return;
  }
  od_render_auth_close_gte_attribution();
  s.proof_complete = 0;
  s.armed = 1;
  s.scene_active = 0;
  s.rejection = OdRenderRejection{};
  clear_pending();
  clear_sequence();
  s.entry_authenticated = 0;
  s.pre_scene_flushed = 0;
  od_render_runtime_variant_reset();
}

// The flag pairs each end with a successful begin, so repeated calls do nothing.
void od_render_auth_close_gte_attribution() {
  OdRenderAuthState& s = od_render_auth_state();
  if (!s.gte_attribution_open) return;
  gte_attribution_producer_end();
  s.gte_attribution_open = 0;
}

void od_render_auth_proof_record_reset() {
  od_render_auth_proof_lock();
  s_completed = OdRenderCompletedProof{};
  s_proof_epoch = 0;
  od_render_auth_proof_unlock();
}

const char* psx_od_render_auth_hook_name(uint32_t kind) {
  // Indexed by hook kind, so the order must follow the kind values; 7 and above give "none".
  static const char* const kNames[] = {"producer_entry", "internal_observation", "continuation", "producer_exit",
                                       "foreign_interior", "source_pre", "source_commit"};
  return kind < 7 ? kNames[kind] : "none";
}

const char* psx_od_render_auth_rejection_source_name(uint32_t source) {
  // Indexed by rejection source in the same way; both 0 and values past the table read as "none".
  static const char* const kNames[] = {"none", "runtime_hook", "variant_hook", "loader_mismatch", "native_bad_entry",
                                       "code_page_mutation"};
  return source < 6 ? kNames[source] : "none";
}

void psx_od_render_auth_rejection_snapshot(OdRenderRejection* out) {
  if (out) *out = od_render_auth_state().rejection;
}

void psx_od_render_auth_completed_proof_snapshot(OdRenderCompletedProof* out) {
  if (!out) return;
  od_render_auth_proof_lock();
  *out = s_completed;
  od_render_auth_proof_unlock();
}

// Reacts to a write over guest code in a fixed order: drop producer capabilities, find what the
// write touches, classify it, drop candidates, send the notice, then settle the proof. With the
// override on, only the capabilities are handled.
void psx_od_render_auth_note_code_write(uint64_t old_page_generation, uint64_t new_page_generation, uint32_t address,
                                        uint32_t length) {
  OdRenderAuthState& s = od_render_auth_state();
  const uint64_t profile_start = od_render_capture_profile_begin();
  // The generation moves only when a valid slot was lost, so an unrelated write does not disturb
  // those who compare it.
  if (length && od_render_auth_producer_capabilities_drop_overlapping(address, length))
    s.producer_capability_generation = od_render_auth_advance(s.producer_capability_generation);
  if (no_gates()) {
    od_render_capture_profile_end(OD_RENDER_CAPTURE_SLOT_CODE_WRITE, OD_RENDER_ROUTE_OBSERVED, profile_start);
    return;
  }
  od_render_host_services host{};
  const bool have_host = od_render_runtime_host_services(&host) && host.code_write_overlaps;
  bool candidate_hit = false;
  for (const OdRenderAuthCandidateSlot& slot : s.candidates) {
    const OdRenderArtifactCandidate& c = slot.candidate;
    // Empty slots, slots without a serial and slots from another epoch cannot count as hit.
    if (!slot.occupied || !slot.serial || slot.epoch != s.epoch) continue;
    if (!overlaps(address, length, c.code_start, c.code_length)) continue;
    uint64_t digest[4];
    memcpy(digest, c.image_code_digest, sizeof digest);
    // The host can overrule the plain range overlap using the image's digest and bounds. Without
    // that service the overlap alone counts as a hit.
    if (have_host && !host.code_write_overlaps(digest, c.image_load_address, c.image_size, address, length)) continue;
    candidate_hit = true;
    break;
  }
  // The window is the entry's first word plus the pinned stretch around the call, so writes
  // elsewhere in the image do not set this flag.
  const bool window_hit = overlaps(address, length, pins().producer_entry_pc, 4) ||
                          overlaps(address, length, pins().call_window_start, pins().call_window_length);
  const MutationFacadeFlags flags{uint8_t(candidate_hit), uint8_t(window_hit), s.proof_complete, 0};
  MutationClassification cls{};
  od_render_runtime_composition_classify_code_write(address, length, &flags, &cls);
  const uint8_t* flag = cls.flags;
  const uint8_t* action = cls.flags + 8;
  // The first action drops every candidate and also the authenticated entry; the second drops only
  // the candidates under the write and keeps the entry.
  if (action[0]) {
    od_render_auth_candidates_drop_all();
    s.authenticated_entry_pc = 0;
    s.authenticated_entry_epoch = 0;
  } else if (action[1]) {
    od_render_auth_candidates_drop_overlapping(address, length);
  }
  if (action[2]) {
    // Generation 0 means none has been issued, so the first boundary is 1 and later ones advance
    // from there.
    s.interpolation_generation = s.interpolation_generation ? od_render_auth_advance(s.interpolation_generation) : 1;
    gpu_native_interpolation_scene_boundary(s.interpolation_generation);
  }
  od_render_invalidation_event notice{};
  notice.kind = OD_INVALIDATION_GUEST_WRITE;
  notice.address = address;
  notice.length = length;
  notice.classification = cls.mask;
  memcpy(notice.flags, cls.flags, sizeof notice.flags);
  od_render_runtime_composition_handle_invalidation(&notice);
  if (flag[0] || flag[3] || action[0] || flag[5] || s.proof_complete) {
    // A finished proof ends on any code write that gets this far, wherever it landed.
    if (s.proof_complete) {
      od_render_auth_end_completed_proof();
    } else if (s.scene_active && action[0]) {
      if (!s.scene) {
        reset_proof();
      } else if (od_render_auth_note_code_page_mutation(s.scene, old_page_generation, new_page_generation) == kMutated) {
        note_rejection(OD_RENDER_AUTH_ABORT_CODE_PAGE, OD_RENDER_AUTH_REJECT_CODE_PAGE_MUTATION, 0, 1, address);
        reset_proof();
      }
    } else if (!s.scene_active && flag[1]) {
      // An entry was seen but its scene is gone. A new scene is opened first because reject
      // records only against an active one.
      if (s.entry_seen) {
        begin_scene(pins().producer_entry_pc);
        reject(OD_RENDER_AUTH_ABORT_CODE_PAGE, OD_RENDER_AUTH_REJECT_CODE_PAGE_MUTATION, 0, 1, address);
      } else {
        clear_pending();
        clear_sequence();
      }
    }
  }
  od_render_capture_profile_end(OD_RENDER_CAPTURE_SLOT_CODE_WRITE, OD_RENDER_ROUTE_OBSERVED, profile_start);
}

void psx_od_render_auth_loader_mismatch(uint32_t pc) {
  OdRenderAuthState& s = od_render_auth_state();
  if (od_render_auth_producer_capabilities_drop_overlapping(pc, 4))
    s.producer_capability_generation = od_render_auth_advance(s.producer_capability_generation);
  // Looked up before anything is dropped, as the drops below would remove the candidate it finds.
  const int covering = od_render_auth_candidates_newest_authorizing(pc);
  if (no_gates()) return;
  const bool inside = in_overlay_window(pc);
  // A mismatch matters only inside the pinned image, under a candidate, or at a pc that the
  // composition authorises now or has pending.
  if (!inside && covering < 0 && !od_render_runtime_composition_authority_authorizes_pc(pc) &&
      !od_render_runtime_composition_pending_authorizes_pc(pc))
    return;
  s.interpolation_generation = s.interpolation_generation ? od_render_auth_advance(s.interpolation_generation) : 1;
  gpu_native_interpolation_scene_boundary(s.interpolation_generation);
  // A covering candidate limits the damage to the candidates over this word. Without one, a
  // mismatch inside the image discredits them all, along with the authenticated entry.
  if (covering >= 0) {
    od_render_auth_candidates_drop_overlapping(pc, 4);
  } else if (inside) {
    od_render_auth_candidates_drop_all();
    s.authenticated_entry_pc = 0;
    s.authenticated_entry_epoch = 0;
  }
  od_render_invalidation_event notice{};
  notice.kind = OD_INVALIDATION_LOADER_MISMATCH;
  notice.address = pc;
  od_render_runtime_composition_handle_invalidation(&notice);
  if (s.scene_active || s.proof_complete) {
    reject(OD_RENDER_AUTH_ABORT_SEQUENCE, OD_RENDER_AUTH_REJECT_LOADER_MISMATCH, 0, 0, pc);
  } else {
    clear_pending();
    clear_sequence();
  }
}

// Returns true when it has claimed and rejected the entry: the function is the pinned producer or
// the pending pc lies in the image. False leaves the proof state untouched.
bool psx_od_render_auth_native_bad_entry(uint32_t function, uint32_t pending) {
  if (no_gates()) return false;
  if (!same_pc(function, pins().producer_entry_pc) && !in_overlay_window(pending)) return false;
  reject(OD_RENDER_AUTH_ABORT_FOREIGN_ENTRY, OD_RENDER_AUTH_REJECT_NATIVE_BAD_ENTRY, 0, 0, pending);
  return true;
}

// Gives the pc stored by authenticate, but only within the epoch that proved it. On false, out is
// not written.
bool psx_od_render_auth_authenticated_producer_entry(uint32_t* out) {
  if (!out) return false;
  const OdRenderAuthState& s = od_render_auth_state();
  if (s.authenticated_entry_pc == 0 || s.authenticated_entry_epoch != s.epoch) return false;
  *out = s.authenticated_entry_pc;
  return true;
}
