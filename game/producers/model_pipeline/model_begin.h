/* Model begin: the model draw routine's entry (0x8002C700). It names the
 * caller (the route kind), captures the model into the one model draw
 * state and, in cutover, builds every primitive natively as the exact
 * replacement of the packet the routine is about to write. The seams,
 * guest passes and finish compare against that state. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/producers/capture/guest_capture.h"
#include "game/producers/motion/motion_records.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define OD_MODEL_PRIMITIVE_CODES 17u
#define OD_MODEL_DRAW_ROUTINE 0x8002C700u
#define OD_MODEL_CODE_ROWS 0x8004FE6Cu /* the guest's 40-byte rows a code */

/* Route kinds: who called the model draw routine. */
#define OD_MODEL_ROUTE_WRAPPER 1u
#define OD_MODEL_ROUTE_CONTRACT 2u
#define OD_MODEL_ROUTE_GEAR_HELPER 3u
#define OD_MODEL_ROUTE_BATTLE_GEOMETRY 4u
#define OD_MODEL_ROUTE_BATTLING_MODEL 5u

/* Model abort reasons raised at begin. */
#define OD_MODEL_ABORT_FT4_LIVE 70u
#define OD_MODEL_ABORT_CONTEXT 71u
#define OD_MODEL_ABORT_ADDRESS 72u

/* Motion notes of the begin (diagnostics). */
#define OD_MODEL_NOTE_CHAIN_ATTEMPT 9u
#define OD_MODEL_NOTE_CALLER 10u
#define OD_MODEL_NOTE_PART 11u
#define OD_MODEL_NOTE_MATRIX 12u
#define OD_MODEL_NOTE_BUILD_STOPPED 23u
#define OD_MODEL_NOTE_TRANSLATION 24u

/* The one model draw state. The projection's leading 32 bytes are the
 * model matrix (the GTE MATRIX layout) and the capture is the leading part
 * of a Host3dState: what the host 3D operations take. */
typedef struct ModelDrawState {
  GuestShadowProjection projection;
  od_render_motion_handle motion;
  od_render_motion_handle refine;
  uint32_t refine_selector;
  uint32_t s0; /* model identity */
  uint32_t a0; /* model header */
  uint32_t vertex_table;
  uint32_t primitive_stream;
  uint32_t material_stream;
  uint32_t packet_buffer; /* a1 */
  uint32_t ot;            /* a2 */
  uint16_t texture_page;
  uint16_t clut;
  uint32_t site; /* the matched call site */
  uint8_t draw_mode;
  uint8_t route_kind;
  uint8_t exact;
  uint8_t active;
} ModelDrawState;

/* The head of the FT4 diagnostics block. */
typedef struct ModelBeginCounters {
  uint64_t begins;
  uint64_t unmatched_begins;
  uint64_t rejected_draw_modes;
  uint64_t matrix_mismatches;
  uint64_t direct_builds;      /* finished over every group */
  uint64_t direct_stops;       /* stopped part way (note 23) */
  uint64_t primitives_staged;  /* exact replacements staged */
  uint64_t coverage_published;
  uint64_t coverage_failures;
  uint64_t ft4_templates; /* FT4 packet templates stored */
  uint32_t last_ra;
  uint32_t last_a3;
  uint32_t last_header;
  uint32_t last_primitive_stream;
  uint32_t last_material_stream;
  uint32_t last_mismatch_code; /* bit 0 rotation, bit 1 translation */
  uint32_t last_motion_note;
  uint32_t first_abort_reason;
  uint8_t aborted; /* the model aborted latch */
  uint8_t gear_helper_armed;
} ModelBeginCounters;

/* A code's guest packet and material descriptor sizes in bytes (0 above
 * 16). */
PSX_API uint32_t od_render_model_sprite_pipeline_packet_bytes(uint32_t code);
PSX_API uint32_t od_render_model_sprite_pipeline_descriptor_bytes(uint32_t code);

/* The material command walk from *cursor: texture-page (0xC4) and CLUT
 * (0xC8) commands update *texture_page and *clut under the guest's
 * overrides until another top byte starts the descriptor, left at *cursor.
 * False after 32 commands in a row, at a cursor that would pass
 * 0xFFFFFFFB, or without the 32-bit load. */
PSX_API bool od_render_model_sprite_pipeline_material_walk(const PsxCpuContext* ctx, uint32_t* cursor,
                                                           uint16_t* texture_page, uint16_t* clut);

/* The expected code digest of the gear-helper overlay image (zero when
 * the build carries no such image, so the proof never arms). */
PSX_API const uint8_t* od_render_model_sprite_pipeline_gear_helper_digest(void);

/* Copies of the model draw state and of the begin counters; null does
 * nothing. */
PSX_API void od_render_model_sprite_pipeline_model_state(ModelDrawState* out);
PSX_API void od_render_model_sprite_pipeline_model_begin_counters(ModelBeginCounters* out);
