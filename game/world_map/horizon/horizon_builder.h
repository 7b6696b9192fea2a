/* The world map horizon's builder: the capture of its inputs through a
 * counted, address-restricted reader (29 reads), and the build of its two
 * textured quads, projected once more through a widened native view so the
 * band reaches into the margins.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/world_map/native_view.h"
#include "game/world_map/world_services.h"
#include "runtime/core/export.h"

/* Capture codes. */
#define OD_WORLD_HORIZON_OK 0
#define OD_WORLD_HORIZON_ARGUMENTS 1
#define OD_WORLD_HORIZON_SEQUENCE 2
#define OD_WORLD_HORIZON_READ 3
#define OD_WORLD_HORIZON_DATA 4
#define OD_WORLD_HORIZON_BUDGET 5
/* Build codes. */
#define OD_WORLD_HORIZON_BUILD_ARGUMENT 1
#define OD_WORLD_HORIZON_BUILD_SOURCE 2
#define OD_WORLD_HORIZON_BUILD_PROJECTION 3

typedef struct WorldHorizonRequest {
  uint64_t sequence;
  uint32_t caller;  /* 0x80071B58 */
  int32_t offset_x, offset_y;  /* OFX, OFY */
  uint16_t projection_distance;
  uint16_t area_left, area_top, area_right, area_bottom;
  int16_t drawing_offset_x, drawing_offset_y;
  uint8_t dither, set_mask, check_mask;
  uint8_t valid;
} WorldHorizonRequest;

typedef struct WorldHorizonSource {
  Host3dVertex vertices[8];
  Host3dState state;
  RenderMaterial material;
  uint32_t depth_shift;
  uint16_t heading;
  uint32_t reads;
  uint32_t bytes_read;
  uint32_t packet_buffer;
  uint8_t valid[2];
} WorldHorizonSource;

typedef struct WorldHorizonQuadRecord {
  RenderPrimitive primitive;
  ProjectedPosition positions[4];
  int32_t ordering_index;
  uint32_t flags;
  uint16_t depth;
  uint8_t visible;
} WorldHorizonQuadRecord;

typedef struct WorldHorizonBuildResult {
  WorldHorizonQuadRecord quads[2];
} WorldHorizonBuildResult;

PSX_API int od_world_horizon_source_capture(const WorldHorizonRequest* request, const WorldSourceReader* reader,
                                            WorldHorizonSource* source);
/* view may be null or not valid: no wide-view positions then. */
PSX_API int od_world_horizon_build_for_view(const WorldHorizonSource* source, const NativeViewConfig* view,
                                            WorldHorizonBuildResult* result);
PSX_API int od_world_horizon_build(const WorldHorizonSource* source, WorldHorizonBuildResult* result);
/* The corner UVs for a heading: u0 = (heading >> 2) & 0x7F, then u0 + 128
 * and v 63 below; each as the packet's half-word (u low, v high). */
PSX_API void od_world_horizon_corner_uvs(uint16_t heading, uint16_t out[4]);
/* The horizon's fixed material around a drawing state. */
PSX_API void od_world_horizon_material(const WorldHorizonRequest* request, RenderMaterial* out);
