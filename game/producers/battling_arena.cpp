// The battling arena's captures (see battling_arena.h).
#include "game/producers/battling_arena.h"

int od_render_battling_add_prim_capture(PsxCpuContext*, const od_render_producer_proof_services*, uint32_t, void*) {
  return 0;
}

int od_render_battling_terrain_capture(PsxCpuContext*, const od_render_producer_proof_services*, uint32_t, void*) {
  return 0;
}
