/* The native world models prepare: at the entry of the world models routine
 * it reads the model table, builds one template per model, tests each
 * visible model's bounding box against the screen and turns every primitive
 * of every visible model into a WorldModelPrimitive (with the packet
 * template the guest lit) and every vertex of every active model into a
 * WorldModelAnchorVertex; the WorldModelsResult carries counts, the guest
 * values the later steps need and digests of the three arrays.
 *
 * A pure function of its arguments and guest memory, read through the
 * reader; it never writes guest memory and allocates nothing: the caller
 * owns every array. Guest thread only. Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/world_map/models/world_model_templates.h"
#include "game/world_map/models/world_models_layout.h"
#include "runtime/core/export.h"

/* Prepare codes. */
#define OD_WORLD_MODELS_PREPARED 0u
#define OD_WORLD_MODELS_PREPARE_INVALID 1u
#define OD_WORLD_MODELS_PREPARE_READER 2u
#define OD_WORLD_MODELS_PREPARE_READ_FAILED 3u
#define OD_WORLD_MODELS_PREPARE_UNSUPPORTED 4u
#define OD_WORLD_MODELS_PREPARE_RANGE 5u
#define OD_WORLD_MODELS_PREPARE_CAPACITY 6u
#define OD_WORLD_MODELS_PREPARE_COUNT 7u

/* The digests' offset basis (not the common FNV one) and prime. */
#define OD_WORLD_MODELS_DIGEST_BASIS 0x14650FB0739D0383ull
#define OD_WORLD_MODELS_DIGEST_PRIME 0x100000001B3ull

typedef struct WorldModelsSource {
  uint64_t token; /* non-zero */
  uint32_t routine; /* OD_WORLD_MODELS_ROUTINE */
  uint32_t return_address;
  uint32_t widened_right_clip;
  WorldModelsGteRegisters gte; /* H non-zero */
  uint16_t area_left, area_top, area_right, area_bottom;
  int16_t offset_x, offset_y;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint8_t dither, set_mask, check_mask;
  uint8_t valid[2];
} WorldModelsSource;

typedef struct WorldModelsReader {
  void* user;
  bool (*read8)(void* user, uint32_t address, uint8_t* out);
  bool (*read16)(void* user, uint32_t address, uint16_t* out);
  bool (*read32)(void* user, uint32_t address, uint32_t* out);
  /* The packet words the guest lit for one primitive and a non-zero handle
   * of the repository record holding them. */
  bool (*read_packet_template)(void* user, uint32_t group_header, uint32_t packet_base, uint32_t packet,
                               uint32_t source, uint8_t type, uint32_t* words, uint32_t word_count,
                               uint64_t* handle);
  bool (*range)(void* user, uint32_t kind, uint32_t address, uint32_t size);
  uint64_t token;
  uint8_t valid;
} WorldModelsReader;

typedef struct WorldModelEntryArrays {
  WorldModelEntry* entries;
  uint32_t entry_capacity;
  WorldModelSubTransform* sub_transforms;
  uint32_t sub_transform_capacity;
  WorldModelsBuildInput* build_input_out; /* optional */
  uint32_t* table_address_out;            /* optional */
} WorldModelEntryArrays;

typedef struct WorldModelBox {
  int16_t x, y, z, pad;
} WorldModelBox;

typedef struct WorldModelRecord {
  uint32_t group_header;
  uint32_t vertex_array;
  uint32_t normal_array;
  uint32_t group_stream;
  uint32_t primitive_stream;
  uint32_t header_word24;
  uint32_t packet_area_size;
  WorldModelBox box_min, box_max;
  uint16_t vertex_count;
  uint16_t header_count4;
  uint16_t group_count;
  uint32_t template_group_header;
  uint32_t packet_buffer;
  uint32_t ordering_base;
  uint8_t depth_mode;
  uint32_t template_index;
  uint32_t first_primitive;
  uint32_t primitive_count;
  uint32_t packet_end;
  uint32_t group_stream_end;
  uint32_t type_mask; /* bit = primitive type */
  uint8_t visible_with_margin;
  uint8_t visible_without_margin;
} WorldModelRecord;

typedef struct WorldModelPrimitive {
  Host3dState state;
  Host3dVertex vertices[4];
  Host3dVertex normals[4]; /* type 16 only */
  uint8_t source[12];
  uint32_t packet_words[OD_WORLD_MODELS_MAX_PACKET_WORDS]; /* tag first */
  uint64_t handle;
  uint32_t group_header;
  uint32_t packet_base;
  uint32_t packet;
  uint32_t source_address;
  uint32_t template_index;
  uint32_t record_index;
  uint32_t index_in_model;
  uint16_t vertex_indices[4];
  uint16_t texture_page;
  uint16_t clut;
  uint8_t type;
  uint8_t depth_mode;
  uint8_t vertex_count;
  uint8_t source_size;
  uint8_t packet_word_count;
} WorldModelPrimitive;

typedef struct WorldModelAnchorVertex {
  Host3dState state;
  Host3dVertex vertex;
  uint32_t group_header;
  uint32_t template_index;
  uint16_t vertex_index;
} WorldModelAnchorVertex;

typedef struct WorldModelsResult {
  WorldModelsBuildSummary summary;
  WorldModelsGteRegisters gte;
  uint16_t area_left, area_top, area_right, area_bottom;
  int16_t offset_x, offset_y;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint8_t dither, set_mask, check_mask;
  const WorldModelRecord* records;
  const WorldModelPrimitive* primitives;
  const WorldModelAnchorVertex* anchors;
  uint64_t record_digest, primitive_digest, anchor_digest;
  uint64_t token;
  uint32_t return_address;
  uint32_t template_count;
  uint32_t sub_transform_count;
  uint32_t record_count, primitive_count, anchor_count;
  uint32_t type_mask;
  uint32_t depth_mode_mask;
  uint32_t depth_shift;
  uint32_t right_clip;
  uint32_t bottom_clip;
  uint32_t cue_base;
  uint32_t widened_right_clip;
  uint32_t reads;
  uint32_t bytes_read;
  uint8_t primitives_verified;
  uint8_t anchors_verified;
  uint8_t valid[2];
  uint8_t consumed;
} WorldModelsResult;

PSX_STATIC_ASSERT(sizeof(WorldModelPrimitive) == 336, "primitives lie 336 bytes apart");
PSX_STATIC_ASSERT(sizeof(WorldModelAnchorVertex) == 176, "anchor vertices lie 176 bytes apart");
#ifdef __cplusplus
static_assert(offsetof(WorldModelsResult, primitives_verified) == 212, "the digest-verified bytes");
#endif

/* 64-bit FNV-1a with the digests' own basis. */
PSX_API uint64_t od_world_models_digest(const void* bytes, uint64_t length);

/* 0 ok, else an OD_WORLD_MODELS_PREPARE_* code; the result is zeroed first
 * and filled only on success. */
PSX_API uint32_t od_world_models_native_prepare(const WorldModelsSource* source, const WorldModelsReader* reader,
                                                const WorldModelEntryArrays* entries, WorldModelTemplate* templates,
                                                uint32_t template_capacity, WorldModelTransform* transforms,
                                                uint32_t transform_capacity, WorldModelRecord* records,
                                                uint32_t record_capacity, WorldModelPrimitive* primitives,
                                                uint32_t primitive_capacity, WorldModelAnchorVertex* anchors,
                                                uint32_t anchor_capacity, WorldModelsResult* result);
