// The world map's actor sprites's invalidation entry points (see world_actor.h).
#include "game/world_map/world_actor.h"

#include <cstring>

// Answers the world coordinator's hooks without keeping any state: the begin, finish, clear and
// invalidation entry points do nothing, while the queries, prepare and commit return false, so
// callers see no context and no pending batch. The snapshot zeroes the caller's record and ignores
// null.
void od_render_world_actor_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}

void od_render_world_actor_snapshot(WorldActorSnapshot* out) {
  if (out) std::memset(out, 0, sizeof *out);
}

void od_render_world_actor_context_begin(PsxCpuContext*, const WorldActorServices*) {}
void od_render_world_actor_context_finish(PsxCpuContext*, const WorldActorServices*) {}
bool od_render_world_actor_context_active() { return false; }
bool od_render_world_actor_pending_valid() { return false; }
bool od_render_world_actor_prepare(PsxCpuContext*, const WorldActorServices*) { return false; }
bool od_render_world_actor_commit(PsxCpuContext*, const WorldActorServices*) { return false; }
void od_render_world_actor_clear_pending() {}
