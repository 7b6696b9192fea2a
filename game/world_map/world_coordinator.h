/* The world coordinator: the one entry point through which the route
 * router hands world-map sites to the world producers, and the world's
 * part of the frame hand-off (before the GPU walks a frame, at the end of
 * the source frame). No world producer is wired in yet: no site is a
 * world route (result 0) and the hand-offs change nothing. The
 * execution-phase exchange callback is kept. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/producers/family_types.h"

/* Installs an execution phase code as the host profiler's current phase
 * and returns the previous one. */
typedef int (*WorldExecPhaseExchange)(int phase);

/* 0 not a world route, 1 observed, 2 replaced (bypass), 3 fallback. */
typedef int WorldRouteResult;
#define OD_WORLD_ROUTE_NONE 0
#define OD_WORLD_ROUTE_OBSERVED 1
#define OD_WORLD_ROUTE_REPLACED 2
#define OD_WORLD_ROUTE_FALLBACK 3

/* The host services the composition fills; a null slot is a missing
 * service. */
typedef struct WorldCoordinatorServices {
  bool (*motion_source)(uint32_t pc, void* out);                    /* 0 */
  uint32_t (*native_readiness)(void);                               /* 1: 0 ready, 2, 3, 4 not */
  bool (*native_cutover_allowed)(void);                             /* 2 */
  bool (*next_observation_sequence)(uint64_t* out);                 /* 3 */
  uint64_t (*observation_token)(void);                              /* 4: never 0 */
  int32_t (*horizontal_margin)(void);                               /* 5: guest pixels */
  const od_native_view* (*native_view)(void);                       /* 6 */
  bool (*guest_range_is_valid)(uint32_t address, uint32_t length, uint32_t alignment, bool allow_scratchpad); /* 7 */
  bool (*stack_address_is_valid)(uint32_t address);                 /* 8 */
  bool (*word_address_is_valid)(uint32_t address);                  /* 9 */
  bool (*standalone_begin)(uint64_t value, uint32_t id, uint32_t second_id); /* 10 */
  bool (*stage_standalone_primitive_identified)(const SubmissionPrimitive* primitive, uint32_t packet_address,
                                                uint32_t primitive_index, uint32_t id, uint32_t second_id); /* 11 */
  bool (*stage_standalone_primitive_deferred_anchors)(const SubmissionPrimitive* primitive, uint32_t packet_address,
                                                      uint32_t primitive_index, uint32_t id,
                                                      uint32_t second_id); /* 12 */
  bool (*stage_temporal_primitive_identified)(const SubmissionPrimitive* primitive, uint32_t id, uint32_t second_id,
                                              const TemporalSubmissionItem* item); /* 13 */
  void (*standalone_abort)(void);                                   /* 14 */
  bool (*standalone_finalize)(void);                                /* 15 */
  bool (*complete_source_frame)(void);                              /* 16 */
} WorldCoordinatorServices;

/* sequence is the authority observation's serial; submission_services is
 * the model sprite pipeline's table, passed on unchanged. */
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
