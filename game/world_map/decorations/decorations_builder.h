/* The world map trees' builder: the capture of one group (shadow mode) or
 * of the whole frame's window (cutover mode) through a counted reader, and
 * the build of one billboard quad per tree, sorted into drawn records (the
 * packet slots the group routine fills) and temporal candidates.
 *
 * Result codes of the captures and the whole-frame prepare: 1 bad
 * argument, request or reader; 2 reader sequence missing or different;
 * 3 a read failed; 4 fade palette, grid index, group number or H out of
 * range; 5 address not allowed, budget spent or bad group list; 6 a
 * group's build failed; 7 bad buffer index, packet area, frame record,
 * ordering table or packet count. Build codes: 1 null argument or
 * candidates without their count; 2 capture invalid; 3 drawn capacity
 * below 512 or candidates full; 4 host 3D operation or quad build failed.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/world_map/world_services.h"
#include "runtime/core/export.h"

#define OD_WORLD_DECORATIONS_GROUP_TREES 512
#define OD_WORLD_DECORATIONS_DRAWN 512
#define OD_WORLD_DECORATIONS_CANDIDATES 12800

#define OD_WORLD_DECORATIONS_OK 0
#define OD_WORLD_DECORATIONS_ARGUMENTS 1
#define OD_WORLD_DECORATIONS_SEQUENCE 2 /* build: capture invalid */
#define OD_WORLD_DECORATIONS_READ 3     /* build: capacity */
#define OD_WORLD_DECORATIONS_DATA 4     /* build: host operation */
#define OD_WORLD_DECORATIONS_ADDRESS 5
#define OD_WORLD_DECORATIONS_BUILD 6
#define OD_WORLD_DECORATIONS_FRAME 7

/* Status of a record. */
#define OD_WORLD_DECORATIONS_DRAWN_STATUS 0
#define OD_WORLD_DECORATIONS_CULLED 1    /* GTE error on corners 0-2 */
#define OD_WORLD_DECORATIONS_OFF_SCREEN 2
#define OD_WORLD_DECORATIONS_TOO_DEEP 3  /* corner 2 deeper than 3583 */

typedef struct DecorationCaptureRequest {
  uint64_t sequence;
  uint32_t routine;        /* 0x8008615C, or the call site 0x8008639C of one group */
  uint32_t return_address; /* 0x80071AB8 */
  int32_t offset_x, offset_y; /* OFX, OFY (16.16) */
  int32_t margin;          /* at most 0x3FFFFF5F */
  uint16_t projection_distance;
  uint16_t draw_left, draw_top, draw_right, draw_bottom;
  int16_t offset_draw_x, offset_draw_y;
  uint8_t dither, set_mask, check_mask;
  uint8_t valid;
  /* One group only. */
  uint32_t list, count;
} DecorationCaptureRequest;

typedef struct DecorationTree {
  int16_t x, y, z, unused;
} DecorationTree;

typedef struct DecorationCapture {
  DecorationTree trees[OD_WORLD_DECORATIONS_GROUP_TREES];
  Host3dVertex corners[4];
  Host3dMatrix camera;
  Host3dMatrix billboard; /* the auxiliary matrix turned by the angle */
  RenderMaterial material;
  uint16_t palettes[16];
  uint16_t uvs[4];
  uint32_t tree_count;
  int32_t camera_x, camera_z; /* whole units */
  uint32_t map_width, map_depth;
  int32_t offset_x, offset_y;
  int32_t margin;
  uint16_t projection_distance;
  int16_t depth_cue_slope;
  int32_t depth_cue_base;
  int16_t angle;
  uint32_t trig_address;
  uint32_t reads, bytes_read;
  uint64_t sequence;
  uint8_t valid[2];
} DecorationCapture;

typedef struct DecorationRecord {
  RenderPrimitive primitive;
  DecorationTree tree;
  ProjectedPosition positions[4];
  uint32_t words[9]; /* packet words 1 to 9 */
  uint32_t ordering_index;
  uint32_t tree_index;
  uint32_t identity; /* grid index x 512 + tree index */
  uint32_t slot_index;
  uint16_t depth;         /* the projection's order depth */
  uint16_t corner2_depth;
  uint16_t clut;
  uint8_t length;         /* 9 */
  uint32_t status;
  uint8_t drawn;
} DecorationRecord;

typedef struct DecorationPlan {
  Host3dVertex corners[4];
  Host3dMatrix camera, billboard;
  uint16_t palettes[16];
  uint64_t sequence;
  uint32_t packet_area, ordering_base;
  uint32_t drawn_count, candidate_count;
  uint32_t new_count, count_mask;
  uint32_t return_address;
  uint32_t reads, bytes_read;
  uint8_t valid[2];
} DecorationPlan;

/* The whole frame; candidates given exactly when their capacity is not 0. */
PSX_API int od_world_decorations_native_prepare_temporal(const DecorationCaptureRequest* request,
                                                         const WorldSourceReader* reader, DecorationRecord* drawn,
                                                         uint32_t drawn_capacity, DecorationRecord* candidates,
                                                         uint32_t candidate_capacity, DecorationPlan* plan);
PSX_API int od_world_decorations_native_prepare(const DecorationCaptureRequest* request,
                                                const WorldSourceReader* reader, DecorationRecord* drawn,
                                                uint32_t drawn_capacity, DecorationPlan* plan);
/* One group: request.list and request.count name its tree list. */
PSX_API int od_world_decorations_source_capture(const DecorationCaptureRequest* request,
                                                const WorldSourceReader* reader, DecorationCapture* capture);
/* Appends after *drawn_count and *candidate_count records. */
PSX_API int od_world_decorations_build_with_temporal(const DecorationCapture* capture, DecorationRecord* drawn,
                                                     uint32_t drawn_capacity, uint32_t* drawn_count,
                                                     DecorationRecord* candidates, uint32_t candidate_capacity,
                                                     uint32_t* candidate_count);
PSX_API int od_world_decorations_build(const DecorationCapture* capture, DecorationRecord* drawn, uint32_t capacity,
                                       uint32_t* drawn_count);
