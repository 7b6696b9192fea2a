// The battling arena's captures (see battling_arena.h).
#include "game/producers/battling_arena.h"

int od_render_battling_add_prim_capture(PsxCpuContext*, const od_render_producer_proof_services*, uint32_t, void*) {
  return 0;
}

int od_render_battling_terrain_capture(PsxCpuContext*, const od_render_producer_proof_services*, uint32_t, void*) {
  return 0;
}

bool od_render_battling_accept_mesh_marker(const GpuSemanticDraw*, uint64_t) { return false; }
bool od_render_battling_near_suppressed(uint32_t) { return false; }
void od_render_battling_bind_projected(const GpuSemanticDraw*) {}
void od_render_battling_leave(void) {}
