/* The state every world hook shares: which guest code the horizon and
 * effects producers depend on (their code watches and the classification
 * of guest writes into it), the reaction to the render authority's
 * invalidation events, the scene boundary and the full reset of the world
 * elements, and the horizon and effects hook-side shadow blocks.
 *
 * The horizon and effects blocks each keep a counter block that survives
 * clears (the element's snapshot, with its last-reason letter, pending and
 * blocked); a clear drops the working area. Reason letters: horizon 'b'
 * scene boundary, 'c' horizon code changed; effects 'h' scene boundary,
 * 'i' effects code changed; the first reason is kept.
 *
 * Guest thread only (guest code writes, invalidation dispatch, routing).
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/world_map/world_snapshots.h"
#include "runtime/core/export.h"

/* Family bits of the classification mask and of an invalidation event. */
#define OD_WORLD_FAMILY_SKY 0x10u
#define OD_WORLD_FAMILY_HORIZON 0x20u
#define OD_WORLD_FAMILY_EFFECTS 0x40u
#define OD_WORLD_FAMILY_PARTICLES 0x400u

/* The horizon's hook-side block; the producer owns the working area after
 * the counters. */
typedef struct WorldHorizonHookState {
  WorldHorizonSnapshot counters; /* survives clears */
} WorldHorizonHookState;

/* The effects' hook-side block. */
typedef struct WorldEffectsHookState {
  WorldEffectsSnapshot counters;   /* survives clears */
  uint32_t native_primitive_count; /* non-zero while a begin's primitives are held */
} WorldEffectsHookState;

/* Sets the touched bytes 0-2 and 8-11 and the family mask (0x20 horizon,
 * 0x40 effects); true when the write touches watched code. */
PSX_API bool od_render_world_simple_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out);
/* Registers the 12 horizon and then the 9 effects code ranges. */
PSX_API void od_render_world_simple_register_code_watches(MutationWatchCallback callback);
PSX_API void od_render_world_simple_handle_invalidation(const od_render_invalidation_event* event,
                                                        const od_render_invalidation_fanout* fanout);
/* Invalidates the builder-side shadows of terrain and water, entity
 * shadows, decorations and the minimap, in that order. */
PSX_API void od_render_world_simple_invalidate_semantic_shadows(void);
/* Horizon and effects pending work dropped with the boundary reasons. */
PSX_API void od_render_world_simple_scene_boundary(void);
/* Every hook-side block zeroed and the builder-side shadows reset. */
PSX_API void od_render_world_simple_reset(void);
/* Non-zero turns the terrain's temporal coverage on. */
PSX_API void od_render_world_simple_set_terrain_temporal_coverage(uint32_t coverage);
PSX_API uint32_t od_render_world_simple_terrain_temporal_coverage(void);

/* The blocks, for their producers. */
PSX_API WorldHorizonHookState* od_render_world_horizon_hook_state(void);
PSX_API WorldEffectsHookState* od_render_world_effects_hook_state(void);
/* Horizon and effects clears (the counters stay); boundary forms also block
 * and write the letter when pending work was dropped. */
PSX_API void od_render_world_horizon_clear(bool boundary, uint32_t reason);
PSX_API void od_render_world_effects_clear(bool boundary, uint32_t reason);
