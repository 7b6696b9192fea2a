// The facade's own snapshots: the render mode pair, the runtime summary the
// host reads every frame, and the provenance bytes.
#include "game/authority/proofs/authority_scene.h"
#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/invalidation/invalidation_fanout.h"
#include "game/authority/render_auth_snapshots.h"
#include "game/authority/render_authority_facade.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/composition/runtime_composition_snapshots.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/static_auth.h"
#include "game/authority/observation/ui_ordering_table.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/bridge/render_transaction.h"
#include "game/native_render/resources/resource_repository.h"

namespace {

// A proof counts whichever path supplied it: source 1 is the cold interpreter path, source 2 the
// warm hook of generated code.
bool proof_current() { return od_render_auth_completed_proof_matches(1) || od_render_auth_completed_proof_matches(2); }

}  // namespace

// Settles the mode pair by letting later sources overwrite earlier ones: the authority's mode, the
// bridge's current pair, the last completed scene, then a current proof. With mode 2, no open
// scene and a last completed pair of 2 and 0, the answer is 2 and 0; a current proof makes it 2
// and 2.
void psx_od_render_auth_mode_snapshot(OdRenderAuthModeSnapshot* out) {
  if (!out) return;
  const OdRenderAuthState& s = od_render_auth_state();
  out->requested_render_mode = s.mode;
  out->effective_render_mode = s.mode;
  GuestRenderBridgeSnapshot bridge{};
  const bool bridge_ok = guest_render_bridge_snapshot(&bridge) == 0;
  if (bridge_ok) {
    out->requested_render_mode = bridge.requested_render_mode;
    out->effective_render_mode = bridge.effective_render_mode;
  }
  // Also false when the bridge snapshot fails, so a current proof can still decide the pair then.
  const bool scene_open = bridge_ok && (bridge.scene_flags[0] || bridge.scene_flags[1]);
  // Between scenes the last completed scene speaks for the bridge, but only if it was requested in
  // today's mode; otherwise a pair from before a mode change would be reported.
  if (bridge_ok && !scene_open && s.mode != 0) {
    GuestRenderBridgeSnapshot last{};
    GuestRenderBridgeStateKey key{};
    if (guest_render_bridge_last_completed(&last, &key) == 0 && last.requested_render_mode == s.mode) {
      out->requested_render_mode = last.requested_render_mode;
      out->effective_render_mode = last.effective_render_mode;
    }
  }
  // Must come after the bridge reads, as it overrides both. An open scene keeps the bridge's own
  // pair.
  if (!scene_open && proof_current()) out->requested_render_mode = out->effective_render_mode = s.mode;
  GuestRenderTransactionSnapshot transaction{};
  // On failure the count keeps whatever the caller's record held, because this function does not
  // clear the record first.
  if (guest_render_transaction_snapshot(&transaction) == 0) out->transaction_count = transaction.committed_transactions;
}

uint64_t psx_od_render_auth_runtime_snapshot(OdRenderAuthRuntimeSnapshot* out) {
  const OdRenderAuthState& s = od_render_auth_state();
  // Guards the array read below. A selection can be valid without a valid index; the serial is
  // then 0 while selected_valid is still reported as set.
  const bool index_ok = s.selected_valid && s.selected_index_valid && s.selected_index < OD_RENDER_AUTH_CANDIDATE_SLOTS;
  const uint64_t serial = index_ok ? s.candidates[s.selected_index].serial : 0;
  // A null record is allowed and still yields the serial. Otherwise the whole record is cleared
  // next, which the target fields rely on.
  if (!out) return serial;
  *out = OdRenderAuthRuntimeSnapshot{};
  out->interpolation_generation = s.interpolation_generation ? s.interpolation_generation : 1;
  out->selected_serial = serial;
  // The no-gates override is tested first and reports authenticated without consulting the
  // selected candidate.
  out->selected_authenticated =
      od_render_runtime_variant_no_gates_enabled() || od_render_auth_selected_candidate_authenticated();
  out->scene_active = s.scene_active;
  out->armed = s.armed;
  out->proof_complete = s.proof_complete;
  out->selected_valid = s.selected_valid;
  out->selected_epoch = s.selected_epoch;
  od_render_runtime_composition_pre_scene_status(&out->pre_scene_count, &out->pre_scene_blocker);
  UiOtDiagnostics ui{};
  od_render_runtime_composition_ui_ot_snapshot(&ui);
  out->ui_ot_prepares = ui.prepares;
  out->ui_ot_completions = ui.completions;
  out->ui_ot_failures = ui.failures;
  od_render_runtime_composition_title_restage_status(&out->title_restage_attempts, &out->title_restage_status,
                                                     &out->title_restage_words[0], &out->title_restage_words[1],
                                                     &out->title_restage_words[2], &out->title_restage_words[3]);
  ResourceRef target{};
  ResourceView view{};
  // The resource is viewed only once a target reference is given. If either step fails, the id,
  // generation and view words all stay zero, so no partial target is reported.
  if (od_render_auth_native_target_resource(&target, nullptr) &&
      od_render_resource_view(target.identity_id, target.generation, &view) == 0) {
    out->native_target_id = target.identity_id;
    out->native_target_generation = target.generation;
    out->native_target_view[0] = view.kind;
    out->native_target_view[1] = view.lifetime_class;
    out->native_target_view[2] = view.state;
    out->native_target_view[3] = view.use_count;
    out->native_target_view_valid = 1;
  }
  // The lengths 7 and 12 must match the two array sizes in the record.
  od_render_runtime_composition_invalidation_counts(out->invalidation_kinds, 7, out->invalidation_flags, 12);
  return serial;
}

void psx_od_render_auth_provenance_snapshot(uint8_t* out) {
  if (!out) return;
  bool bound = false, gated = false;
  // The binding call fills bound before the last operand reads it, and bound starts false, so
  // invalid metadata gives 0. The gated result is not reported.
  out[0] = od_render_static_auth_metadata_is_valid() && od_render_static_auth_bind_identity(&bound, &gated) && bound;
  out[1] = 1;
  out[2] = od_render_auth_state().entry_authenticated;
  out[3] = od_render_auth_state().pre_scene_flushed;
}
