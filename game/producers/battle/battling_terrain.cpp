// The battling terrain capture at the arena's terrain routes. Its least
// form: nothing is captured yet, the guest draws its own terrain (0).
#include "game/producers/battle/battling.h"

int od_render_battling_terrain_capture(PsxCpuContext*, const od_render_producer_proof_services*, uint32_t, void*) {
  return 0;
}
