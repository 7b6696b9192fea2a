/* The world map's actor sprites producer: the hooks the world coordinator
 * calls at the actor routine (0x80085CDC, epilogue 0x80085F38) and the
 * sprite routine (site 0x8001E2B4, epilogue 0x8001E2E0), its invalidation
 * handler and snapshot, and the copies of a pending batch.
 *
 * The producer predicts: at the sprite routine's site it builds the native
 * sprites with an exact prediction of every packet word, link and corner
 * buffer the guest will write (the builder in actors/actor_sprites.h); at
 * the epilogue it compares guest memory with the prediction and only then
 * stages the native sprites under the identities of the packets they
 * replace. It never writes guest memory. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/world_map/world_services.h"
#include "runtime/core/export.h"

struct ActorSpriteBatch;

typedef struct WorldActorSnapshot {
  uint64_t commits;
  uint64_t primitives_staged;
  uint64_t reserved[12];
} WorldActorSnapshot;

PSX_API void od_render_world_actor_snapshot(WorldActorSnapshot* out);
/* Kinds 0, 1, 5 and relevant code writes drop the batch and the context;
 * kind 6 resets the producer. */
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
/* Clears the context when it is active or poisoned. */
PSX_API void od_render_world_actor_clear_context(void);
PSX_API void od_render_world_actor_reset(void);

/* The pending batch: its CPU context and batch; one record's packet, tag
 * and nine expected words (capacity at least 9); one touched ordering-table
 * entry (position 0..4095) with its expected value. False without a
 * pending batch or for an argument out of range. */
PSX_API bool od_render_world_actor_pending_metadata_copy(PsxCpuContext** ctx, struct ActorSpriteBatch* batch);
PSX_API bool od_render_world_actor_pending_packet_copy(uint32_t index, uint32_t* packet, uint32_t* tag,
                                                       uint32_t* words, uint32_t capacity);
PSX_API bool od_render_world_actor_pending_ot_copy(uint32_t position, uint32_t* address, uint32_t* value);
