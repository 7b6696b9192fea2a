/* The world map's execution tracker: which world routines the guest runs,
 * counted from the hooks of the world-execution family (the router calls
 * observe for each, active while the authority's mode is not 0), and which
 * world sites the router may accept without further proof. The counters
 * and the in-world-frame flag survive everything but a reset (also the
 * invalidation of kind 6). Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "runtime/core/export.h"

#define OD_WORLD_EXECUTION_SITES 10

typedef struct WorldExecutionSnapshot {
  uint64_t frames;
  uint64_t site_counts[OD_WORLD_EXECUTION_SITES];
  uint32_t seen_mask; /* bit i: site i was counted */
  uint8_t saturated;
} WorldExecutionSnapshot;

/* enabled: the authority mode is not 0. */
PSX_API void od_render_world_execution_observe(bool enabled, uint32_t pc, uint32_t word);
PSX_API bool od_render_world_execution_site_authorized(uint32_t pc, uint32_t word);
PSX_API void od_render_world_execution_snapshot(WorldExecutionSnapshot* out);
PSX_API void od_render_world_execution_reset(void);
PSX_API void od_render_world_execution_handle_invalidation(const od_render_invalidation_event* event,
                                                           const od_render_invalidation_fanout* fanout);
