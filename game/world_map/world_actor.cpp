// The world map's actor sprites's invalidation entry points (see world_actor.h).
#include "game/world_map/world_actor.h"

#include <cstring>

void od_render_world_actor_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}

void od_render_world_actor_snapshot(WorldActorSnapshot* out) {
  if (out) std::memset(out, 0, sizeof *out);
}
