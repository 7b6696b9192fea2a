/* The world map's horizon: the hooks the coordinator calls at the horizon
 * routine (0x80073B04, epilogue 0x80073E0C). Its shadow state lives with
 * the shared world hook state (world_hooks.h). No native build exists yet:
 * the cutover refuses and begin and finish change nothing.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/world_services.h"

PSX_API bool od_render_world_horizon_cutover(PsxCpuContext* ctx, const WorldProducerServices* services);
/* shadow: the authority is in shadow mode (else only observed). */
PSX_API void od_render_world_horizon_shadow_begin(PsxCpuContext* ctx, bool shadow, const WorldProducerServices* services);
PSX_API void od_render_world_horizon_shadow_finish(PsxCpuContext* ctx);
