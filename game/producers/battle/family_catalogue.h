/* The producer family catalogue: every native producer family with the
 * depth class and depth bias its staged draws carry, and the depth word that
 * puts them into a semantic draw.
 *
 * The depth word is GpuSemanticDraw::native_tag: byte 0 the depth class,
 * byte 1 the depth bias, bytes 2 and 3 the two depth flags, which only the
 * families drawn as cards or HUD (10, 12, 19, 22 and 24) set.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct GpuSemanticDraw GpuSemanticDraw;

#define OD_RENDER_PRODUCER_FAMILY_COUNT 29u

/* Families the battle producers stage for. */
#define OD_RENDER_FAMILY_BATTLE_GEOMETRY 2u
#define OD_RENDER_FAMILY_BATTLING_ARENA 25u
#define OD_RENDER_FAMILY_BATTLING_MODELS 26u
#define OD_RENDER_FAMILY_BATTLING_SHADOWS 27u
#define OD_RENDER_FAMILY_BATTLING_EFFECTS 28u

typedef struct ProducerFamilyRow {
  uint32_t family_id; /* the row's index */
  uint32_t depth_class;
  uint64_t depth_bias;
  const char* name;
  const char* note;
} ProducerFamilyRow;

/* The row of family F; null above 28. */
PSX_API const ProducerFamilyRow* od_render_producer_family_row(uint32_t family);
/* The depth word of family F: 0 class and bias above 28. */
PSX_API uint32_t od_render_producer_depth_word(uint32_t family);
/* Writes family F's depth word into the draw (nothing for null). */
PSX_API void od_render_producer_write_depth_word(GpuSemanticDraw* draw, uint32_t family);
