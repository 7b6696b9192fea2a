/* The world coordinator: the one entry point through which the route
 * router hands world-map sites to the world producers, and the world's
 * part of the frame hand-off (before the GPU walks a frame, at the end of
 * the source frame).
 *
 * It keeps two flags for the whole world family: fallback (the world frame
 * falls back to the guest's own drawing) and in_producer (a cutover or
 * prepare runs; a hook arriving meanwhile is refused). Guest thread only;
 * in_producer is a re-entrancy guard, not a lock.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/world_services.h"

/* pc in any KSEG form (its low 29 bits are compared), word the instruction
 * found there, mode 0 off / 1 shadow / 2 cutover, sequence the authority
 * observation's serial; submission_services is the model sprite pipeline's
 * table, passed on unchanged. */
PSX_API WorldRouteResult od_render_world_coordinator_observe_route(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                                                   uint32_t mode, uint64_t sequence,
                                                                   const void* submission_services,
                                                                   const WorldCoordinatorServices* services);
PSX_API void od_render_world_coordinator_before_gpu_submission(const WorldCoordinatorServices* services);
PSX_API void od_render_world_coordinator_complete_gpu_source_frame(const WorldCoordinatorServices* services);
PSX_API void od_render_world_coordinator_disable(const WorldCoordinatorServices* services);
PSX_API void od_render_world_coordinator_scene_boundary(bool native_continues);
PSX_API void od_render_world_coordinator_reset(void);
/* null clears it. */
PSX_API void od_render_world_coordinator_set_exec_phase_exchange(WorldExecPhaseExchange exchange);
PSX_API WorldExecPhaseExchange od_render_world_coordinator_exec_phase_exchange(void);

/* The coordinator's flags, for the forwarders and for diagnostics. */
PSX_API bool od_render_world_coordinator_fallback(void);
PSX_API bool od_render_world_coordinator_in_producer(void);
