// The minimap's hooks, refusing until the native build exists (see minimap.h).
#include "game/world_map/minimap/minimap.h"

bool od_render_world_minimap_cutover(PsxCpuContext*, const WorldProducerServices*) { return false; }
void od_render_world_minimap_shadow_begin(PsxCpuContext*, const WorldProducerServices*) {}
void od_render_world_minimap_shadow_finish(PsxCpuContext*) {}
void od_world_minimap_shadow_reset() {}
void od_world_minimap_shadow_invalidate() {}
