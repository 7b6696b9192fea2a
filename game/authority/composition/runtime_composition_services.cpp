// The composition's host services, its adapters over the authority status
// and its static-auth-guarded checks (see runtime_composition.h).
#include "game/authority/proofs/motion_source.h"
#include "game/authority/composition/runtime_composition_internal.h"
#include "game/authority/proofs/local_producer_auth.h"
#include "game/authority/proofs/static_auth.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/resolver_registry.h"
#include "game/native_render/submission/resource_watch.h"
#include "runtime/gpu/widescreen/ws_hooks.h"

// Holds the one composition state, created on first use, and answers questions about it. Status
// queries go through a single reader that returns an empty record while nothing is configured, so
// the mode, serial and scene functions need no test of their own. The host services sit in the
// same state under their own installed flag. The cutover checks at the end combine the authority's
// mode with the bridge's render mode.
CompositionState& composition_state() {
  static CompositionState s;
  return s;
}

// Asks the authority at each call. A caller that compares two fields should take one copy, as the
// functions below do, so that both come from the same moment.
od_render_authority_status composition_status() {
  const CompositionState& s = composition_state();
  od_render_authority_status status{};
  if (s.configured) s.authority.status(&status);
  return status;
}

bool od_render_runtime_configure_host_services(const od_render_host_services* services) {
  // Both callbacks are required; a refusal leaves services installed earlier in place.
  if (!services || !services->frame_counter || !services->read_word) return false;
  CompositionState& s = composition_state();
  // The struct is copied, so the caller's may go away, but what its pointers refer to must live
  // on.
  s.host = *services;
  s.host_installed = true;
  return true;
}

bool od_render_runtime_host_services(od_render_host_services* out) {
  const CompositionState& s = composition_state();
  if (!out || !s.host_installed) return false;
  *out = s.host;
  return true;
}

void od_render_runtime_composition_status(od_render_authority_status* out) {
  if (out) *out = composition_status();
}

bool od_render_runtime_composition_configured(void) { return composition_state().configured; }

uint64_t od_render_runtime_composition_scene_serial(void) { return composition_status().scene_serial; }

uint64_t od_render_runtime_composition_boundary_generation(void) {
  const uint64_t generation = composition_status().boundary_generation;
  // Generation 0 is reported as 1, so callers never get 0.
  return generation ? generation : 1;
}

uint32_t od_render_runtime_composition_mode(void) { return composition_status().mode; }

// The output is written only in mode 2, and may be null when just the answer matters.
bool od_render_runtime_composition_cutover_mode(uint32_t* out) {
  if (composition_status().mode != 2) return false;
  if (out) *out = 2;
  return true;
}

// False while unconfigured, since the empty status has no open scene.
bool od_render_runtime_composition_open_and_unproven(void) {
  const od_render_authority_status status = composition_status();
  return status.scene_open && !status.proof_complete;
}

bool od_render_runtime_composition_next_scene_serial(uint64_t* out) {
  const uint64_t serial = composition_status().scene_serial;
  // The largest serial has no successor: adding 1 would wrap to 0, which the boundary targets
  // refuse as a scene.
  if (serial == ~uint64_t{0}) return false;
  if (out) *out = serial + 1;
  return true;
}

uint64_t od_render_runtime_composition_generation_for_pc(uint32_t pc) {
  return od_render_local_producer_auth_generation_for_pc(pc, composition_status().scene_serial);
}

uint64_t od_render_runtime_composition_token_counter(void) { return composition_state().token_counter; }

// The hint number equals the family's place in the resolver table counted from 1: model_ft4 is 1,
// model_ft3 2, field_sprite 4 and field_polyline 5. Reordering that table means changing these
// numbers too.
void od_render_runtime_composition_hint_model_ft4(uint32_t address) { od_render_resolver_registry_hint_put(address, 1); }
void od_render_runtime_composition_hint_model_ft3(uint32_t address) { od_render_resolver_registry_hint_put(address, 2); }
void od_render_runtime_composition_hint_field_sprite(uint32_t address) {
  od_render_resolver_registry_hint_put(address, 4);
}
void od_render_runtime_composition_hint_field_polyline(uint32_t address) {
  od_render_resolver_registry_hint_put(address, 5);
}

void od_render_runtime_composition_watch_resource(uint32_t address, uint32_t length) {
  od_render_resource_watch_add(address, length);
}

int32_t od_render_runtime_composition_native_view_margin(void) {
  const int32_t view = od_host_3d_native_view_margin();
  const int32_t wide = psx_ws_x_margin();
  // The wider margin wins: 0 and 40 give 40.
  return view > wide ? view : wide;
}

bool od_render_runtime_composition_motion_source(uint32_t pc, OdRenderMotionSource* out) {
  // Outside native work mode the motion source is not asked and the output is left alone.
  return od_render_submission_native_work_mode() && psx_od_render_motion_source(pc, out);
}

bool od_render_runtime_composition_native_text_ok(uint32_t address) {
  const CompositionState& s = composition_state();
  // The text check is an optional service; without it, or without valid static metadata, the
  // answer is no.
  if (!s.configured || !s.authority.native_text_ok || !od_render_static_auth_metadata_is_valid()) return false;
  bool bound = false, gated = false;
  // Both flags start false, so the call has to succeed and set each of them before the authority
  // is asked about the address.
  if (!od_render_static_auth_bind_identity(&bound, &gated) || !bound || !gated) return false;
  return s.authority.native_text_ok(address);
}

namespace {

// The bridge's effective render mode (2 native), or false when unreadable.
bool bridge_state(uint32_t* state) {
  GuestRenderBridgeSnapshot snapshot{};
  // The snapshot call signals success with 0; on failure the caller's state is not written.
  if (guest_render_bridge_snapshot(&snapshot) != 0) return false;
  *state = snapshot.effective_render_mode;
  return true;
}

}  // namespace

// Answers 0 when ready, 2 when the authority is not in mode 2, 3 when the bridge cannot be read
// and 4 when the bridge is not in native mode.
uint32_t od_render_runtime_composition_cutover_readiness(void) {
  if (composition_status().mode != 2) return 2;
  uint32_t state = 0;
  if (!bridge_state(&state)) return 3;
  return state == 2 ? 0 : 4;
}

bool od_render_runtime_composition_cutover_draw_allowed(void) {
  const od_render_authority_status status = composition_status();
  uint32_t state = 0;
  if (status.mode != 2 || !bridge_state(&state)) return false;
  // In an open scene the bridge must be native. Between scenes the authority's readiness decides,
  // though the bridge must have been readable even then.
  return status.scene_open ? state == 2 : status.authority_ready != 0;
}
