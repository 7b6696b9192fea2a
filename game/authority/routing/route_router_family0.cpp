// Family 0 of the route router: it runs first on every dispatched event.
// The world execution observes every site; the runtime variant's local
// producer contracts (kinds 7 to 14) drive local producer authentication;
// the field polyline may claim the event. Last comes the gate: an unproven
// site in overlay code (at or above physical 0x5A000) ends the dispatch
// observed, so no later family acts on code the authority cannot vouch for.
#include "game/authority/proofs/local_producer_auth.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/authority/routing/route_router_internal.h"
#include "game/authority/composition/runtime_composition_families.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/producers/field_ui/f4_sources.h"
#include "game/producers/field_ui/field_polyline.h"
#include "game/world_map/world_execution.h"

namespace route_router {
namespace {

constexpr uint32_t kOverlayCodeStart = 0x0005A000u;
constexpr uint32_t kCodeMaskFlags =
    OD_RENDER_MUTATION_MASK_WORLD_SKY | OD_RENDER_MUTATION_MASK_WORLD_HORIZON | OD_RENDER_MUTATION_MASK_WORLD_EFFECTS;

// Resident sites in overlay code that continue without a proof.
struct Site {
  uint32_t pc, word;
};
constexpr Site kOpenSites[] = {
    {0x8007FBE0u, 0x00A04021u}, {0x80073B64u, 0x3C03800Du}, {0x8007412Cu, 0x266400B8u},
    {0x8009932Cu, 0x27BDFFC8u}, {0x80084CD0u, 0x8FBF0038u}, {0x80085F38u, 0x8FBF0020u},
};

bool open_site(uint32_t pc, uint32_t word) {
  for (const Site& s : kOpenSites)
    if (((s.pc ^ pc) & kPhysical) == 0 && s.word == word) return true;
  return false;
}

bool authority_proves(uint32_t pc) {
  od_render_authority_proof_record proof;
  return authority_proof(pc, &proof);
}

// Kinds 7 to 14: true when the contract consumed the event (result 1),
// false to go on to the field polyline.
bool local_producer_contract(Route& r, const RuntimeVariantCutoverContract& c) {
  PsxCpuContext* ctx = r.ctx;
  switch (c.kind) {
    case 7:
      if (authority_proves(r.event->pc)) {
        od_render_local_producer_auth_clear_kind(3);
        return false;
      }
      od_render_local_producer_auth_begin(ctx, &c, r.serial, r.mode);
      return true;
    case 8:
      if (!od_render_local_producer_auth_pending()) return false;
      od_render_local_producer_auth_commit(ctx, &c, r.serial, r.mode);
      return true;
    case 11: od_render_local_producer_auth_begin(ctx, &c, r.serial, r.mode); return true;
    case 12: od_render_local_producer_auth_writer(ctx, &c, r.serial, r.mode); return true;
    case 13: od_render_local_producer_auth_commit(ctx, &c, r.serial, r.mode); return true;
    case 14:
      if (!od_render_local_producer_auth_pending()) return false;
      od_render_local_producer_auth_writer(ctx, &c, r.serial, r.mode);
      return true;
    default:  // 9, 10
      return false;
  }
}

// The gate: 0 lets the later rows try, 1 ends the dispatch observed.
uint32_t gate(const Route& r) {
  const uint32_t pc = r.event->pc, word = r.event->word;
  if ((pc & kPhysical) < kOverlayCodeStart || open_site(pc, word)) return OD_RENDER_ROUTE_CONTINUE;
  if (od_render_local_producer_auth_generation_for_pc(pc, r.serial) != 0) return OD_RENDER_ROUTE_CONTINUE;
  MutationClassification classification = {};
  od_render_mutation_classify(pc, 4, nullptr, &classification);
  if (classification.mask & kCodeMaskFlags) return OD_RENDER_ROUTE_CONTINUE;
  if (od_render_world_execution_site_authorized(pc, word) || authority_proves(pc)) return OD_RENDER_ROUTE_CONTINUE;
  return OD_RENDER_ROUTE_OBSERVED;
}

}  // namespace

uint32_t route_family0(Route& r) {
  const uint32_t pc = r.event->pc, word = r.event->word;
  od_render_world_execution_observe(r.mode != 0, pc, word);
  if (od_render_runtime_composition_register_local_producers()) {
    RuntimeVariantCutoverContract contract;
    if (od_render_runtime_variant_native_cutover_contract_lookup(pc, word, &contract) && contract.kind >= 7 &&
        contract.kind <= 14 && local_producer_contract(r, contract))
      return OD_RENDER_ROUTE_OBSERVED;
  }
  const uint32_t polyline = od_render_field_polyline_observe(r.ctx, pc, word, r.mode,
                                                             od_render_runtime_composition_field_polyline_services());
  if (polyline == 2) {
    od_render_f4_sources_capture_field_f4(r.ctx, r.mode, od_render_runtime_composition_f4_services());
    return OD_RENDER_ROUTE_OBSERVED;
  }
  if (polyline != 0) return OD_RENDER_ROUTE_OBSERVED;
  return gate(r);
}

}  // namespace route_router
