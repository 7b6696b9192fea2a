// The render authority's state, locks, configuration and services table.
#include "game/authority/render_authority.h"

#include <atomic>
#include <string.h>

#include "game/authority/proofs/authority_scene.h"
#include "game/authority/render_authority_facade.h"
#include "game/authority/frames/movie_owner.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/submission/render_submission.h"
#include "runtime/gpu/gpu_hooks.h"

namespace {

// The one instance behind every function here; `od_render_auth_state` hands out a reference to it.
// The slots below read it without taking a lock themselves.
OdRenderAuthState s_state = od_render_auth_initial_state();
// 0 is free, 1 is held. This lock and the proof lock are independent, so holding one does not keep
// out a holder of the other.
std::atomic<uint8_t> s_lock{0};
std::atomic<uint8_t> s_proof_lock{0};

// `exchange` returns the previous value, so reading 0 means this thread made the change from 0 to
// 1 and owns the lock. The acquire pairs with the release store in the unlock functions, making
// the last holder's writes visible. It is not recursive: a thread that takes a lock it already
// holds spins forever.
void spin_lock(std::atomic<uint8_t>& lock) {
  while (lock.exchange(1, std::memory_order_acquire) != 0) {
  }
}

// ---- Services table slots the facade answers itself ----------------------

void slot_status(od_render_authority_status* out) {
  // Going through the summary gives the status the same substitution of 1 for a zero interpolation
  // generation. `out` must not be null.
  OdRenderAuthSummary summary{};
  psx_od_render_auth_state_summary(&summary);
  *out = od_render_authority_status{};
  out->mode = summary.mode;
  out->sequence_source = summary.proof_entry_source;
  out->scene_serial = summary.epoch;
  out->boundary_generation = summary.interpolation_generation;
  out->sequence_entry_pc = summary.proof_entry_pc;
  out->authority_ready = summary.armed;
  out->scene_open = summary.scene_active;
  out->proof_complete = summary.proof_complete;
  out->movie_owner_active = summary.movie_owner_present;
  out->entry_seen = summary.entry_seen;
  out->call_seen = summary.call_seen;
  out->entry_validated = summary.entry_authenticated;
  out->producer_begun = summary.pre_scene_flushed;
}

bool slot_scene_snapshot(AuthSceneSnapshot* out) {
  return s_state.scene && out && od_render_auth_snapshot(s_state.scene, out) == 0;
}

bool slot_native_item_get(uint64_t index, AuthenticatedIrItem* out) {
  if (!s_state.scene || !out) return false;
  // Filled locally so that a failed lookup leaves the caller's item untouched.
  RenderIrNativeRecord record{};
  if (od_render_auth_native_item_get(s_state.scene, index, &record) != 0) return false;
  static_assert(sizeof record.header <= sizeof out->head, "the item head holds the IR header");
  *out = AuthenticatedIrItem{};
  // Head bytes beyond the IR header stay zero from the reset above.
  memcpy(out->head, &record.header, sizeof record.header);
  out->primitive = record.primitive;
  return true;
}

// 0 appended; 2 without a scene; else the scene's refusal. The insertion
// continues the producer's run while its entry has been seen and its call
// not yet.
int slot_append_native_insertion(uint32_t packet_address, uint32_t primitive_index, uint32_t order,
                                 const RenderPrimitive* payload) {
  if (!s_state.scene) return 2;
  // 1 needs both conditions: entry seen and call not seen gives 1, while entry seen and call seen
  // gives 0.
  const uint8_t continuation = s_state.entry_seen && !s_state.call_seen ? 1 : 0;
  return od_render_auth_append_native_insertion(s_state.scene, packet_address, primitive_index, order, continuation,
                                                payload, false);
}

bool slot_observe_mode() { return psx_od_render_auth_observe_mode(0, 0, 0) != 0; }

od_render_authority_services build_services() {
  od_render_host_services host{};
  // Without host services the three host slots are null, so users of the table have to allow for
  // that. The table is a copy: one built before the services were available keeps its nulls.
  const bool installed = od_render_runtime_host_services(&host);
  od_render_authority_services t{};
  t.status = slot_status;
  t.scene_snapshot = slot_scene_snapshot;
  t.native_item_get = slot_native_item_get;
  t.append_native_insertion = slot_append_native_insertion;
  t.boundary_acceptance = od_render_auth_slot_publish_render_target;
  t.boundary_source = od_render_auth_slot_native_target;
  t.checkpoint_view = od_render_auth_slot_native_target_resource;
  t.proof_lookup = od_render_auth_artifact_capability_for_pc;
  t.artifact_candidate = od_render_auth_artifact_candidate_for_pc;
  t.contract_proof = od_render_auth_register_static_artifact;
  t.proven_producer = od_render_auth_pc_authorized;
  t.native_text_ok = installed ? host.native_text_ok : nullptr;
  t.overlay_artifact_current = od_render_auth_selected_candidate_authenticated;
  t.pending_native_insertion = od_render_auth_completed_proof_matches;
  t.abort_unless_no_gates = od_render_auth_reject_runtime_hook;
  t.configure_callback = slot_observe_mode;
  t.frame_counter = installed ? host.frame_counter : nullptr;
  t.read_word = installed ? host.read_word : nullptr;
  return t;
}

}  // namespace

OdRenderAuthState od_render_auth_initial_state() {
  OdRenderAuthState s{};
  s.producer_capability_generation = 1;
  s.epoch = 1;
  // Starts at 1 because configuration and the summary treat 0 as unset.
  s.interpolation_generation = 1;
  s.armed = 1;
  s.observer_state = OdRenderAuthObserverState{0, 0, 2};
  return s;
}

OdRenderAuthState& od_render_auth_state() { return s_state; }

void od_render_auth_lock() { spin_lock(s_lock); }
void od_render_auth_unlock() { s_lock.store(0, std::memory_order_release); }
void od_render_auth_proof_lock() { spin_lock(s_proof_lock); }
void od_render_auth_proof_unlock() { s_proof_lock.store(0, std::memory_order_release); }

od_render_authority_services od_render_auth_services_table() { return build_services(); }

bool psx_od_render_auth_configure(uint32_t mode, OdRenderAuthModeObserverFn observer, void* user) {
  if (mode >= 3) mode = 0;
  OdRenderAuthState& s = s_state;
  // Read before the composition is configured, so that a family already enabled is enabled again
  // afterwards, even in mode 0.
  const bool family_was_enabled = od_render_runtime_composition_producer_family_enabled();
  // Compares the normalised mode: after configuring with 0, a call with 7 and the same observer
  // and user answers true, one with 2 false.
  if (s.configured) return s.mode == mode && s.observer == observer && s.observer_user == user;
  // The new settings go in before the composition is called, because the table's slots read this
  // state and may be used during that call. The copy is what a refusal rolls back to.
  const OdRenderAuthState saved = s;
  s.mode = mode;
  s.observer = observer;
  s.observer_user = user;
  const od_render_authority_services table = build_services();
  if (!od_render_runtime_composition_configure(&table)) {
    // The generation survives the rollback: if it went from 1 to 2 during the refused call, it
    // stays 2, so a value already handed out is not reused. `configured` is still 0, so a later
    // call can try again.
    const uint64_t generation = s.producer_capability_generation;
    s = saved;
    s.producer_capability_generation = generation;
    return false;
  }
  if (!s.interpolation_generation) s.interpolation_generation = 1;
  gpu_native_interpolation_scene_boundary(s.interpolation_generation);
  od_render_auth_set_cold_switch(mode != 0);
  if (family_was_enabled || mode != 0) od_render_runtime_composition_enable_producer_family(true);
  // Set only once everything above has succeeded; from here on the settings are fixed.
  s.configured = 1;
  return true;
}

void psx_od_render_auth_state_summary(OdRenderAuthSummary* out) {
  if (!out) return;
  const OdRenderAuthState& s = s_state;
  *out = OdRenderAuthSummary{};
  out->mode = s.mode;
  out->proof_entry_source = s.proof_entry_source;
  out->epoch = s.epoch;
  // Substitutes 1 in the output only; the state itself is not changed.
  out->interpolation_generation = s.interpolation_generation ? s.interpolation_generation : 1;
  if (s.selected_valid) {
    // An invalid or out-of-range index gives serial 0 rather than reading past the candidates,
    // while the capability is still reported.
    out->selected_serial = s.selected_index_valid && s.selected_index < OD_RENDER_AUTH_CANDIDATE_SLOTS
                               ? s.candidates[s.selected_index].serial
                               : 0;
    out->selected_capability = s.selected_capability;
  }
  out->proof_entry_pc = s.proof_entry_pc;
  out->armed = s.armed;
  out->scene_active = s.scene_active;
  out->proof_complete = s.proof_complete;
  out->movie_owner_present = s.movie_owner != 0;
  out->entry_seen = s.entry_seen;
  out->call_seen = s.call_seen;
  out->entry_authenticated = s.entry_authenticated;
  out->pre_scene_flushed = s.pre_scene_flushed;
}

int psx_od_render_auth_observe_mode(uint64_t a, uint64_t b, uint64_t c) {
  OdRenderAuthState& s = s_state;
  if (!s.observer) return 0;
  // The observer gets a pointer to the stored observer state, so what it writes there persists to
  // the next call.
  return s.observer(s.mode, &s.observer_state, s.observer_user, a, b, c) ? 1 : 0;
}

// Takes the state lock, so a caller already holding it would spin forever here.
bool psx_od_render_auth_movie_owner_active(void) {
  od_render_auth_lock();
  const bool active = s_state.movie_owner != 0;
  od_render_auth_unlock();
  return active;
}
