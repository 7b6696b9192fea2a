/* Field character source adapter: checks a captured FieldCharacterSource
 * (its contract constants and digest), computes the game's projection of
 * the actor's quad again with the host 3D operations (the actor basis from
 * its up vector, the world rotation, the scale, the four-point average
 * depth) and builds the candidate: the normalised quad, the projection
 * result and the ordering-table index.
 *
 * The adapter build and its primitive build are shared by every family
 * whose quads the game describes the same way (field particles, zoom,
 * compass). Plain values, no state, guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/producers/field_character/source_capture.h"
#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"

/* The quad as the game describes it. */
typedef struct FieldCharacterAdapterInputVertex {
  int16_t x, y;
  uint8_t u, v;
} FieldCharacterAdapterInputVertex;

typedef struct FieldCharacterAdapterInput {
  FieldCharacterAdapterInputVertex vertices[4];
  uint16_t color_rg; /* red in the low byte */
  uint8_t color_b;
  uint16_t texture_page;
  uint16_t clut_x, clut_y;
  uint16_t area_x0, area_y0, area_x1, area_y1;
  int16_t offset_x, offset_y;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint8_t dither, mask_set, mask_check;
  uint8_t semi_transparent;
} FieldCharacterAdapterInput;

/* The normalised quad: positions and texels in 16.16. */
typedef struct FieldCharacterAdapterVertex {
  int32_t x, y, u, v;
  uint16_t color_rg;
  uint8_t color_b;
} FieldCharacterAdapterVertex;

typedef struct FieldCharacterAdapterQuad {
  FieldCharacterAdapterVertex vertices[4];
  uint16_t texture_page;
  uint16_t page_x; /* page AND 0xF */
  uint16_t page_y; /* (page >> 4) AND 1 */
  uint16_t clut_x, clut_y;
  uint16_t area_x0, area_y0, area_x1, area_y1;
  int16_t offset_x, offset_y;
  uint8_t color_mode; /* (page >> 7) AND 3 */
  uint8_t blend_mode; /* (page >> 5) AND 3 */
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint8_t dither, mask_set, mask_check, semi_transparent;
  uint32_t valid; /* 1 */
} FieldCharacterAdapterQuad;

/* The projection side of a candidate. */
typedef struct FieldCharacterCandidateBlock {
  int16_t matrix[3][3]; /* the scaled actor matrix */
  int16_t matrix_zero;
  Host3dQuadResult projection; /* of od_host_3d_rot_average4 */
  uint32_t ordering_index;     /* ordering depth >> the record's shift */
} FieldCharacterCandidateBlock;

typedef struct FieldCharacterCandidate {
  FieldCharacterAdapterQuad quad;
  FieldCharacterCandidateBlock block;
  uint32_t packet_address; /* set by the caller before a compare */
  GpuDrawState draw_state;
  uint8_t valid;
} FieldCharacterCandidate;

/* Results of od_field_character_source_adapter_build. */
#define OD_FC_ADAPTER_OK 0
#define OD_FC_ADAPTER_NULL 1
#define OD_FC_ADAPTER_CONTRACT 2
#define OD_FC_ADAPTER_NOT_ELIGIBLE 3
#define OD_FC_ADAPTER_STATUS_OR_HOST_STEP 4
#define OD_FC_ADAPTER_STATUS_LOW 5
#define OD_FC_ADAPTER_STATUS_HIGH 6

/* Both outputs are cleared first. */
PSX_API uint32_t od_field_character_source_adapter_build(const FieldCharacterSource* record,
                                                         FieldCharacterAdapterQuad* out_quad,
                                                         FieldCharacterCandidateBlock* out_block);
/* 0 built; 1 a null argument or adapter result 1; 7 adapter results 4 to
 * 6; 5 any other adapter failure. The packet address stays 0. */
PSX_API uint32_t od_field_character_runtime_build_candidate(const FieldCharacterSource* record,
                                                            FieldCharacterCandidate* out);
/* Copies the GPU's drawing state (area, offset, window, dither and mask
 * bits) into the adapter input. */
PSX_API void od_field_character_adapter_apply_draw_state(FieldCharacterAdapterInput* in, const GpuDrawState* d);
/* 0 built; 1 a null argument; 2 a field out of range (quad cleared). */
PSX_API uint32_t od_field_character_adapter_build(const FieldCharacterAdapterInput* input,
                                                  FieldCharacterAdapterQuad* out);
/* 0 built; 1 a null argument; 2 an invalid quad or a quad builder failure
 * (primitive cleared). */
PSX_API uint32_t od_field_character_adapter_build_primitive(const FieldCharacterAdapterQuad* quad,
                                                            RenderPrimitive* out);
