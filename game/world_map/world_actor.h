/* The world map's actor sprites: its code-write classification, code watches and invalidation
 * handler, as the mutation classifier and the invalidation registry call
 * them. The family keeps no guest-derived state yet: its handler does
 * nothing, and its snapshot is zero. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include "game/authority/invalidation_event.h"
#include "runtime/core/export.h"

typedef struct WorldActorSnapshot {
  uint64_t commits;
  uint64_t primitives_staged;
  uint64_t reserved[12];
} WorldActorSnapshot;

PSX_API void od_render_world_actor_snapshot(WorldActorSnapshot* out);
PSX_API void od_render_world_actor_handle_invalidation(const od_render_invalidation_event* event,
                                                       const od_render_invalidation_fanout* fanout);
