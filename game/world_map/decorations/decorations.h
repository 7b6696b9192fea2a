/* The world map's decorations (trees): the hook side the coordinator calls
 * at the decoration routine (0x8008615C) and its helper, and the
 * builder-side shadow state the world hooks reset and invalidate. No native
 * build exists yet: the cutover refuses and the shadow hooks change
 * nothing.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/world_services.h"

PSX_API bool od_render_world_decorations_cutover(PsxCpuContext* ctx, const WorldProducerServices* services);
PSX_API void od_render_world_decorations_shadow_outer_begin(PsxCpuContext* ctx, const WorldProducerServices* services);
PSX_API void od_render_world_decorations_shadow_helper_begin(PsxCpuContext* ctx);
PSX_API void od_render_world_decorations_shadow_helper_finish(PsxCpuContext* ctx);
PSX_API void od_render_world_decorations_shadow_outer_finish(PsxCpuContext* ctx);
PSX_API void od_world_decorations_shadow_reset(void);
PSX_API void od_world_decorations_shadow_lifecycle_invalidate(void);
