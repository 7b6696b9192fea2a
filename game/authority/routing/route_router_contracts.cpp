// Family 12 of the route router: the runtime variant's native cutover
// contracts. The event's detail is the contract kind and its auxiliary word
// the contract parameter. A contract route first finds its proof (authority
// slot 8 for the PC, else slot 10 for the PC and word, else the local
// producer generation, which carries no authority handle), then dispatches
// by kind: the field character's actor cutover (0), the compass (1, 2), the
// field zoom (3 to 8), the field particles (9, 10), the TIM routes (15 to
// 18) and the image and CLUT routes (19 to 24).
#include "game/authority/routing/route_router_internal.h"
#include "game/authority/composition/runtime_composition_families.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/producers/field_character/field_character.h"
#include "game/producers/field_effects/field_compass.h"
#include "game/producers/field_effects/field_particles.h"
#include "game/producers/field_effects/field_zoom.h"

namespace route_router {
namespace {

constexpr uint32_t kParticlesReject = 41;
constexpr uint32_t kZoomReject = 57;
constexpr uint32_t kCompassFailure = 8;

uint32_t compass(Route& r, uint32_t flag) {
  if (r.mode != 2) return OD_RENDER_ROUTE_OBSERVED;
  od_render_authority_proof_record proof;
  const bool artifact_ok = od_render_runtime_variant_no_gates_enabled() || overlay_artifact_current();
  if (artifact_ok && authority_proof(r.event->pc, &proof))
    return bypass_if(0 != od_field_compass_cutover(r.ctx, r.event->pc, flag,
                                                   od_render_runtime_composition_field_compass_services()));
  od_field_compass_fail(kCompassFailure);
  return OD_RENDER_ROUTE_OBSERVED;
}

uint32_t zoom_cutover(Route& r) {
  if (r.mode != 2) return OD_RENDER_ROUTE_OBSERVED;
  od_field_zoom_note_cutover_attempt();
  uint32_t state = 0;
  if (!bridge_state(&state))
    return bypass_if(od_field_zoom_reject(kZoomReject, od_render_runtime_composition_field_zoom_services()));
  const bool native = state == 2;
  if ((r.status.scene_open && native) || (!r.status.scene_open && r.status.authority_ready))
    return bypass_if(
        0 != od_field_zoom_cutover(r.ctx, r.event->auxiliary, od_render_runtime_composition_field_zoom_services()));
  od_field_zoom_reset_source_and_invocation();
  return OD_RENDER_ROUTE_OBSERVED;
}

uint32_t particles_cutover(Route& r, const ContractProof& proof) {
  if (r.mode != 2) return OD_RENDER_ROUTE_OBSERVED;
  uint32_t state = 0;
  if (!bridge_state(&state) || !proof.from_authority || !proof.authority.handle) {
    od_render_field_character_reject(kParticlesReject, od_render_runtime_composition_field_character_services());
    return OD_RENDER_ROUTE_OBSERVED;
  }
  if (state != 2) return OD_RENDER_ROUTE_OBSERVED;
  return bypass_if(
      0 != od_field_particles_cutover(r.ctx, r.event->pc, od_render_runtime_composition_field_particles_services()));
}

}  // namespace

uint32_t route_native_contract(Route& r) {
  const uint32_t kind = r.event->detail;
  const ContractProof proof = contract_route_proof(r);
  const bool has_handle = proof.authority.handle != 0;
  tim_count_attempt(kind, has_handle);
  // The field zoom keeps the proof as one word: the authority's handle, or
  // the local producer generation.
  const uint64_t zoom_proof = proof.from_authority ? proof.authority.handle : proof.generation;
  switch (kind) {
    case 0:
      return bypass_if(
          od_render_field_character_native_actor_cutover(r.ctx, r.event->auxiliary, r.status.sequence_source,
                                                         od_render_runtime_composition_field_character_services()));
    case 1:
    case 2: return compass(r, kind - 1);
    case 3: od_field_zoom_observe_rgb_begin(r.ctx, r.mode, zoom_proof); break;
    case 4: od_field_zoom_observe_rgb_commit(r.ctx, zoom_proof); break;
    case 5: od_field_zoom_observe_entry(r.ctx, r.mode, zoom_proof); break;
    case 6: return zoom_cutover(r);
    case 7: od_field_zoom_observe_initializer_begin(r.ctx, r.mode, zoom_proof); break;
    case 8:
      od_field_zoom_observe_initializer_commit(r.ctx, zoom_proof);
      if (od_field_zoom_source_valid())
        od_field_zoom_register_resource_watches(od_render_runtime_composition_watch_resource);
      break;
    case 9: od_field_particles_observe_initializer(r.ctx, r.mode, proof.from_authority, r.event->pc); break;
    case 10: return particles_cutover(r, proof);
    default:
      if (kind >= 15 && kind <= 24) route_vram_contract(r, kind, has_handle, proof_key(proof.authority));
      break;
  }
  return OD_RENDER_ROUTE_OBSERVED;
}

}  // namespace route_router
