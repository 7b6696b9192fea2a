/* The world models' per-model build: the model table entries as read from
 * the guest, their sub-transform chains, and one template per entry holding
 * the model's matrix composed with the camera, the host GTE state that
 * projects it and the kind its origin projection gave it.
 *
 * od_world_models_build is a pure function of its arguments: it reads no
 * guest memory and allocates nothing; the caller owns every array.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "runtime/core/export.h"

/* Model types 0..9 and their depth modes. */
#define OD_WORLD_MODELS_MODEL_TYPES 10u
/* The origin's SZ must stay below this (widened for wide native views). */
#define OD_WORLD_MODELS_DEPTH_LIMIT 3456u

/* Template kinds. */
#define OD_WORLD_MODEL_INACTIVE 0u
#define OD_WORLD_MODEL_PROJECTION_ERROR 1u
#define OD_WORLD_MODEL_TOO_FAR 2u
#define OD_WORLD_MODEL_VISIBLE 3u

/* od_world_models_build codes. */
#define OD_WORLD_MODELS_BUILD_OK 0u
#define OD_WORLD_MODELS_BUILD_MISSING 1u
#define OD_WORLD_MODELS_BUILD_UNSUPPORTED 2u
#define OD_WORLD_MODELS_BUILD_CAPACITY 3u
#define OD_WORLD_MODELS_BUILD_FAILED 4u

typedef struct WorldModelSubTransform {
  uint32_t link; /* the chain link's guest address */
  int32_t translation[3];
  Host3dMatrix matrix; /* guest layout */
} WorldModelSubTransform;

typedef struct WorldModelEntry {
  int16_t inactive; /* non-zero: skipped */
  int16_t model_type;
  int32_t position[3];
  Host3dMatrix matrix;
  uint32_t group_header;
  uint32_t packet_buffers[2];
  const WorldModelSubTransform* first_sub_transform;
  uint32_t sub_transform_count;
} WorldModelEntry;

/* One applied chain link: its address and translation with z negated. */
typedef struct WorldModelTransform {
  uint32_t link;
  int32_t x, y;
  int32_t z_negated;
} WorldModelTransform;

typedef struct WorldModelTemplate {
  Host3dMatrix matrix; /* camera x model */
  Host3dState state;
  uint32_t group_header;  /* visible only */
  uint32_t packet_buffer; /* visible only: the current buffer index's */
  uint32_t ordering_base;
  uint8_t depth_mode; /* visible only */
  uint32_t entry_index;
  int32_t origin_flag;
  uint16_t origin_sz;
  uint32_t kind;
} WorldModelTemplate;

typedef struct WorldModelsBuildSummary {
  uint32_t scale[3]; /* 2048 each */
  uint32_t three;    /* always 3 */
  uint32_t reserved[4];
  uint32_t entry_count;
  uint32_t sub_transform_count;
  uint32_t visible_count;
} WorldModelsBuildSummary;

/* The GTE registers the world models routine runs with, as the source
 * carries them. */
typedef struct WorldModelsGteRegisters {
  int32_t screen_offset_x, screen_offset_y; /* OFX, OFY */
  uint16_t projection_distance;             /* H */
  int16_t depth_cue_slope;                  /* DQA */
  int32_t depth_cue_base;                   /* DQB */
  int16_t zsf3, zsf4;
  int32_t far_colour[3]; /* RFC, GFC, BFC */
} WorldModelsGteRegisters;

typedef struct WorldModelsBuildInput {
  const WorldModelEntry* entries;
  int16_t entry_count;
  uint16_t buffer_index;
  int32_t camera_x, camera_z; /* 20.12 */
  int32_t world_width_x, world_width_z; /* units of 2,048 */
  Host3dMatrix camera;
  WorldModelsGteRegisters gte;
  uint32_t ordering_base;
} WorldModelsBuildInput;

PSX_STATIC_ASSERT(sizeof(WorldModelsGteRegisters) == 32, "the source's GTE block");
PSX_STATIC_ASSERT(sizeof(WorldModelsBuildInput) == 96, "build input");

/* The depth mode of each model type. */
PSX_DATA const uint8_t od_world_models_depth_modes[OD_WORLD_MODELS_MODEL_TYPES];

/* Fills one template per entry (and one transform per applied chain link)
 * and the summary; 0 ok, else an OD_WORLD_MODELS_BUILD_* code. */
PSX_API uint32_t od_world_models_build(const WorldModelsBuildInput* input, WorldModelTemplate* templates,
                                       uint32_t template_capacity, WorldModelTransform* transforms,
                                       uint32_t transform_capacity, WorldModelsBuildSummary* summary);
