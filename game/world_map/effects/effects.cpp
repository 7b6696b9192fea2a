// The effects' hooks, refusing until the native build exists (see effects.h).
#include "game/world_map/effects/effects.h"

bool od_render_world_effects_cutover(PsxCpuContext*, const WorldProducerServices*) { return false; }
void od_render_world_effects_shadow_begin(PsxCpuContext*, bool, const WorldProducerServices*) {}
void od_render_world_effects_shadow_finish(PsxCpuContext*) {}
