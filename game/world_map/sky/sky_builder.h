/* The world map sky's builder: the sixteen vertices of its four gouraud
 * quads projected under the composed camera and sky rotation, each quad
 * built into one native primitive beside the packet address and ordering
 * index the guest routine would use for it.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "runtime/core/export.h"

#define OD_WORLD_SKY_QUADS 4
#define OD_WORLD_SKY_VERTICES 16

#define OD_WORLD_SKY_BUILD_OK 0
#define OD_WORLD_SKY_BUILD_ARGUMENT 1
#define OD_WORLD_SKY_BUILD_REQUEST 2
#define OD_WORLD_SKY_BUILD_PROJECTION 3

typedef struct WorldSkyBuildRequest {
  Host3dVertex vertices[OD_WORLD_SKY_VERTICES];
  Host3dState state;
  RenderMaterial material;
  uint8_t marker;          /* 1 */
  uint8_t marker_zero[6];  /* all 0 */
  uint32_t depth_shift;    /* below 32 */
  uint32_t packet_buffer;  /* 0 or 1 */
} WorldSkyBuildRequest;

typedef struct WorldSkyQuadRecord {
  RenderPrimitive primitive;
  ProjectedPosition positions[4];
  uint32_t packet_address;
  int32_t ordering_index;  /* SZ of the fourth corner / 4, >> depth shift */
  uint32_t flags;          /* the four corners' projection flags */
  uint8_t visible;         /* flag bit 31 clear */
} WorldSkyQuadRecord;

typedef struct WorldSkyBuildResult {
  WorldSkyQuadRecord quads[OD_WORLD_SKY_QUADS];
} WorldSkyBuildResult;

/* 0 built, 1 a missing argument, 2 a bad request, 3 a projection or quad
 * build failed. The result is zeroed first. */
PSX_API int od_world_sky_build(const WorldSkyBuildRequest* request, WorldSkyBuildResult* result);
