/* The world map clouds' builder: the capture of the cloud data through a
 * counted, address-restricted reader and the build of the native cloud
 * quads with everything the guest's routine will write for them: the
 * moved positions, one record per drawn quad in packet order, and temporal
 * anchors for the quads the guest does not draw.
 *
 * Capture codes: 1 bad arguments or caller; 2 reader invalid or token
 * mismatch; 3 a read failed; 4 guest data not as expected; 5 address not
 * allowed or budget spent. Build codes: 1 bad arguments; 2 the capture
 * fails validation; 3 capacity below 288; 4 projection or primitive
 * failure.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/world_map/world_services.h"
#include "runtime/core/export.h"

#define OD_WORLD_CLOUDS 80
#define OD_WORLD_CLOUDS_RECORDS 288
#define OD_WORLD_CLOUDS_ANCHORS 3840

/* Levels and dispositions of a record. */
#define OD_WORLD_CLOUDS_NEAR 0u
#define OD_WORLD_CLOUDS_MIDDLE 1u
#define OD_WORLD_CLOUDS_FAR 2u
#define OD_WORLD_CLOUDS_DRAWN 0u
#define OD_WORLD_CLOUDS_ERROR 1u
#define OD_WORLD_CLOUDS_OFF_SCREEN 2u
#define OD_WORLD_CLOUDS_BEYOND 3u

typedef struct CloudsSource {
  uint64_t token;
  uint32_t return_address;
  int32_t offset_x, offset_y;
  int32_t margin;
  uint16_t projection_distance;
  uint16_t draw_left, draw_top, draw_right, draw_bottom;
  int16_t offset_draw_x, offset_draw_y;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint8_t dither, set_mask, check_mask;
  uint8_t complete; /* 1 */
} CloudsSource;

typedef struct CloudsPosition {
  int32_t x, y, z;
} CloudsPosition;

typedef struct CloudsStep {
  int16_t dx, mode, dz;
} CloudsStep;

typedef struct CloudsSine {
  int16_t sine, cosine;
} CloudsSine;

typedef struct CloudsCapture {
  Host3dMatrix camera;
  Host3dMatrix cloud_matrix; /* from 0x8009A180 */
  Host3dVertex far_template[12];
  Host3dVertex middle_template[48];
  CloudsPosition positions[OD_WORLD_CLOUDS];
  CloudsStep steps[OD_WORLD_CLOUDS];
  uint16_t uv_bases[8];
  CloudsSine e[5]; /* E1 to E5, signs applied */
  RenderMaterial material;
  uint32_t camera_x, camera_z; /* low 25 bits */
  int32_t offset_cx, offset_cz; /* ox, oz */
  int32_t offset_x, offset_y;
  int32_t margin;
  int16_t depth_cue_slope;
  int32_t depth_cue_base;
  uint16_t projection_distance;
  uint32_t position_array;
  uint32_t reads, bytes_read;
  uint64_t token;
  uint32_t return_address;
  uint8_t valid;
} CloudsCapture;

typedef struct CloudRecord {
  RenderPrimitive primitive;
  ProjectedPosition positions[4];
  uint16_t uvs[4];
  uint32_t flags;
  uint32_t depth;          /* m */
  uint32_t ordering_index; /* m >> 4 */
  uint32_t record_index;
  uint32_t previous;       /* the last record on the same index, or 0xFFFFFFFF */
  uint32_t cloud;
  uint32_t sub_index;
  uint32_t colour;
  uint16_t page, clut;
  uint32_t level;
  uint32_t disposition;
  uint8_t drawn;
} CloudRecord;

typedef struct CloudsBuildSummary {
  uint32_t considered, outside_wedge, anchor_errors, near_layers_rejected;
  uint32_t quads_attempted, quad_errors, quads_off_screen, far_beyond_reach, far_drawn_beyond;
  uint32_t first_visible, first_flags;
  int32_t first_view[3];
  int32_t first_relative_x, first_relative_z;
  uint8_t first_found;
  uint8_t overflow;
} CloudsBuildSummary;

PSX_API int od_world_clouds_source_capture(const CloudsSource* source, const WorldSourceReader* reader,
                                           CloudsCapture* capture);
PSX_API int od_world_clouds_build_with_temporal(const CloudsCapture* capture, CloudRecord* records,
                                                uint32_t capacity, uint32_t* out_count,
                                                CloudsBuildSummary* summary, CloudRecord* anchors,
                                                uint32_t anchor_capacity, uint32_t* out_anchor_count);
PSX_API int od_world_clouds_build(const CloudsCapture* capture, CloudRecord* records, uint32_t capacity,
                                  uint32_t* out_count, CloudsBuildSummary* summary);
/* Moves positions by steps: x += dx, z += dz, wrapped into 0 .. 2^25 - 1. */
PSX_API int od_world_clouds_step_positions(CloudsPosition* positions, const CloudsStep* steps);
