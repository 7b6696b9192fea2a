/* The guest layout of the world models routine (entered at 0x800848F4):
 * the globals it reads, the model table entry, chain link and group header
 * offsets, the primitive types with their packet and source sizes, and the
 * range kinds the builder hands its reader's range check.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define OD_WORLD_MODELS_ROUTINE 0x800848F4u

/* Globals. */
#define OD_WORLD_MODELS_ENTRY_COUNT 0x8009D7E0u  /* s16 */
#define OD_WORLD_MODELS_TABLE 0x8009C620u        /* u32, 84-byte entries */
#define OD_WORLD_MODELS_BUFFER_INDEX 0x8009D7F0u /* 0 or 1 */
#define OD_WORLD_MODELS_CAMERA_X 0x8009BE28u     /* 20.12 */
#define OD_WORLD_MODELS_CAMERA_Z 0x8009BE30u
#define OD_WORLD_MODELS_WIDTH_X 0x8009D160u /* units of 2,048 */
#define OD_WORLD_MODELS_WIDTH_Z 0x8009D2B4u
#define OD_WORLD_MODELS_CAMERA_MATRIX 0x8009C808u
#define OD_WORLD_MODELS_RENDER_HEADER 0x8009BE3Cu /* its +112: the ordering table */
#define OD_WORLD_MODELS_DEPTH_SHIFT 0x80050100u
#define OD_WORLD_MODELS_RIGHT_CLIP 0x800500F8u
#define OD_WORLD_MODELS_BOTTOM_CLIP 0x800500FCu
#define OD_WORLD_MODELS_CUE_BASE 0x80059598u
#define OD_WORLD_MODELS_PAGE_WORD 0x80059308u /* u16 */
#define OD_WORLD_MODELS_CLUT_WORD 0x8005930Cu
#define OD_WORLD_MODELS_PAGE_OVERRIDE 0x80059310u
#define OD_WORLD_MODELS_CLUT_OVERRIDE 0x80059314u
#define OD_WORLD_MODELS_PAGE_MODE 0x80050108u /* 0..2 */
#define OD_WORLD_MODELS_CLUT_MODE 0x8005010Cu /* 0..1 */

#define OD_WORLD_MODELS_ENTRY_BYTES 84u /* also a chain link */
#define OD_WORLD_MODELS_HEADER_BYTES 56u
#define OD_WORLD_MODELS_ORDERING_BYTES 16384u
#define OD_WORLD_MODELS_MAX_MARKERS 32u /* words before a source record */
#define OD_WORLD_MODELS_PRIMITIVE_TYPES 17u
#define OD_WORLD_MODELS_MAX_PACKET_WORDS 13u

/* Range kinds of the reader. */
#define OD_WORLD_MODELS_RANGE_TABLE 0u
#define OD_WORLD_MODELS_RANGE_LINK 1u
#define OD_WORLD_MODELS_RANGE_HEADER 2u
#define OD_WORLD_MODELS_RANGE_GROUPS 3u
#define OD_WORLD_MODELS_RANGE_PRIMITIVES 4u
#define OD_WORLD_MODELS_RANGE_VERTEX 5u
#define OD_WORLD_MODELS_RANGE_NORMAL 6u
#define OD_WORLD_MODELS_RANGE_PACKETS 7u
#define OD_WORLD_MODELS_RANGE_ORDERING 8u

typedef struct WorldModelTypeSizes {
  uint8_t command;      /* bits 2..7 of the packet's command byte */
  uint8_t packet_bytes;
  uint8_t source_bytes;
  uint8_t vertices;
} WorldModelTypeSizes;

/* Types 0..16: flat, flat textured, Gouraud and Gouraud textured triangles
 * (0..3, again 4..7), the same quads (8..11, again 12..15) and the
 * environment-mapped flat textured triangle (16). */
PSX_DATA const WorldModelTypeSizes od_world_models_type_sizes[OD_WORLD_MODELS_PRIMITIVE_TYPES];
