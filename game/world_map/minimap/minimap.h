/* The world map's minimap: the hook side the coordinator calls at the
 * minimap routine (0x800740B8, cutover at 0x8007412C) and the builder-side
 * shadow state the world hooks reset and invalidate. No native build
 * exists yet: the cutover refuses and the shadow hooks change nothing.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/world_services.h"

PSX_API bool od_render_world_minimap_cutover(PsxCpuContext* ctx, const WorldProducerServices* services);
PSX_API void od_render_world_minimap_shadow_begin(PsxCpuContext* ctx, const WorldProducerServices* services);
PSX_API void od_render_world_minimap_shadow_finish(PsxCpuContext* ctx);
PSX_API void od_world_minimap_shadow_reset(void);
PSX_API void od_world_minimap_shadow_invalidate(void);
