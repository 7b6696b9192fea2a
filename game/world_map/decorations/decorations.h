/* The world map's trees: the hook side the coordinator calls at the outer
 * tree routine (0x8008615C) and the group routine (0x80099BFC, exit
 * 0x80099E78, outer exit 0x800863BC). Cutover mode replaces the outer
 * routine with the native billboards; shadow mode follows the guest's
 * routines and compares (decorations_shadow.h).
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/decorations/decorations_builder.h"
#include "game/world_map/decorations/decorations_shadow.h"
#include "game/world_map/world_services.h"

/* Mode 2: true when the outer routine was replaced. */
PSX_API bool od_render_world_decorations_cutover(PsxCpuContext* ctx, const WorldProducerServices* services);
PSX_API void od_render_world_decorations_shadow_outer_begin(PsxCpuContext* ctx, const WorldProducerServices* services);
PSX_API void od_render_world_decorations_shadow_helper_begin(PsxCpuContext* ctx);
PSX_API void od_render_world_decorations_shadow_helper_finish(PsxCpuContext* ctx);
PSX_API void od_render_world_decorations_shadow_outer_finish(PsxCpuContext* ctx);
PSX_API void od_render_world_decorations_snapshot(WorldDecorationsSnapshot* out);

/* The request the outer routine's entry gives, from the CPU context, the
 * GPU's drawing state and the margin. */
PSX_API DecorationCaptureRequest od_world_decorations_request(const PsxCpuContext* ctx, uint64_t sequence,
                                                              const GpuDrawState* draw, int32_t margin);
