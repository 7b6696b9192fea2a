/* The game's UI ordering table in cutover mode: before the GPU walks an
 * ordering table, the composition proves it is the UI table of the current
 * scene (from the game's own table descriptors in guest RAM), lets the UI
 * ordering-table adapter prepare native replacements for its draws, and,
 * when the walk completes, hands the drawn area to the semantic compositor.
 * It keeps the title-restage status and, for field scenes, a table of the
 * prepared UI draws (the field fragments) for diagnostics.
 *
 * Guest thread only. Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/observation/gpu_source_frames.h"
#include "runtime/core/export.h"

#define OD_RENDER_FIELD_FRAGMENT_CAPACITY 16u

/* Title-restage status codes. */
#define OD_RENDER_UI_OT_PREPARED 8u
#define OD_RENDER_UI_OT_FIELD_SUBMITTED 13u
#define OD_RENDER_UI_OT_FAILED 15u

/* One prepared UI draw of a field scene, in the pre-scene entry's layout
 * except its first words: the draw's command address - 4 (its packet's tag
 * word), then the high and the low half of its 64-bit interpolation
 * identity. */
typedef od_render_pre_scene_entry od_render_field_fragment;

/* The GPU's ordering-table submission hook; true lets the GPU walk the
 * table as usual (also whenever nothing is proven or prepared). */
PSX_API bool od_render_runtime_composition_prepare_ui_ot(uint32_t address);
/* The GPU's completion hook: the walked table and its walk length. */
PSX_API bool od_render_runtime_composition_complete_ordering_table(uint32_t address, uint32_t walk);
/* Each output written when given: attempts, the status code, then the
 * submission's ordering-table status, index, texture page and CLUT. */
PSX_API void od_render_runtime_composition_title_restage_status(uint64_t* attempts, uint32_t* status, uint32_t* w1,
                                                                uint32_t* w2, uint32_t* w3, uint32_t* w4);
/* Copies min(capacity, count) entries when out is given; returns the count. */
PSX_API uint64_t od_render_runtime_composition_field_fragment_snapshot(od_render_field_fragment* out,
                                                                      uint64_t capacity);
/* The composition's reset: the fragment table and the title-restage status. */
PSX_API void od_render_runtime_composition_ui_ot_reset(void);
/* An advancing scene boundary empties the fragment table. */
PSX_API void od_render_runtime_composition_field_fragments_clear(void);
