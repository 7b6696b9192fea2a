/* The world map entity shadows' builder: the capture of the shadow queue
 * and the terrain under each entity through a counted, address-restricted
 * reader, the build of one ground-aligned quad per entity, the cutover
 * plan, and a host model of the guest's enqueue step.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/world_map/world_services.h"
#include "runtime/core/export.h"

#define OD_WORLD_ENTITY_SHADOWS_RECORDS 16

/* Result codes (capture, build and prepare; see the table in the notes of
 * each operation). */
#define OD_WORLD_ENTITY_SHADOWS_OK 0
#define OD_WORLD_ENTITY_SHADOWS_ARGUMENTS 1
#define OD_WORLD_ENTITY_SHADOWS_SEQUENCE 2 /* build: capture invalid */
#define OD_WORLD_ENTITY_SHADOWS_READ 3     /* build: capacity */
#define OD_WORLD_ENTITY_SHADOWS_DATA 4     /* build: host operation; prepare: inconsistent */
#define OD_WORLD_ENTITY_SHADOWS_ADDRESS 5

/* Status of a record. */
#define OD_WORLD_ENTITY_SHADOWS_LINKED 0
#define OD_WORLD_ENTITY_SHADOWS_CULLED 1 /* GTE error on corners 0-2 */
#define OD_WORLD_ENTITY_SHADOWS_FAR 2    /* minimum depth 4096 or more */

typedef struct EntityShadowCaptureRequest {
  uint64_t sequence;
  uint32_t call_site; /* 0x80071AB8 */
  int32_t offset_x, offset_y;
  uint16_t projection_distance;
  uint16_t draw_left, draw_top, draw_right, draw_bottom;
  int16_t offset_draw_x, offset_draw_y;
  uint8_t dither, set_mask, check_mask;
  uint8_t valid;
} EntityShadowCaptureRequest;

typedef struct EntityShadowEntity {
  uint8_t raw[8];
  Host3dVector normal; /* unit length 4096 */
  int32_t height;      /* world units x 4096 */
  uint32_t cell, anchor;
  uint8_t h00, flags, h10, h01;
  uint8_t h11;
} EntityShadowEntity;

typedef struct EntityShadowCapture {
  uint8_t queue[16][8];
  uint32_t count;
  EntityShadowEntity entities[OD_WORLD_ENTITY_SHADOWS_RECORDS];
  uint32_t camera[8];
  uint32_t auxiliary[8];
  RenderMaterial material;
  int32_t camera_x, camera_z;
  int32_t offset_x, offset_y;
  uint16_t projection_distance;
  int16_t sine, cosine;
  uint8_t has_kind2;
  uint64_t sequence;
  uint32_t reads, bytes_read;
  uint32_t queue_address;
  uint32_t call_site;
  uint8_t valid[2];
} EntityShadowCapture;

typedef struct EntityShadowRecord {
  RenderPrimitive primitive;
  Host3dMatrix local;    /* rows T, N, B; no translation */
  Host3dMatrix composed; /* camera x local, guest translation */
  ProjectedPosition positions[4];
  uint16_t depth_cue;
  uint32_t flags_first_three, flags_fourth;
  Host3dVector view_offset; /* the guest's o, for the transform check */
  uint32_t ordering_index;  /* minimum depth / 16 */
  uint32_t entity;
  uint32_t packet_offset;   /* linked records before this one x 40 */
  uint32_t colour;          /* 0x2E484040 */
  uint16_t kind;            /* 341, 0 or 340 */
  uint16_t depth;           /* the minimum corner depth */
  uint16_t clut, page;
  uint16_t uvs[4];
  uint16_t entity_kind;
  uint32_t status;
  uint8_t valid;
  uint8_t linked;
} EntityShadowRecord;

typedef struct EntityShadowBuildSummary {
  uint32_t count;
  uint32_t new_queue_count; /* always 0 */
  uint32_t linked;
  uint32_t packet_bytes;    /* linked x 40 */
  uint32_t linked_again;
  uint8_t count_above_zero;
  uint8_t done;
} EntityShadowBuildSummary;

typedef struct EntityShadowCutoverPlan {
  EntityShadowBuildSummary summary;
  uint64_t sequence;
  uint32_t count, linked;
  uint32_t return_address; /* 0x80071AC0 */
  uint8_t valid[2];
} EntityShadowCutoverPlan;

typedef struct EntityShadowQueueEntry {
  int16_t x;
  uint16_t kind;
  int16_t z;
  uint16_t unused;
} EntityShadowQueueEntry;

typedef struct EntityShadowQueue {
  EntityShadowQueueEntry entries[16];
  uint32_t count;
} EntityShadowQueue;

PSX_API int od_world_entity_shadows_source_capture(const EntityShadowCaptureRequest* request,
                                                   const WorldGuestReader* reader, EntityShadowCapture* capture);
PSX_API int od_world_entity_shadows_build(const EntityShadowCapture* capture, EntityShadowRecord* records,
                                          uint32_t capacity, uint32_t* out_count, EntityShadowBuildSummary* summary);
PSX_API int od_world_entity_shadows_prepare_native_cutover(const EntityShadowCapture* capture, uint64_t sequence,
                                                           EntityShadowRecord* records, uint32_t capacity,
                                                           EntityShadowCutoverPlan* plan);
/* position is world units x 4096. 1 on a null argument, 2 when the count is
 * above 15. */
PSX_API int od_world_entity_shadows_enqueue(const EntityShadowQueue* queue, uint16_t kind, const int32_t position[3],
                                            EntityShadowQueue* out);
