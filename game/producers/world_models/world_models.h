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

#include "game/authority/invalidation_event.h"
#include "game/producers/motion/motion_records.h"
#include "game/producers/world_models/world_model_repository.h"
#include "game/world_map/models/world_models_builder.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define OD_WORLD_MODELS_PREPARE_ROUTE 0x800848F4u
#define OD_WORLD_MODELS_COMMIT_ROUTE 0x80084CD0u

/* The coordinator's services, in order; 1 to 11 are required. */
typedef struct WorldModelServices {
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
  bool (*native_emission)(const WorldModelVertexRecord* record, uint32_t header, uint32_t primitive_id,
                          const void* ordering_descriptor);
  void (*rejection_notice)(void);
} WorldModelServices;

/* Stages. */
#define OD_WORLD_MODELS_STAGE_PREPARE 1u
#define OD_WORLD_MODELS_STAGE_VERIFY 2u
#define OD_WORLD_MODELS_STAGE_ANCHORS 3u
#define OD_WORLD_MODELS_STAGE_EMISSION 4u
#define OD_WORLD_MODELS_STAGE_COVERAGE 5u

/* Prepare codes the front of prepare gives. */
#define OD_WORLD_MODELS_REJECT_ENTRY 1u
#define OD_WORLD_MODELS_REJECT_CALLER 2u
#define OD_WORLD_MODELS_REJECT_OUTPUT 3u
#define OD_WORLD_MODELS_REJECT_BUILDER 256u        /* + the builder's code */
#define OD_WORLD_MODELS_REJECT_TEMPLATE_READ 768u  /* + the template read failure */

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
PSX_API uint8_t od_render_world_models_prepare(PsxCpuContext* ctx, const WorldModelServices* services,
                                               uint32_t route_argument);
/* 1 committed, 0 rejected (the rejection notice has been called). */
PSX_API uint8_t od_render_world_models_commit(PsxCpuContext* ctx, const WorldModelServices* services,
                                              uint32_t route_argument);
PSX_API void od_render_world_models_clear_pending(void);
PSX_API void od_render_world_models_snapshot(WorldModelsSnapshot* out);
/* The pending frame's parts; 0 when nothing is pending or the index is out
 * of range. */
PSX_API int od_render_world_models_pending_metadata_copy(const PsxCpuContext** out_ctx, uint32_t* out_sp,
                                                         WorldModelsFrameHeader* out_header, void* out_prediction);
PSX_API int od_render_world_models_pending_node_copy(uint32_t node, uint32_t* out_node);
PSX_API int od_render_world_models_pending_packet_copy(uint32_t primitive, uint32_t* out_packet, uint32_t* out_words,
                                                       uint32_t word_capacity, uint32_t* out_word_count,
                                                       uint32_t* out_word_mask);
PSX_API int od_render_world_models_pending_ot_copy(uint32_t slot, uint32_t* out_address, uint32_t* out_word);
PSX_API void od_render_world_models_reset(void);
PSX_API void od_render_world_models_handle_invalidation(const od_render_invalidation_event* event,
                                                        const od_render_invalidation_fanout* fanout);
