// The decorations' hooks, refusing until the native build exists (see decorations.h).
#include "game/world_map/decorations/decorations.h"

bool od_render_world_decorations_cutover(PsxCpuContext*, const WorldProducerServices*) { return false; }
void od_render_world_decorations_shadow_outer_begin(PsxCpuContext*, const WorldProducerServices*) {}
void od_render_world_decorations_shadow_helper_begin(PsxCpuContext*) {}
void od_render_world_decorations_shadow_helper_finish(PsxCpuContext*) {}
void od_render_world_decorations_shadow_outer_finish(PsxCpuContext*) {}
void od_world_decorations_shadow_reset() {}
void od_world_decorations_shadow_lifecycle_invalidate() {}
