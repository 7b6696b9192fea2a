/* The world map's entity shadows: the hook side the coordinator calls at
 * the shadow routine (0x800747DC) and the builder-side shadow state the
 * world hooks reset and invalidate. No native build exists yet: the
 * cutover refuses (the guest draws) and the shadow hooks change nothing.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/world_services.h"

/* Mode 2: true when the native shadows replaced the routine. */
PSX_API bool od_render_world_entity_shadows_cutover(PsxCpuContext* ctx, const WorldProducerServices* services);
PSX_API void od_render_world_entity_shadows_shadow_begin(PsxCpuContext* ctx, const WorldProducerServices* services);
PSX_API void od_render_world_entity_shadows_shadow_finish(PsxCpuContext* ctx);
PSX_API void od_render_world_entity_shadows_shadow_observe_transform(PsxCpuContext* ctx);
PSX_API void od_world_entity_shadows_shadow_reset(void);
PSX_API void od_world_entity_shadows_shadow_lifecycle_invalidate(void);
