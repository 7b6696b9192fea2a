// The world map's sky's invalidation entry points (see world_sky.h).
#include "game/world_map/world_sky.h"

#include <cstring>

bool od_render_world_sky_classify_code_write(uint32_t, uint32_t, MutationClassification* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return false;
}

void od_render_world_sky_register_code_watches(MutationWatchCallback) {}

void od_render_world_sky_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}

void od_render_world_sky_snapshot(WorldSkySnapshot* out) {
  if (out) std::memset(out, 0, sizeof *out);
}

bool od_render_world_sky_cutover(PsxCpuContext*, const WorldSkyServices*) { return false; }
