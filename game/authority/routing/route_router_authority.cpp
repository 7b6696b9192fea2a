// The router's reach into the composition: the authority slots it asks
// (8 proof lookup, 9 artifact candidate, 10 contract proof, 13 overlay
// artifact current) and the guest render bridge's state. Each answers
// nothing while the composition is unconfigured or the slot is empty.
#include "game/authority/routing/route_router_internal.h"
#include "game/authority/composition/runtime_composition_internal.h"
#include "game/native_render/bridge/guest_render_bridge.h"

namespace route_router {

bool authority_proof(uint32_t pc, od_render_authority_proof_record* out) {
  const CompositionState& s = composition_state();
  *out = {};
  return s.configured && s.authority.proof_lookup && s.authority.proof_lookup(pc, out) && out->handle != 0;
}

bool contract_proof(uint32_t pc, uint32_t word, od_render_authority_proof_record* out) {
  const CompositionState& s = composition_state();
  *out = {};
  return s.configured && s.authority.contract_proof && s.authority.contract_proof(pc, word, out) && out->handle != 0;
}

ContractProof contract_route_proof(const Route& r) {
  ContractProof p = {};
  const uint32_t pc = r.event->pc;
  if (authority_proof(pc, &p.authority) || contract_proof(pc, r.event->word, &p.authority)) {
    p.from_authority = true;
    return p;
  }
  p.authority = {};
  p.generation = od_render_runtime_composition_generation_for_pc(pc);
  return p;
}

bool artifact_candidate(uint32_t pc, OdRenderArtifactCandidate* out) {
  const CompositionState& s = composition_state();
  return s.configured && s.authority.artifact_candidate && s.authority.artifact_candidate(pc, out);
}

bool overlay_artifact_current() {
  const CompositionState& s = composition_state();
  return s.configured && s.authority.overlay_artifact_current && s.authority.overlay_artifact_current();
}

bool bridge_state(uint32_t* state) {
  GuestRenderBridgeSnapshot snapshot{};
  if (guest_render_bridge_snapshot(&snapshot) != 0) return false;
  *state = snapshot.effective_render_mode;
  return true;
}

}  // namespace route_router
