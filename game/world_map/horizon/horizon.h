/* The world map's horizon: the hooks the coordinator calls at the horizon
 * routine (0x80073B04, epilogue 0x80073E0C). In cutover mode the two
 * quads are staged natively and the routine's packets and links written in
 * its place; in shadow mode the routine runs and its packets, drawing-mode
 * words and links are compared at its epilogue with what the producer
 * predicted at its entry. The counters live with the shared world hook
 * state (world_hooks.h); shadow failures latch a reason letter and block
 * the horizon until reset. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/horizon/horizon_builder.h"
#include "game/world_map/world_services.h"

/* 0 ready, 1 a missing slot, sequence or a failed capture, 2 a failed build. */
PSX_API int od_render_world_horizon_prepare(PsxCpuContext* ctx, const WorldProducerServices* services,
                                            WorldHorizonSource* source, WorldHorizonBuildResult* result);
PSX_API bool od_render_world_horizon_cutover(PsxCpuContext* ctx, const WorldProducerServices* services);
/* shadow: the authority is in shadow mode (else a pending pass is only dropped). */
PSX_API void od_render_world_horizon_shadow_begin(PsxCpuContext* ctx, bool shadow, const WorldProducerServices* services);
PSX_API void od_render_world_horizon_shadow_finish(PsxCpuContext* ctx);
/* Drops a pending pass, the counters kept. */
PSX_API void od_render_world_horizon_shadow_clear_pending(void);
/* The same, blocking with 'c' when a pass was pending. */
PSX_API void od_render_world_horizon_shadow_invalidate_code(void);
