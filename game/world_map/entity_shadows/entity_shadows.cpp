// The entity shadows' hooks, refusing until the native build exists (see entity_shadows.h).
#include "game/world_map/entity_shadows/entity_shadows.h"

bool od_render_world_entity_shadows_cutover(PsxCpuContext*, const WorldProducerServices*) { return false; }
void od_render_world_entity_shadows_shadow_begin(PsxCpuContext*, const WorldProducerServices*) {}
void od_render_world_entity_shadows_shadow_finish(PsxCpuContext*) {}
void od_render_world_entity_shadows_shadow_observe_transform(PsxCpuContext*) {}
void od_world_entity_shadows_shadow_reset() {}
void od_world_entity_shadows_shadow_lifecycle_invalidate() {}
