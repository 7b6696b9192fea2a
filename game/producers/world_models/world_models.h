/* The world models: the world map's model routine rebuilt natively. In
 * cutover the world-map coordinator calls prepare where the routine begins
 * (0x800848F4) and commit where it reloads its return address
 * (0x80084CD0). Prepare has the native world models builder compute the
 * frame from guest RAM, proves every primitive against the world model
 * repository's templates and leaves the frame pending while the guest
 * draws; commit proves the guest drew exactly what was predicted and stages
 * the native frame.
 *
 * Every rejection is recorded (stage, code, detail; the first since reset
 * is kept) and leaves the guest drawing. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/producers/motion/motion_records.h"
#include "game/producers/world_models/world_model_repository.h"
#include "game/world_map/models/world_model_primitives.h"
#include "game/world_map/models/world_models_prepare.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define OD_WORLD_MODELS_PREPARE_ROUTE 0x800848F4u
#define OD_WORLD_MODELS_COMMIT_ROUTE 0x80084CD0u

/* The capacities of the builder's arrays, which the hook owns. */
#define OD_WORLD_MODELS_MAX_OBJECTS 256u
#define OD_WORLD_MODELS_MAX_LINKS 1024u
#define OD_WORLD_MODELS_MAX_PRIMITIVES 4096u
#define OD_WORLD_MODELS_MAX_ANCHORS 16384u
#define OD_WORLD_MODELS_MAX_CHAIN 64u /* links of one model, at most 63 */
#define OD_WORLD_MODELS_MAX_WORDS OD_WORLD_MODELS_MAX_PACKET_WORDS

/* The forwarding service (8): the finalize forwards the anchors once, with
 * the pending frame's result. */
typedef void (*WorldModelsForward)(void* state, const void* argument);

/* What native emission is given for a primitive: the frame's ordering. */
typedef struct WorldModelsOrderingDescriptor {
  uint32_t kind;         /* 15 */
  int32_t ordering_key;  /* -depth * 65536, or INT32_MIN at depth <= 0 */
  int32_t depth_key;     /* (ordering base + depth) * 65536 */
  uint16_t halfword;     /* the frame header's */
  uint16_t flags[2];     /* 1 */
  uint32_t word_flag;    /* 1 */
  uint32_t ordering_class; /* 3: type 16 or mode 0 or 4; 2: mode 2 or 5; else 1 */
  uint32_t slot;
} WorldModelsOrderingDescriptor;

/* The hook's own services, in order; 1 to 11 are required. The world
 * coordinator hands it od_render_world_models_hook_services(). */
typedef struct WorldModelsHookServices {
  bool (*motion_scope)(uint32_t route_pc, MotionScope* out); /* optional */
  void* read_context;
  bool (*permission)(void);
  bool (*token)(uint64_t* out_token);
  bool (*readable)(uint32_t address, uint32_t length, uint32_t alignment, uint32_t flags);
  bool (*stack_check)(uint32_t sp);
  uint64_t (*anchor_scene)(void);
  int32_t (*ordering_depth)(const WorldModelPrimitive* primitive);
  WorldModelsForward forward;
  bool (*guest_emission)(const RenderPrimitive* primitive, uint32_t packet, uint32_t ordering_key, uint32_t header,
                         uint32_t primitive_id);
  bool (*native_emission)(const WorldModelPrimitiveOutput* output, uint32_t header, uint32_t primitive_id,
                          const WorldModelsOrderingDescriptor* ordering);
  void (*rejection_notice)(void);
} WorldModelsHookServices;

/* Stages. */
#define OD_WORLD_MODELS_STAGE_PREPARE 1u
#define OD_WORLD_MODELS_STAGE_VERIFY 2u
#define OD_WORLD_MODELS_STAGE_ANCHORS 3u
#define OD_WORLD_MODELS_STAGE_EMISSION 4u
#define OD_WORLD_MODELS_STAGE_COVERAGE 5u

/* Prepare codes. */
#define OD_WORLD_MODELS_REJECT_ENTRY 1u
#define OD_WORLD_MODELS_REJECT_CALLER 2u
#define OD_WORLD_MODELS_REJECT_OUTPUT 3u
#define OD_WORLD_MODELS_REJECT_CAPTURED_WORD 4u
#define OD_WORLD_MODELS_REJECT_NODE_WORDS 5u
#define OD_WORLD_MODELS_REJECT_NO_TEMPLATE 9u /* 9 to 18: the template checks */
#define OD_WORLD_MODELS_REJECT_TEMPLATE_STALE 10u
#define OD_WORLD_MODELS_REJECT_TEMPLATE_CONTEXT 11u
#define OD_WORLD_MODELS_REJECT_TEMPLATE_SERIAL 12u
#define OD_WORLD_MODELS_REJECT_TEMPLATE_HEADER 13u
#define OD_WORLD_MODELS_REJECT_TEMPLATE_AREA 14u
#define OD_WORLD_MODELS_REJECT_TEMPLATE_INDEX 15u
#define OD_WORLD_MODELS_REJECT_TEMPLATE_SOURCE 16u
#define OD_WORLD_MODELS_REJECT_TEMPLATE_TYPE 17u
#define OD_WORLD_MODELS_REJECT_TEMPLATE_WORDS 18u
#define OD_WORLD_MODELS_REJECT_PACKET_UNREADABLE 22u
#define OD_WORLD_MODELS_REJECT_PACKET_WORD 26u
#define OD_WORLD_MODELS_REJECT_ORDERING_SLOT 27u
#define OD_WORLD_MODELS_REJECT_TOTALS 28u
#define OD_WORLD_MODELS_REJECT_BUILDER 256u         /* + the builder's code */
#define OD_WORLD_MODELS_REJECT_PRIMITIVE_BUILD 512u /* + the builder's code */
#define OD_WORLD_MODELS_REJECT_TEMPLATE_READ 768u   /* + the template read failure */

/* Commit details of stage 2 (verification). */
#define OD_WORLD_MODELS_VERIFY_PENDING 1u
#define OD_WORLD_MODELS_VERIFY_PERMISSION 2u
#define OD_WORLD_MODELS_VERIFY_TOKEN 3u
#define OD_WORLD_MODELS_VERIFY_OTHER_TOKEN 4u
#define OD_WORLD_MODELS_VERIFY_LOADS 5u
#define OD_WORLD_MODELS_VERIFY_PENDING_SP 6u
#define OD_WORLD_MODELS_VERIFY_SP 7u
#define OD_WORLD_MODELS_VERIFY_SAVED_RA 8u
#define OD_WORLD_MODELS_VERIFY_SCRATCH_WORD 0x900u     /* + word */
#define OD_WORLD_MODELS_VERIFY_SCRATCH_HALF 0x910u     /* + halfword */
#define OD_WORLD_MODELS_VERIFY_VIEW_WORD 0x920u
#define OD_WORLD_MODELS_VERIFY_COUNTER 0x921u          /* + counter */
#define OD_WORLD_MODELS_VERIFY_GUEST_WORD 0x930u       /* + word */
#define OD_WORLD_MODELS_VERIFY_NODE 0x10000u           /* + 4 * node + word */
#define OD_WORLD_MODELS_VERIFY_TEMPLATE 0x20000u       /* + primitive */
#define OD_WORLD_MODELS_VERIFY_ORDERING 0x30000u       /* + slot */
#define OD_WORLD_MODELS_VERIFY_PACKET_WORD 0x100000u   /* + 16 * primitive + word */
/* Other stages. */
#define OD_WORLD_MODELS_ANCHORS_NO_SCENE 0u
#define OD_WORLD_MODELS_ANCHORS_TOO_MANY 1u
#define OD_WORLD_MODELS_ANCHORS_BUILD 256u      /* + the builder's code */
#define OD_WORLD_MODELS_ANCHORS_TRANSLATE 512u  /* + the translation's code */
#define OD_WORLD_MODELS_EMISSION_NATIVE 0x1000u /* + primitive */
#define OD_WORLD_MODELS_EMISSION_UPDATE 0x2000u /* + primitive */
#define OD_WORLD_MODELS_COVERAGE_REFUSED 0x3000u

/* What the guest's own drawing must leave, as prepare predicted it. */
#define OD_WORLD_MODELS_GUEST_WORDS 6u
typedef struct WorldModelsPrediction {
  uint32_t scratch_words[3];  /* at 0x1F800010 */
  uint32_t view_word;         /* at 0x80050104 */
  uint16_t scratch_halves[3]; /* at 0x1F8000A0 */
  uint32_t ra;
  uint32_t counter_totals[2]; /* 0x800595C0, 0x80059578 */
  uint32_t link_sums[2];      /* what the frame adds to them; finalize reports the same */
  /* 0x80059424, 0x80059528, 0x8005952C, 0x8005953C, 0x80059568 and
   * 0x80059498 after the routine */
  uint32_t guest_words[OD_WORLD_MODELS_GUEST_WORDS];
  uint32_t ordering_base;
  uint32_t object_count, draw_object_count, primitive_count, node_count, anchor_count;
  uint32_t interpolated_count;
  uint8_t has_links;
} WorldModelsPrediction;

typedef struct WorldModelsRejection {
  uint32_t stage, code, detail;
} WorldModelsRejection;

typedef struct WorldModelsSnapshot {
  uint64_t commits;
  uint64_t interpolated_primitives;
  uint64_t rejections;
  WorldModelsRejection first;
  WorldModelsRejection last;
  WorldModelRepositorySnapshot repository;
} WorldModelsSnapshot;

/* 1 prepared (the frame is pending), 0 rejected. */
PSX_API uint8_t od_render_world_models_prepare(PsxCpuContext* ctx, const WorldModelsHookServices* services,
                                               uint32_t route_argument);
/* 1 committed, 0 rejected (the rejection notice has been called). */
PSX_API uint8_t od_render_world_models_commit(PsxCpuContext* ctx, const WorldModelsHookServices* services,
                                              uint32_t route_argument);
PSX_API void od_render_world_models_clear_pending(void);
PSX_API void od_render_world_models_snapshot(WorldModelsSnapshot* out);
/* The pending frame's parts on the builder's records: its result (counts,
 * GTE and drawing state, token), a chain link's transform, a primitive's
 * predicted packet (the tag with the link the guest will make) and a
 * captured ordering-table entry; 0 when nothing is pending or the index is
 * out of range. */
PSX_API int od_render_world_models_pending_metadata_copy(const PsxCpuContext** out_ctx, uint32_t* out_sp,
                                                         WorldModelsResult* out_result,
                                                         WorldModelsPrediction* out_prediction);
PSX_API int od_render_world_models_pending_node_copy(uint32_t node, WorldModelTransform* out_node);
PSX_API int od_render_world_models_pending_packet_copy(uint32_t primitive, uint32_t* out_packet, uint32_t* out_words,
                                                       uint32_t word_capacity, uint32_t* out_word_count,
                                                       uint32_t* out_word_mask);
PSX_API int od_render_world_models_pending_ot_copy(uint32_t slot, uint32_t* out_address, uint32_t* out_word);
PSX_API void od_render_world_models_reset(void);
PSX_API void od_render_world_models_handle_invalidation(const od_render_invalidation_event* event,
                                                        const od_render_invalidation_fanout* fanout);
