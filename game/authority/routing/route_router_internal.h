// The route router's files share one view of the event being routed and a
// few helpers over the composition's authority services. Internal to the
// router.
#pragma once

#include <cstdint>

#include "game/authority/authority_status.h"
#include "game/authority/routing/route_router.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/vram/vram_resources.h"

namespace route_router {

constexpr uint32_t kPhysical = 0x1FFFFFFFu;

// One routed event with the status the router read for it.
struct Route {
  PsxCpuContext* ctx;
  const od_render_route_event* event;
  od_render_authority_status status;
  uint32_t mode;
  uint64_t serial;
};

// A family's answer as a dispatch result.
inline uint32_t observed_if(bool claimed) { return claimed ? OD_RENDER_ROUTE_OBSERVED : OD_RENDER_ROUTE_CONTINUE; }
inline uint32_t bypass_if(bool replaced) { return replaced ? OD_RENDER_ROUTE_BYPASS : OD_RENDER_ROUTE_OBSERVED; }

// Authority slot 8 for the PC: true with a record whose handle is set.
bool authority_proof(uint32_t pc, od_render_authority_proof_record* out);
// Authority slot 10 for the contract's PC and word, the same way.
bool contract_proof(uint32_t pc, uint32_t word, od_render_authority_proof_record* out);

// The proof a contract route carries: authority slot 8 for the PC, else
// slot 10 for the PC and word, else the local producer generation for the
// PC (which carries no authority handle).
struct ContractProof {
  od_render_authority_proof_record authority;  // handle 0 without one
  uint64_t generation;
  bool from_authority;
};
ContractProof contract_route_proof(const Route& r);

// Authority slot 9: the newest artifact candidate covering the PC.
bool artifact_candidate(uint32_t pc, OdRenderArtifactCandidate* out);
// Authority slot 13: the authoritative overlay artifact is current.
bool overlay_artifact_current();
// The guest render bridge's effective render mode (2 native); false when
// its snapshot cannot be read.
bool bridge_state(uint32_t* state);

inline CapabilityRef proof_key(const od_render_authority_proof_record& proof) {
  return {proof.key_kind, proof.key_a, proof.key_b, proof.key_flag};
}

// The upload services a VRAM route passes: the guest range check and the
// proof's key.
VramCaptureSource upload_source(const CapabilityRef& key);

// The pending upload (route_router_vram.cpp).
bool pending_matches(const CapabilityRef& key, uint64_t serial);
void pending_open(const CapabilityRef& key, uint64_t serial, bool stream);
void pending_close();      // releases the open transfer, then zeroes the record
void pending_forget();     // zeroes the record after a commit or finish

// Families 0, 6 (details 32 to 40), 12 and 14, and the other producer
// families.
uint32_t route_family0(Route& r);
uint32_t route_vram_image_clut(Route& r);
uint32_t route_native_contract(Route& r);
uint32_t route_ui_owner_stream(Route& r);
uint32_t route_producer_family(Route& r);
// Counts a TIM route (kinds 15 to 18) in the diagnostics.
void tim_count_attempt(uint32_t kind, bool has_handle);
// The TIM and image/CLUT contract kinds 15 to 24 of family 12.
void route_vram_contract(Route& r, uint32_t kind, bool has_handle, const CapabilityRef& key);

}  // namespace route_router
