// The world map's simple terrain builder's invalidation entry points (see world_simple.h).
#include "game/world_map/world_simple.h"

#include <cstring>

namespace {

// Holds the last coverage word set, unchanged and unmerged; it reads 0 until the first set.
uint32_t g_terrain_temporal_coverage = 0;

}  // namespace

void od_render_world_simple_set_terrain_temporal_coverage(uint32_t coverage) {
  g_terrain_temporal_coverage = coverage;
}

uint32_t od_render_world_simple_terrain_temporal_coverage() { return g_terrain_temporal_coverage; }

// Address and length play no part: the answer is false for every write, and a null out just skips
// the clearing.
bool od_render_world_simple_classify_code_write(uint32_t, uint32_t, MutationClassification* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return false;
}

void od_render_world_simple_register_code_watches(MutationWatchCallback) {}

void od_render_world_simple_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
