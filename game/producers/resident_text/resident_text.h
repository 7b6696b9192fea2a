/* The resident text producer: the glyphs the game's resident font routine
 * draws, captured for the pre-scene queue, and a mirror of the game's text
 * state that the resident text routines set up. The family captures
 * nothing yet: observations are not handled and the snapshot is zero. Its
 * code-write classification, code watches and invalidation handler are
 * those the mutation classifier and the invalidation registry call. Guest
 * thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/authority/mutation_classifier.h"
#include "game/producers/family_types.h"

/* The services the composition hands the family, in slot order. */
typedef struct ResidentTextServices {
  /* The static-auth-guarded native text check for a PC. */
  bool (*authorize_pc)(uint32_t pc);
  OdRenderRangeCheck guest_range_valid;
  OdRenderWatchAdd watch_resource;
} ResidentTextServices;

#define OD_RESIDENT_TEXT_ROWS 14

/* The text state the mirror keeps, up to its copy of the font table. */
typedef struct ResidentTextSnapshot {
  uint64_t events;
  uint64_t row_counts[OD_RESIDENT_TEXT_ROWS];
  uint64_t resets;
  uint64_t font_digest;
  uint32_t last_pc;
  uint32_t last_proving_pc;
  uint32_t text_object;
  uint32_t secondary_object;
  uint32_t glyph_object;
  uint32_t glyph_parameter;
  uint32_t font_table;
  uint32_t glyph_code_extra;
  uint32_t value_pointer;
  uint16_t font_header[7];
  uint16_t text_parameters[6];
  uint16_t row4_value;
  uint16_t glyph_index;
  uint16_t glyph_word0;
  uint32_t glyph_width_word1; /* width in the high half, word 1 in the low */
  uint16_t glyph_lead_code;
  uint16_t glyph_code;
  uint16_t glyph_code_a3;
  uint8_t alpha;
  uint8_t red, green, blue;
  uint8_t glyph_object_flag;
  uint8_t glyph_code_flag;
  uint8_t text_active;
  uint8_t font_present;
  uint8_t glyph_object_valid;
  uint8_t glyph_parameters_captured;
} ResidentTextSnapshot;

/* route_id is the route's detail. True when the event was handled. */
PSX_API bool od_render_resident_text_observe(PsxCpuContext* ctx, uint32_t route_id, uint32_t pc, uint32_t word,
                                             uint32_t mode, const ResidentTextServices* services);
PSX_API void od_render_resident_text_snapshot(ResidentTextSnapshot* out);

PSX_API bool od_render_resident_text_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out);
PSX_API void od_render_resident_text_register_code_watches(MutationWatchCallback callback);
PSX_API void od_render_resident_text_handle_invalidation(const od_render_invalidation_event* event,
                                                         const od_render_invalidation_fanout* fanout);
