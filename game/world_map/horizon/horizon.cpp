// The horizon's hooks, refusing until the native build exists (see horizon.h).
#include "game/world_map/horizon/horizon.h"

bool od_render_world_horizon_cutover(PsxCpuContext*, const WorldProducerServices*) { return false; }
void od_render_world_horizon_shadow_begin(PsxCpuContext*, bool, const WorldProducerServices*) {}
void od_render_world_horizon_shadow_finish(PsxCpuContext*) {}
