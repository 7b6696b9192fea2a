/* The frame interface the world models hook still calls: what it reads of
 * a frame of world-map models (object descriptors with their parent chains,
 * the frame's view and wrap), the draw objects, primitives, vertex records
 * and anchors it fills, and its four steps: prepare (the whole frame from
 * guest RAM), build one primitive, build one anchor vertex and finalize.
 *
 * The steps run the native world models builder (world_models_prepare.h,
 * world_model_primitives.h) and derive these records from its own.
 *
 * Guest thread only. Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"

#define OD_WORLD_MODELS_BUILDER_NOT_BUILT 1u

#define OD_WORLD_MODELS_MAX_OBJECTS 256u
#define OD_WORLD_MODELS_MAX_LINKS 1024u
#define OD_WORLD_MODELS_MAX_NODES 1024u
#define OD_WORLD_MODELS_MAX_PRIMITIVES 4096u
#define OD_WORLD_MODELS_MAX_ANCHORS 16384u
#define OD_WORLD_MODELS_MAX_CHAIN 64u
#define OD_WORLD_MODELS_MAX_WORDS 13u

/* The frame header: what the world models give the builder, then what the
 * builder reports back. */
typedef struct WorldModelsFrameHeader {
  uint64_t token;
  uint32_t route;
  uint32_t ra;
  uint32_t xclip_bound;
  int32_t far_colour[3];
  int32_t screen_offset_x, screen_offset_y; /* 16.16 */
  uint16_t projection_distance;
  int16_t depth_cue_slope;
  int32_t depth_cue_base;
  uint32_t average_z_scale;  /* ZSF4 */
  uint32_t average_z_scale3; /* ZSF3 */
  GpuDrawState draw_state;
  /* reported */
  uint32_t object_count, link_count, matrix_count, node_count, draw_object_count, primitive_count, anchor_count;
  uint32_t ordering_base;
  uint16_t ordering_halfword;
  uint8_t ordering_slot;
  uint8_t capture_complete, build_complete;
  /* reported by finalize */
  uint32_t interpolated_count;
  uint32_t link_words[2]; /* the linked objects' counts and link-count bytes, summed */
} WorldModelsFrameHeader;

typedef struct WorldModelObjectDescriptor {
  uint16_t kind; /* 0 a model */
  int16_t rotation[9];
  int32_t translation[3];
  uint32_t header;
  uint32_t packet_areas[2];
  uint16_t links[OD_WORLD_MODELS_MAX_CHAIN]; /* chain link indexes, object first */
  uint8_t chain_length;                      /* below 64 */
} WorldModelObjectDescriptor;

typedef struct WorldModelChainLink {
  uint32_t node;
  int32_t translation[3];
  int16_t rotation[9];
} WorldModelChainLink;

typedef struct WorldModelsFrameCapture {
  Host3dMatrix world_view;
  int32_t wrap[4];
  int32_t screen_offset_x, screen_offset_y; /* 16.16 */
  uint16_t projection_distance;
  uint32_t object_array; /* objects lie 84 bytes apart */
} WorldModelsFrameCapture;

typedef struct WorldModelDrawObject {
  uint8_t interpolated;
  uint8_t linked;
  uint32_t first_primitive;
  uint32_t primitive_count;
  uint16_t count;
  uint32_t ordering_base;
  uint32_t ordering_words[2];
  /* what the guest words 0x80059424, 0x80059528, 0x8005952C, 0x8005953C
   * and 0x80059498 hold after the routine drew the object */
  uint32_t guest_words[5];
} WorldModelDrawObject;

typedef struct WorldModelFramePrimitive {
  uint64_t serial;
  uint32_t header, area_base, packet, source;
  uint32_t descriptor_index, draw_object_index, index_in_object;
  uint8_t type, mode, word_count;
  int16_t vertices[4][3];
  uint16_t vertex_numbers[4];
} WorldModelFramePrimitive;

typedef struct WorldModelVertexRecord {
  uint32_t packet;
  uint8_t word_count;
  uint32_t words[OD_WORLD_MODELS_MAX_WORDS];
  uint32_t word_mask;
  uint32_t update_mask;
  uint32_t ordering_slot;
  uint8_t native_emission;
  uint8_t interpolated[2]; /* must agree */
  uint8_t link_count;
  uint8_t linked;
  uint8_t flags;
} WorldModelVertexRecord;

typedef struct WorldModelFrameAnchor {
  uint32_t object_word; /* the object's descriptor index in the high 16 bits */
  uint32_t packet;
  uint32_t primitive;
  uint8_t corner;
} WorldModelFrameAnchor;

typedef struct WorldModelFrameAnchorVertex {
  RenderPrimitive primitive;
  RenderVertex vertex;
  uint64_t anchor_id;
  uint32_t slot;
} WorldModelFrameAnchorVertex;

/* What the world models keep beside each draw object. */
typedef struct WorldModelObjectSummary {
  uint32_t word;
  uint32_t primitives, interpolated, masked, link_count;
  uint32_t type_bits;
  uint8_t interpolated_flag, linked_flag, flags;
} WorldModelObjectSummary;

/* The builder's reads of guest RAM. */
typedef struct WorldModelsReads {
  void* context;
  bool (*load8)(void* context, uint32_t address, uint8_t* out);
  bool (*load16)(void* context, uint32_t address, uint16_t* out);
  bool (*load32)(void* context, uint32_t address, uint32_t* out);
  bool (*range)(void* context, uint32_t address, uint32_t length, uint32_t kind);
  /* the world model repository's template read */
  uint32_t (*read_template)(void* context, uint32_t header, uint32_t area, uint32_t packet, uint32_t source,
                            uint8_t type, uint32_t* words, uint32_t word_count, uint64_t* serial);
} WorldModelsReads;

/* The arrays the builder fills, each with its capacity. */
typedef struct WorldModelsArrays {
  WorldModelObjectDescriptor* objects;
  WorldModelChainLink* links;
  WorldModelsFrameCapture* capture;
  uint32_t object_array;
  Host3dMatrix* matrices;
  uint32_t* nodes;
  WorldModelDrawObject* draw_objects;
  WorldModelFramePrimitive* primitives;
  WorldModelVertexRecord* vertex_records;
  WorldModelFrameAnchor* anchors;
  uint32_t object_capacity, link_capacity, matrix_capacity, node_capacity, draw_object_capacity,
      primitive_capacity, anchor_capacity;
} WorldModelsArrays;

typedef uint8_t (*WorldModelsEmission)(void* state, const RenderPrimitive* primitive, uint32_t packet,
                                       uint32_t primitive_index);
typedef void (*WorldModelsForward)(void* state, const void* argument);

/* 0 ok, else a refusal code. */
PSX_API uint32_t od_world_models_frame_prepare(const WorldModelsFrameHeader* in, const WorldModelsReads* reads,
                                                const WorldModelsArrays* arrays, WorldModelsFrameHeader* out);
PSX_API uint32_t od_world_models_frame_build_primitive(const WorldModelsFrameHeader* header, uint64_t token,
                                                        const WorldModelFramePrimitive* primitive,
                                                        WorldModelVertexRecord* record);
PSX_API uint32_t od_world_models_frame_build_anchor_vertex(const WorldModelsFrameHeader* pending, uint64_t token,
                                                            const WorldModelFrameAnchor* anchor,
                                                            WorldModelFrameAnchorVertex* out);
PSX_API uint32_t od_world_models_frame_finalize(const WorldModelsFrameHeader* pending, uint64_t token,
                                                 const WorldModelDrawObject* draw_objects,
                                                 const WorldModelObjectSummary* summaries, uint32_t object_count,
                                                 const WorldModelFramePrimitive* primitives,
                                                 const WorldModelVertexRecord* records, uint32_t primitive_count,
                                                 void* state, WorldModelsForward forward, WorldModelsEmission emit,
                                                 WorldModelsFrameHeader* out);
