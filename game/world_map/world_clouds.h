/* The world map's clouds: its code-write classification, code watches and invalidation
 * handler, as the mutation classifier and the invalidation registry call
 * them, and the hooks the world coordinator calls at the clouds routine
 * (0x80086798, epilogue 0x800876DC). The family keeps no guest-derived
 * state yet: prepare, commit and the shadow hooks do nothing, no pending
 * return matches, its handler does nothing and its snapshot writes
 * nothing. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/world_map/world_services.h"
#include "runtime/gpu/gpu.h"
#include "runtime/core/export.h"

/* Laid out by the clouds' shadow compare; nothing is written until it exists. */
typedef struct WorldCloudsShadowSnapshot WorldCloudsShadowSnapshot;

PSX_API void od_world_clouds_shadow_snapshot(WorldCloudsShadowSnapshot* out);
PSX_API void od_render_world_clouds_handle_invalidation(const od_render_invalidation_event* event,
                                                        const od_render_invalidation_fanout* fanout);

/* Cutover mode: prediction at the entry, commit at the epilogue; a refusal
 * goes through the services' set fallback. */
PSX_API void od_render_world_clouds_prepare(PsxCpuContext* ctx, const WorldActorServices* services);
PSX_API void od_render_world_clouds_commit(PsxCpuContext* ctx, const WorldActorServices* services);
/* Shadow mode. */
PSX_API void od_world_clouds_shadow_begin(PsxCpuContext* ctx, uint64_t sequence, const GpuDrawState* draw_state,
                                          int32_t margin);
PSX_API void od_world_clouds_shadow_observe_anchor(PsxCpuContext* ctx);
PSX_API void od_world_clouds_shadow_finish(PsxCpuContext* ctx);
/* True for the return site of a pending clouds prediction. */
PSX_API bool od_render_world_clouds_pending_return_matches(uint32_t pc, uint32_t word);
