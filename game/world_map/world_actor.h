/* The world map's actor sprites: its code-write classification, code watches and invalidation
 * handler, as the mutation classifier and the invalidation registry call
 * them, and the hooks the world coordinator calls at the actor context
 * (0x80085CDC to 0x80085F38) and the sprite routine (0x8001E2B4, epilogue
 * 0x8001E2E0). The family keeps no guest-derived state yet: no context is
 * ever active, prepare and commit refuse, the handler does nothing and the
 * snapshot is zero. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/world_map/world_services.h"
#include "runtime/core/export.h"

typedef struct WorldActorSnapshot {
  uint64_t commits;
  uint64_t primitives_staged;
  uint64_t reserved[12];
} WorldActorSnapshot;

PSX_API void od_render_world_actor_snapshot(WorldActorSnapshot* out);
PSX_API void od_render_world_actor_handle_invalidation(const od_render_invalidation_event* event,
                                                       const od_render_invalidation_fanout* fanout);

PSX_API void od_render_world_actor_context_begin(PsxCpuContext* ctx, const WorldActorServices* services);
PSX_API void od_render_world_actor_context_finish(PsxCpuContext* ctx, const WorldActorServices* services);
PSX_API bool od_render_world_actor_context_active(void);
PSX_API bool od_render_world_actor_pending_valid(void);
/* Prediction at the routine's entry; commit at its epilogue. */
PSX_API bool od_render_world_actor_prepare(PsxCpuContext* ctx, const WorldActorServices* services);
PSX_API bool od_render_world_actor_commit(PsxCpuContext* ctx, const WorldActorServices* services);
PSX_API void od_render_world_actor_clear_pending(void);
