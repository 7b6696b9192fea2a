/* The field projected primitives family: the strips and bands the game
 * projects for certain field objects, captured from their initializer and
 * written natively by the cutover. The family holds no entry yet: the
 * initializer observations capture nothing, the cutover and the reject
 * refuse and the lifecycle counters stay zero. Its code-write
 * classification, code watches and invalidation handler are those the
 * mutation classifier and the invalidation registry call. Guest thread
 * only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/authority/mutation_classifier.h"
#include "game/producers/family_types.h"
#include "game/producers/field_sprite/field_sprite.h"

/* The services the composition hands the family, in slot order. */
typedef struct FieldProjectedServices {
  bool (*open_and_unproven)(void);
  OdRenderStageActive stage_active_primitive;
  OdRenderStageIdentified stage_standalone_primitive_identified;
  OdRenderPreSceneAvailable pre_scene_available;
  OdRenderPreSceneStage pre_scene_stage;
  OdRenderStageTemporal stage_temporal_primitive_identified;
  bool (*proof_issue)(uint32_t pc, od_render_producer_proof* out);
  bool (*has_template)(uint32_t packet_address);
  uint32_t (*available_template_capacity)(void);
  bool (*capture_template)(const FieldSpriteTemplateSource* source);
  const od_native_view* (*native_view)(void);
  /* The field character reject while the scene is open and unproven. */
  OdRenderFamilyReject reject;
} FieldProjectedServices;

#define OD_FIELD_PROJECTED_MASK_BITS 12

typedef struct ProjectedLifecycleCounters {
  uint64_t initializer_begins;
  uint64_t initializer_results_matched;
  uint64_t cutover_attempts;
  uint64_t cutovers_completed;
  uint64_t rejects;
  uint64_t primitives_written;
  uint64_t unknown_object_cutovers;
  uint64_t pending_resets;
  uint64_t disable_resets;
  uint64_t code_writes;
  uint64_t code_writes_by_bit[OD_FIELD_PROJECTED_MASK_BITS];
  uint32_t first_address_by_bit[OD_FIELD_PROJECTED_MASK_BITS];
  uint32_t last_address_by_bit[OD_FIELD_PROJECTED_MASK_BITS];
  uint64_t loader_resets;
  uint64_t first_code_write; /* address low, length high */
  uint32_t first_code_write_mask;
  uint64_t last_code_write;
  uint32_t last_code_write_mask;
  uint32_t last_initializer_result;
  uint32_t last_cutover_object;
  uint32_t last_unknown_object;
  uint32_t last_reject_reason;
} ProjectedLifecycleCounters;

PSX_API void od_field_projected_observe_initializer_begin(PsxCpuContext* ctx, uint32_t mode);
PSX_API void od_field_projected_observe_initializer_commit(PsxCpuContext* ctx);
PSX_API void od_field_projected_note_initializer_result(PsxCpuContext* ctx);
PSX_API void od_field_projected_note_cutover_attempt(void);
/* Always false. */
PSX_API bool od_field_projected_reject(uint32_t reason, const FieldProjectedServices* services);
/* Non-zero when the drawing routine was replaced. */
PSX_API uint8_t od_field_projected_cutover(PsxCpuContext* ctx, uint32_t pc, const FieldProjectedServices* services);
PSX_API void od_field_projected_reset(void);
PSX_API void od_field_projected_lifecycle_snapshot(ProjectedLifecycleCounters* out);

PSX_API bool od_field_projected_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out);
PSX_API void od_field_projected_register_code_watches(MutationWatchCallback callback);
PSX_API void od_field_projected_handle_invalidation(const od_render_invalidation_event* event,
                                                    const od_render_invalidation_fanout* fanout);
