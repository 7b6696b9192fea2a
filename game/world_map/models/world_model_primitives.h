/* The second half of the native world models: one primitive record becomes
 * a native RenderPrimitive together with an exact prediction of the words
 * the guest routine writes into its packet (which words, with which values,
 * whether it draws the primitive and at which ordering depth); one anchor
 * vertex becomes a temporal anchor; and the finalize checks the hook's
 * observation of the routine against every record before handing the
 * anchors and primitives to the hook's emit operations.
 *
 * Corners and anchors of one vertex share an identity: the key
 * 0x64000000 | (group header & 0x1FFFFF) and the index
 * (template << 16) | vertex.
 *
 * None of these functions writes guest memory. Guest thread only.
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/world_map/models/world_models_prepare.h"
#include "runtime/core/export.h"

/* Codes. */
#define OD_WORLD_MODEL_BUILT 0u
#define OD_WORLD_MODEL_NOT_OURS 1u
#define OD_WORLD_MODEL_DIGEST 2u
#define OD_WORLD_MODEL_UNSUPPORTED 4u
#define OD_WORLD_MODEL_PROJECTION 7u
#define OD_WORLD_MODEL_EMIT_REFUSED 7u
#define OD_WORLD_MODEL_DISAGREES 8u

#define OD_WORLD_MODEL_IDENTITY_TAG 0x64000000u
#define OD_WORLD_MODEL_MAX_ORDERING_DEPTH 4095u

typedef struct WorldModelPrimitiveOutput {
  RenderPrimitive primitive;
  ProjectedPosition positions[4];
  uint32_t words[OD_WORLD_MODELS_MAX_PACKET_WORDS]; /* predicted, tag first */
  uint32_t predicted_mask;  /* bit i: word i written with its predicted value */
  uint32_t must_match_mask; /* the words the observation must match */
  int32_t winding;
  uint32_t flag;
  uint32_t unshifted_depth;
  uint32_t ordering_depth;
  uint32_t final_ordering_depth;
  uint32_t packet;
  uint8_t word_count;
  uint8_t natively_visible;
  uint8_t passes_culling;
  uint8_t drawn_natively[2]; /* set together */
  uint8_t written_by_guest;  /* culling passed and a depth reached */
  uint8_t depth_evaluated;
  uint8_t emitted; /* by the finalize */
  uint8_t counted; /* by the finalize */
} WorldModelPrimitiveOutput;

typedef struct WorldModelAnchor {
  int32_t sx, sy; /* 16.16 */
  int32_t native_x, native_y;
  uint8_t native_valid;
  int32_t native_depth_q12;
  int32_t view_x, view_y, view_z;
  int32_t screen_offset_x, screen_offset_y;
  uint16_t projection_distance;
  uint8_t projection_valid;
  uint32_t key;
  uint32_t index;
  uint8_t valid;
} WorldModelAnchor;

/* The identity key and index of one vertex of a model. */
PSX_API uint32_t od_world_models_identity_key(uint32_t group_header);
PSX_API uint32_t od_world_models_identity_index(uint32_t template_index, uint32_t vertex_index);

/* 0 built, else a code above; the output is zeroed first and stays zeroed
 * on failure. The first call of a result verifies the primitive array's
 * digest and marks the result. */
PSX_API uint32_t od_world_models_native_build_primitive(WorldModelsResult* result, uint64_t token,
                                                        const WorldModelPrimitive* primitive,
                                                        WorldModelPrimitiveOutput* output);
/* 0 built (the key in the anchor), else a code above. */
PSX_API uint32_t od_world_models_native_build_anchor_vertex(WorldModelsResult* result, uint64_t token,
                                                            const WorldModelAnchorVertex* vertex,
                                                            WorldModelAnchor* anchor);

typedef struct WorldModelCommitRecord {
  uint32_t template_index;
  uint32_t primitive_count;
  uint32_t drawn_natively;
  uint32_t emitted_counter; /* 0 at the start; the finalize counts */
  uint32_t predicted;       /* primitives with predicted words */
  uint32_t predicted_counter; /* 0 at the start; the finalize counts */
  uint32_t passing_culling;
  uint32_t type_mask;
  uint32_t packet_end;
  uint32_t group_stream_end;
  uint8_t visible_with_margin;
  uint8_t visible_without_margin;
  uint8_t depth_evaluated;
} WorldModelCommitRecord;

typedef struct WorldModelsFinalizeSummary {
  uint32_t scale[3];
  uint32_t three;
  uint32_t count4_sum;      /* the header's +4 over models visible without margin */
  uint32_t passing_culling; /* primitives */
  uint32_t reserved;
  uint16_t reserved16;
  uint64_t token;
  uint32_t return_address;
  uint32_t count4_sum_again, passing_culling_again;
  /* the last model visible without margin */
  uint32_t packet_end, group_stream_end, normal_array, vertex_array, ordering_base, header_word24;
  uint32_t model_count;
  uint32_t primitive_count;
  uint32_t drawn_natively;
  uint8_t any_visible_without_margin;
  uint8_t valid[2];
} WorldModelsFinalizeSummary;

typedef bool (*WorldModelsEmitAnchors)(void* user);
typedef bool (*WorldModelsEmitPrimitive)(void* user, const WorldModelPrimitiveOutput* output, uint32_t packet,
                                         uint32_t primitive_index);

/* 0 done; 1 arguments that are not the result's; 2 a digest differs; 7 an
 * emit operation refused; 8 a commit record or output disagrees. The
 * summary is zeroed first; success consumes the result. */
PSX_API uint32_t od_world_models_native_finalize(WorldModelsResult* result, uint64_t token,
                                                 const WorldModelRecord* records, WorldModelCommitRecord* commits,
                                                 uint32_t record_count, const WorldModelPrimitive* primitives,
                                                 WorldModelPrimitiveOutput* outputs, uint32_t primitive_count,
                                                 void* user, WorldModelsEmitAnchors emit_anchors,
                                                 WorldModelsEmitPrimitive emit_primitive,
                                                 WorldModelsFinalizeSummary* summary);
