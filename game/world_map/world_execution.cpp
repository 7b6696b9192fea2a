// The world map's execution tracker's entry points (see world_execution.h).
#include "game/world_map/world_execution.h"

#include <cstring>

void od_render_world_execution_observe(bool, uint32_t, uint32_t) {}

bool od_render_world_execution_site_authorized(uint32_t, uint32_t) { return false; }

void od_render_world_execution_snapshot(WorldExecutionSnapshot* out) {
  if (out) std::memset(out, 0, sizeof *out);
}

void od_render_world_execution_reset() {}

void od_render_world_execution_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
