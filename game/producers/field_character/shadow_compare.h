/* Field character shadow compare: in shadow mode the game draws its actor
 * quads itself, and every captured quad's native candidate is checked word
 * by word against the GP0 packet the game wrote (command and colour, the
 * four positions, texels, CLUT and page). A second, lighter candidate comes
 * straight from a geometry record: the game's own screen coordinates and
 * its texture tables.
 *
 * No state between calls; guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/producers/field_character/source_adapter.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"

typedef struct FieldCharacterGeometryRecord FieldCharacterGeometryRecord;

/* The guest side of a compare. */
typedef struct FieldCharacterOriginalPacket {
  const uint32_t* words; /* the nine words after the packet's tag */
  uint16_t word_count;   /* must be 9 */
  uint32_t expected_ordering_index;
  GpuDrawState draw_state; /* the candidate's */
} FieldCharacterOriginalPacket;

/* What the capture build takes from a geometry record. */
typedef struct FieldCharacterShadowInput {
  uint32_t packet_address;
  uint32_t mode; /* 0 table quad, 1 fixed quad */
  int16_t x[4];
  int16_t y[4];
} FieldCharacterShadowInput;

/* Results of the detailed compare. */
#define OD_FC_COMPARE_MATCH 0
#define OD_FC_COMPARE_NULL 1
#define OD_FC_COMPARE_QUAD_INVALID 2
#define OD_FC_COMPARE_PRIMITIVE 3
#define OD_FC_COMPARE_NO_WORDS 4
#define OD_FC_COMPARE_WORD_COUNT 5
#define OD_FC_COMPARE_WORD 6
#define OD_FC_COMPARE_ORDERING 7
#define OD_FC_COMPARE_DRAW_STATE 8

/* Reads the nine packet words after the candidate's packet address and
 * compares them. 0 match (primitive built), 6 any compare failure (detail
 * in out_detailed), 1 a null argument, a context without load32 or a
 * candidate that is not valid or whose packet is not readable guest RAM. */
PSX_API uint32_t od_field_character_runtime_compare_original(PsxCpuContext* ctx, const FieldCharacterCandidate* candidate,
                                                             uint32_t expected_ordering_index,
                                                             uint32_t candidate_ordering_index,
                                                             RenderPrimitive* out_primitive, int32_t* out_detailed,
                                                             int32_t* out_word, int32_t* out_code);
/* The word and code outputs are -1 unless a packet word differed: then the
 * word number w and 4 * w + the lowest differing byte. */
PSX_API uint32_t od_render_private_compare_field_character_detailed(const FieldCharacterAdapterQuad* quad,
                                                                    const FieldCharacterOriginalPacket* packet,
                                                                    uint32_t ordering_index,
                                                                    RenderPrimitive* out_primitive, int32_t* out_word,
                                                                    int32_t* out_code);
PSX_API uint32_t od_render_private_compare_field_character(const FieldCharacterAdapterQuad* quad,
                                                           const FieldCharacterOriginalPacket* packet,
                                                           uint32_t ordering_index, RenderPrimitive* out_primitive);
/* 0 built; 1 bad arguments; 2-4 from the capture build; 5 adapter build
 * failed. */
PSX_API uint32_t od_field_character_runtime_build_shadow_candidate(PsxCpuContext* ctx,
                                                                   const FieldCharacterGeometryRecord* record,
                                                                   FieldCharacterCandidate* out);
/* 0 built; 1 a null argument or no read16 routine; 2 a bad mode or packet
 * address; 3 a guest read failed; 4 a table value out of range. */
PSX_API uint32_t od_field_character_capture_build(const FieldCharacterShadowInput* input, const GpuDrawState* draw_state,
                                                  const FieldCharacterGuestReader* reader,
                                                  FieldCharacterAdapterInput* out);
