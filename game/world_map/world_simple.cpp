// The world map's simple terrain builder's invalidation entry points (see world_simple.h).
#include "game/world_map/world_simple.h"

#include <cstring>

bool od_render_world_simple_classify_code_write(uint32_t, uint32_t, MutationClassification* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return false;
}

void od_render_world_simple_register_code_watches(MutationWatchCallback) {}

void od_render_world_simple_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
