/* The world map's clouds: the hooks the world coordinator calls at the
 * clouds routine (entry 0x80086798, epilogue 0x800876DC) in cutover mode,
 * the return-site check of a pending call and the invalidation handler the
 * registry calls. Cutover mode predicts: the entry builds the native
 * clouds and an exact prediction of everything the routine writes, the
 * guest routine runs, and the epilogue stages the native clouds only when
 * guest memory equals the prediction; guest memory is never written. A
 * refusal goes through the services' set fallback. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/world_map/clouds/clouds_shadow.h"
#include "game/world_map/world_services.h"
#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"

PSX_API void od_render_world_clouds_handle_invalidation(const od_render_invalidation_event* event,
                                                        const od_render_invalidation_fanout* fanout);
PSX_API void od_render_world_clouds_prepare(PsxCpuContext* ctx, const WorldActorServices* services);
PSX_API void od_render_world_clouds_commit(PsxCpuContext* ctx, const WorldActorServices* services);
/* True for the epilogue (0x800876DC, word 0x8FBF004C) of an open call
 * whose stack pointer is back at its entry's less 80. */
PSX_API bool od_render_world_clouds_pending_return_matches(uint32_t pc, uint32_t word);
PSX_API void od_render_world_clouds_clear_pending(void);
PSX_API void od_render_world_clouds_reset(void);
