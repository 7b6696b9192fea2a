/* The world map effects' builder: the capture of the effect records, the
 * corner templates and the camera through a counted, address-restricted
 * reader, and the build of one textured quad per active record, placed at
 * native precision; quads the guest would not draw go to a rejected list.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/world_map/world_services.h"
#include "runtime/core/export.h"

#define OD_WORLD_EFFECTS_SLOTS 256

/* Capture codes. */
#define OD_WORLD_EFFECTS_OK 0
#define OD_WORLD_EFFECTS_ARGUMENTS 1
#define OD_WORLD_EFFECTS_SEQUENCE 2
#define OD_WORLD_EFFECTS_READ 3
#define OD_WORLD_EFFECTS_DATA 4
#define OD_WORLD_EFFECTS_BUDGET 5
/* Build codes. */
#define OD_WORLD_EFFECTS_BUILD_ARGUMENT 1
#define OD_WORLD_EFFECTS_BUILD_SOURCE 2
#define OD_WORLD_EFFECTS_BUILD_FULL 3
#define OD_WORLD_EFFECTS_BUILD_HOST 4

/* Status of a built quad. */
#define OD_WORLD_EFFECTS_DRAWN 0
#define OD_WORLD_EFFECTS_PROJECTION_ERROR 1
#define OD_WORLD_EFFECTS_OFF_SCREEN 2
#define OD_WORLD_EFFECTS_TOO_FAR 3

typedef struct WorldEffectsRequest {
  uint64_t sequence;
  uint32_t caller;  /* 0x80071AA8 */
  int32_t offset_x, offset_y;
  int32_t margin;   /* at most 0x7FFFFEBF */
  uint16_t projection_distance;
  uint16_t area_left, area_top, area_right, area_bottom;
  int16_t drawing_offset_x, drawing_offset_y;
  uint8_t dither, set_mask, check_mask;
  uint8_t valid;
} WorldEffectsRequest;

typedef struct WorldEffectsSlot {
  int32_t x, y, z;
  int16_t angle;
  int16_t sine, cosine;  /* rotating records only */
  uint16_t x_scale, y_scale;
  uint16_t page;
  uint8_t template_index;
  uint8_t red, green, blue;
  uint8_t rotate;
  uint8_t present;
  uint32_t life;
} WorldEffectsSlot;

typedef struct WorldEffectsSource {
  uint32_t camera[8];
  uint32_t auxiliary[8];
  Host3dVertex corners[40];
  uint16_t uvs[40];
  WorldEffectsSlot slots[OD_WORLD_EFFECTS_SLOTS];
  RenderMaterial material;
  int32_t camera_x, camera_z;  /* >> 12 */
  uint32_t map_width, map_depth;
  int32_t offset_x, offset_y;
  int32_t margin;
  uint16_t projection_distance;
  uint32_t reads, bytes_read, active, array;
  uint8_t valid[2];
} WorldEffectsSource;

typedef struct WorldEffectsPrimitive {
  RenderPrimitive primitive;
  ProjectedPosition positions[4];
  uint32_t flags;
  uint32_t ordering_index;  /* SZ3 >> 4 */
  uint16_t depth;           /* SZ3 */
  uint16_t uvs[4];
  uint16_t page;
  uint16_t clut;
  uint32_t colour;
  uint32_t slot;
  uint32_t status;
  uint8_t drawn;
} WorldEffectsPrimitive;

PSX_API int od_world_effects_source_capture(const WorldEffectsRequest* request, const WorldSourceReader* reader,
                                            WorldEffectsSource* source);
PSX_API int od_world_effects_build(const WorldEffectsSource* source, WorldEffectsPrimitive* drawn, uint32_t capacity,
                                   uint32_t* drawn_count);
/* rejected and rejected_count go together (both or neither). */
PSX_API int od_world_effects_build_with_temporal(const WorldEffectsSource* source, WorldEffectsPrimitive* drawn,
                                                 uint32_t capacity, uint32_t* drawn_count,
                                                 WorldEffectsPrimitive* rejected, uint32_t rejected_capacity,
                                                 uint32_t* rejected_count);
