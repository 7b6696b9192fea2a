// Stand-ins for the candidate and proof routines the facade calls until
// their own files answer them: no pc is authorized, no candidate or static
// artifact exists, and no proof ever begins. Each owner deletes its
// stand-ins here when it lands the real routine.
#include "game/authority/render_authority_state.h"
#include "game/authority/runtime_variant.h"

bool od_render_auth_artifact_capability_for_pc(uint32_t, od_render_authority_proof_record*) { return false; }
bool od_render_auth_artifact_candidate_for_pc(uint32_t, OdRenderArtifactCandidate*) { return false; }
bool od_render_auth_register_static_artifact(uint32_t, uint32_t, od_render_authority_proof_record*) { return false; }
bool od_render_auth_pc_authorized(uint32_t) { return od_render_runtime_variant_no_gates_enabled(); }
bool od_render_auth_selected_candidate_authenticated() { return od_render_runtime_variant_no_gates_enabled(); }

void od_render_auth_observe_proof_hook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
bool od_render_auth_completed_proof_matches(uint64_t) { return false; }
void od_render_auth_reject_runtime_hook() {}
void psx_od_render_auth_note_code_write(uint32_t, uint32_t, uint32_t, uint32_t) {}
