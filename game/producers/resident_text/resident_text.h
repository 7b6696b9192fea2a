/* The resident text producer: the glyphs the game's resident font routine
 * (0x800370DC) draws, captured as native primitives and handed to the
 * pre-scene queue when the routine returns (cutover, native work mode),
 * and a mirror of the game's text state that the resident text routines
 * (0x80032F54 to the end of 0x80034FFC) set up: objects, colours, text
 * parameters, the font header and a copy of the font table, which a
 * resource watch follows. The family owns the code watches over these
 * routines and resets its mirror when they or the font table are
 * overwritten. Guest thread only; everything is static storage.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/producers/family_types.h"

/* The services the composition hands the family, in slot order. */
typedef struct ResidentTextServices {
  /* The static-auth-guarded native text check for a PC: the game's code
   * there is unchanged. */
  bool (*authorize_pc)(uint32_t pc);
  OdRenderRangeCheck guest_range_valid;
  OdRenderWatchAdd watch_resource;
} ResidentTextServices;

#define OD_RESIDENT_TEXT_ROWS 14
#define OD_RESIDENT_FONT_BYTES 6594u
#define OD_RESIDENT_TEXT_CODE_WATCHES 11

/* The text state the mirror keeps, up to its copy of the font table: what
 * the snapshot copies. */
typedef struct ResidentTextSnapshot {
  uint64_t events;
  uint64_t row_counts[OD_RESIDENT_TEXT_ROWS];
  uint64_t resets;
  uint64_t font_digest; /* 0 without a font */
  uint32_t last_pc;
  uint32_t last_proving_pc;
  uint32_t text_object;
  uint32_t secondary_object;
  uint32_t glyph_object;
  uint32_t glyph_parameter;
  uint32_t font_table;
  uint32_t glyph_code_extra; /* a2 of the glyph-code site */
  uint32_t value_pointer;    /* v0 of the secondary-object-with-value site */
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

/* The whole mirror: the snapshot part, then the font table's copy. */
typedef struct ResidentTextState {
  ResidentTextSnapshot text;
  uint8_t font[OD_RESIDENT_FONT_BYTES];
} ResidentTextState;

/* A captured glyph: its primitive (translation word 0x01010000), a zero
 * word and the guest address of the glyph's sprite packet. */
typedef struct ResidentGlyph {
  RenderPrimitive primitive;
  uint32_t zero;
  uint32_t packet;
} ResidentGlyph;

/* What the font capture calls; user is handed back to every routine. */
typedef struct ResidentFontCallbacks {
  const void* user;
  /* True when the PC and word are the font routine's entry and it is proven. */
  bool (*font_authorize)(const void* user, uint32_t pc, uint32_t word, uint32_t mode,
                         const ResidentTextServices* services);
  bool (*font_range_check)(const void* user, uint32_t address, uint32_t length, uint32_t alignment);
  /* Clears the material and fills it from the GPU's drawing state. */
  bool (*font_material)(const void* user, RenderMaterial* material);
  /* Stores the glyph; last is 1 for a whole glyph. */
  bool (*font_glyph_sink)(const void* user, uint32_t packet, uint32_t semi_transparent_flag,
                          const RenderPrimitive* primitive, uint32_t last);
} ResidentFontCallbacks;

/* Results of the font capture. */
#define OD_RESIDENT_FONT_DONE 0     /* a glyph captured, or nothing to draw */
#define OD_RESIDENT_FONT_REFUSED 1
#define OD_RESIDENT_FONT_SINK_REFUSED 12

/* route_id is the route's detail (0 for the two font sites, 0x2E to 0x3B
 * for the text rows); mode the authority mode (0 off, 1 shadow, 2
 * cutover). True when the event was handled. */
PSX_API bool od_render_resident_text_observe(PsxCpuContext* ctx, uint32_t route_id, uint32_t pc, uint32_t word,
                                             uint32_t mode, const ResidentTextServices* services);
/* One glyph of the font routine at its entry; mode and services are only
 * handed on to font_authorize. */
PSX_API int od_render_resident_capture_font_character(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                                      const ResidentFontCallbacks* callbacks, uint32_t mode,
                                                      const ResidentTextServices* services);
/* Nothing for a null buffer. */
PSX_API void od_render_resident_text_snapshot(ResidentTextSnapshot* out);

/* Sets classification bytes 0, 2, 7, 8 and 9 when a non-empty write
 * overlaps a code watch range (true); else the record is all zero. */
PSX_API bool od_render_resident_text_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out);
/* Calls the callback once per code watch range with (physical address, length). */
PSX_API void od_render_resident_text_register_code_watches(MutationWatchCallback callback);
/* Resets the mirror by the event's kind: 6 whole; 0 and 3 dropping the font;
 * 1 and 5 keeping it; 2 dropping it when the write overlaps a code watch
 * range or the loaded font table. */
PSX_API void od_render_resident_text_handle_invalidation(const od_render_invalidation_event* event,
                                                         const od_render_invalidation_fanout* fanout);
