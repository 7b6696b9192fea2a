/* The world map's effects: the hooks the coordinator calls at the effects
 * routine (0x80089C78, epilogue 0x8008A294). In cutover mode the drawn
 * quads are staged natively (the rejected ones as temporal candidates) and
 * the routine's packets and ordering links written in its place; in shadow
 * mode the routine runs and its packets and entries are compared at its
 * epilogue with what the producer predicted at its entry. The counters live
 * with the shared world hook state (world_hooks.h); shadow failures latch a
 * reason letter and block until reset. Identity generations follow each
 * record slot across cutovers and survive every reset. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/effects/effects_builder.h"
#include "game/world_map/world_services.h"

/* 0 built, 1 refused before or during the capture, 2 the build failed.
 * rejected and rejected_count may be null together. */
PSX_API int od_render_world_effects_build_pass(PsxCpuContext* ctx, WorldEffectsSource* source,
                                               WorldEffectsPrimitive* drawn, uint32_t* drawn_count,
                                               WorldEffectsPrimitive* rejected, uint32_t* rejected_count,
                                               const WorldProducerServices* services);
PSX_API bool od_render_world_effects_cutover(PsxCpuContext* ctx, const WorldProducerServices* services);
/* shadow: the authority is in shadow mode (else pending work is only dropped). */
PSX_API void od_render_world_effects_shadow_begin(PsxCpuContext* ctx, bool shadow, const WorldProducerServices* services);
PSX_API void od_render_world_effects_shadow_finish(PsxCpuContext* ctx);
PSX_API void od_render_world_effects_shadow_clear_pending(void);
/* Blocks with 'i' when a begin was pending. */
PSX_API void od_render_world_effects_shadow_invalidate_code(void);
/* The identity slot k carries now: k | generation << 8. */
PSX_API uint32_t od_render_world_effects_identity(uint32_t slot);
