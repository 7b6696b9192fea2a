/* The model sprite pipeline: the game's models (model begin, FT4 and FT3
 * seams, guest passes, finish) and sprites (begin, geometry and material
 * seams, end, cards), their packet templates and FT3 links. Model begin
 * and its direct build are in model_pipeline/model_begin.h. The FT4 and
 * FT3 seams capture and predict their group, the guest passes record what
 * the routine drew and linked, and the finish checks the guest's packets
 * and, in cutover, commits the consistent ones to the model repository
 * (and the temporal coverage of a directly built model). The template
 * observers feed the repository; an FT3 link is built at the routine's
 * corners and committed when the guest's packet carries them. Sprites are
 * checked part by part and, in cutover, stored as FT4 sources at sprite
 * end, with a ring of the last 64 cards; the field caller's sprites move
 * under one motion record a sprite. The
 * diagnostic blocks are in model_pipeline/pipeline_snapshots.h. Guest
 * thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/proofs/artifact_candidate.h"
#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/producers/family_types.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/pipeline_snapshots.h"

/* One sprite part as built: the six corners of its two triangles (16.16
 * positions and texture coordinates). */
typedef struct ModelSpriteCard {
  uint32_t sequence; /* 1 for the first card ever written */
  uint32_t object;
  uint32_t part;
  int32_t x[6], y[6], u[6], v[6];
} ModelSpriteCard;

/* The pipeline's own services (the second model table), in slot order. */
typedef struct ModelPipelineServices {
  bool (*motion_source)(uint32_t pc, void* out);
  const od_render_producer_proof_services* proof;
  const ModelRepositoryServices* model;
  int32_t (*native_view_margin)(void);
  OdRenderPreSceneAvailable pre_scene_available;
  OdRenderPreSceneStage pre_scene_stage;
  OdRenderStageWithDetail stage_standalone_primitive_with_detail;
} ModelPipelineServices;


/* Templates and FT3 links. */
PSX_API void od_render_model_sprite_pipeline_observe_ft4_template(PsxCpuContext* ctx, uint32_t mode,
                                                                  const ModelPipelineServices* family,
                                                                  const ModelRepositoryServices* repository);
PSX_API void od_render_model_sprite_pipeline_observe_ft3_template(PsxCpuContext* ctx, uint32_t mode,
                                                                  const ModelPipelineServices* family);
PSX_API void od_render_model_sprite_pipeline_capture_ft3_link(PsxCpuContext* ctx, uint32_t mode,
                                                              const ModelPipelineServices* family,
                                                              const ModelRepositoryServices* repository);
PSX_API void od_render_model_sprite_pipeline_finish_ft3_link(PsxCpuContext* ctx, const ModelPipelineServices* family);

/* Guest passes: pass kind 1 or 0. */
PSX_API void od_render_model_sprite_pipeline_observe_ft4_guest_pass(PsxCpuContext* ctx, uint32_t pass_kind);
PSX_API void od_render_model_sprite_pipeline_observe_ft3_guest_pass(PsxCpuContext* ctx);

/* Sprites: begin kind 1 or 0, end kind 0 or 1. */
PSX_API void od_render_model_sprite_pipeline_sprite_begin(PsxCpuContext* ctx, uint32_t begin_kind, uint32_t mode);
PSX_API void od_render_model_sprite_pipeline_sprite_geometry_seam(PsxCpuContext* ctx, uint32_t mode,
                                                                  const ModelPipelineServices* family);
PSX_API void od_render_model_sprite_pipeline_sprite_material_seam(PsxCpuContext* ctx, uint32_t mode,
                                                                  const ModelPipelineServices* family);
PSX_API void od_render_model_sprite_pipeline_sprite_end(uint32_t end_kind, uint32_t mode,
                                                        const ModelPipelineServices* family);
/* Copies up to capacity cards; the number copied. */
PSX_API uint32_t od_render_model_sprite_pipeline_cards(ModelSpriteCard* out, uint32_t capacity);

/* Models. The gear-helper proof answers 1 when armed. */
PSX_API int od_render_model_sprite_pipeline_accept_gear_helper_mode1_proof(PsxCpuContext* ctx,
                                                                           const OdRenderArtifactCandidate* candidate);
PSX_API void od_render_model_sprite_pipeline_model_begin(PsxCpuContext* ctx, uint32_t mode,
                                                         const ModelPipelineServices* family);
PSX_API void od_render_model_sprite_pipeline_model_ft4_seam(PsxCpuContext* ctx, uint32_t pc, uint32_t mode,
                                                            const ModelPipelineServices* family);
PSX_API void od_render_model_sprite_pipeline_model_ft3_seam(PsxCpuContext* ctx, uint32_t mode,
                                                            const ModelPipelineServices* family);
PSX_API void od_render_model_sprite_pipeline_model_finish(PsxCpuContext* ctx, uint32_t mode,
                                                          const ModelPipelineServices* family);
PSX_API void od_render_model_sprite_pipeline_model_end(void);

/* Packet copies the world coordinator forwards. */
PSX_API void od_render_model_sprite_pipeline_begin_packet_copy(PsxCpuContext* ctx, uint32_t kind);
PSX_API void od_render_model_sprite_pipeline_finish_packet_copy(PsxCpuContext* ctx, uint32_t unused,
                                                                const ModelPipelineServices* family);

/* 1 for the entries of the four resident routines the pipeline proves
 * (the sprite, model, FT4 and FT3 template routines), compared on the low
 * 29 bits. */
PSX_API int od_render_model_sprite_pipeline_resident_lifecycle_pc(uint32_t pc);

/* Resolve outcomes the model resolvers report. */
PSX_API void od_render_model_sprite_pipeline_record_ft4_replay(uint32_t code, bool modulated, uint32_t packet_address);
PSX_API void od_render_model_sprite_pipeline_record_ft3_replay(uint32_t code,
                                                               const GuestRenderNativeStreamMissRequest* request);

PSX_API void od_render_model_sprite_pipeline_ft4_snapshot(ModelPipelineFt4Snapshot* out);
PSX_API void od_render_model_sprite_pipeline_ft3_snapshot(ModelPipelineFt3Snapshot* out);
PSX_API void od_render_model_sprite_pipeline_sprite_snapshot(ModelPipelineSpriteSnapshot* out);
PSX_API void od_render_model_sprite_pipeline_reset(const ModelPipelineServices* family);

/* Clears and invalidations. Clearing drops what is live without a latch;
 * a code invalidation also aborts its side (model 76, sprite 87) and
 * latches it until the reset. */
PSX_API void od_render_model_sprite_pipeline_clear_model(void);
PSX_API void od_render_model_sprite_pipeline_clear_sprite(void);
PSX_API void od_render_model_sprite_pipeline_invalidate_model_code(void);
PSX_API void od_render_model_sprite_pipeline_invalidate_model_data(void);
PSX_API void od_render_model_sprite_pipeline_invalidate_sprite_code(void);

PSX_API bool od_render_model_sprite_pipeline_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out);
PSX_API void od_render_model_sprite_pipeline_register_code_watches(MutationWatchCallback callback);
PSX_API void od_render_model_sprite_pipeline_handle_invalidation(const od_render_invalidation_event* event,
                                                                 const od_render_invalidation_fanout* fanout);
