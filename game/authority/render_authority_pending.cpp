// Stand-ins for the proof routines the facade and the candidates call until
// their own file answers them: no proof ever begins, and a completed proof
// has nothing to end. The owner deletes them here when it lands the real
// routines.
#include "game/authority/artifact_candidates.h"
#include "game/authority/render_authority_state.h"

void od_render_auth_observe_proof_hook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
bool od_render_auth_completed_proof_matches(uint64_t) { return false; }
void od_render_auth_reject_runtime_hook() {}
void psx_od_render_auth_note_code_write(uint32_t, uint32_t, uint32_t, uint32_t) {}
void od_render_auth_end_completed_proof() {}
