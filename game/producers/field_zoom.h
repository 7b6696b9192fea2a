/* The field zoom family: the game's zoomed backdrop quads (ten packets in
 * two sets of five), captured from their initializer (local producer kind
 * 3) and either replayed through the resolver or drawn by the cutover. The
 * family holds no source yet: observations capture nothing, the cutover,
 * the resolver and the local producer routines refuse, the counters stay
 * zero. Its code-write classification, code watches and invalidation
 * handler are those the mutation classifier and the invalidation registry
 * call. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/authority/mutation_classifier.h"
#include "game/producers/family_types.h"

typedef struct FieldZoomSource FieldZoomSource;

/* The services the composition hands the family, in slot order. */
typedef struct FieldZoomServices {
  bool (*open_and_unproven)(void);
  OdRenderPreSceneAvailable pre_scene_available;
  OdRenderStageActive stage_active_primitive;
  OdRenderPreSceneStage pre_scene_stage;
  /* The resolver's answer for a packet of the source. */
  uint8_t (*binding_check)(const FieldZoomSource* source, const GuestRenderNativeStreamMissRequest* request);
  OdRenderGenerationQuery boundary_generation;
  OdRenderFamilyReject reject;
} FieldZoomServices;

/* What the local producer commit registers the packets through. */
typedef struct FieldZoomWatchRegistration {
  OdRenderWatchAdd watch_add;
} FieldZoomWatchRegistration;

typedef struct ZoomCounters {
  uint64_t initializer_begins;
  uint64_t initializer_commits;
  uint64_t semi_transparent_commits;
  uint64_t colour_commits;
  uint64_t entries;
  uint64_t cutover_attempts;
  uint64_t native_invocations;
  uint64_t native_primitives;
  uint64_t replay_invocations;
  uint64_t replay_primitives;
  uint64_t rejections;
  uint32_t last_rejection;
} ZoomCounters;

typedef struct FieldZoomTemplateContractSnapshot {
  uint64_t source_generation;
  uint32_t template_pc;
  uint32_t quads_per_set;
  uint32_t sets;
  uint8_t command;
  uint8_t contract_complete;
  ZoomCounters counters;
} FieldZoomTemplateContractSnapshot;

/* proof: an authority proof handle or a local producer generation, 0 none. */
PSX_API void od_field_zoom_observe_initializer_begin(PsxCpuContext* ctx, uint32_t mode, uint64_t proof);
PSX_API void od_field_zoom_observe_initializer_commit(PsxCpuContext* ctx, uint64_t proof);
PSX_API void od_field_zoom_observe_rgb_begin(PsxCpuContext* ctx, uint32_t mode, uint64_t proof);
PSX_API void od_field_zoom_observe_rgb_commit(PsxCpuContext* ctx, uint64_t proof);
PSX_API void od_field_zoom_observe_entry(PsxCpuContext* ctx, uint32_t mode, uint64_t proof);
/* Non-zero when the drawing was replaced. */
PSX_API uint8_t od_field_zoom_cutover(PsxCpuContext* ctx, uint32_t resume_pc, const FieldZoomServices* services);
/* Always false. */
PSX_API bool od_field_zoom_reject(uint32_t reason, const FieldZoomServices* services);
PSX_API uint8_t od_field_zoom_resolve(const GuestRenderNativeStreamMissRequest* request, GpuSemanticDraw* out,
                                      uint32_t mode, const FieldZoomServices* services);

/* Local producer kind 3: state is the call's caller value (2 when the
 * producer may run). */
PSX_API bool od_field_zoom_local_producer_begin(PsxCpuContext* ctx, uint32_t state, uint64_t generation);
PSX_API bool od_field_zoom_local_producer_writer(PsxCpuContext* ctx, uint32_t index);
PSX_API bool od_field_zoom_local_producer_commit(PsxCpuContext* ctx, uint64_t generation,
                                                 const FieldZoomWatchRegistration* registration);

PSX_API bool od_field_zoom_source_valid(void);
PSX_API void od_field_zoom_register_resource_watches(OdRenderWatchAdd callback);
PSX_API void od_field_zoom_reset(void);
PSX_API void od_field_zoom_reset_pending(void);
PSX_API void od_field_zoom_reset_source_and_invocation(void);
PSX_API void od_field_zoom_counters_reset(void);
PSX_API void od_field_zoom_note_cutover_attempt(void);
PSX_API void od_field_zoom_template_contract_snapshot(FieldZoomTemplateContractSnapshot* out);

PSX_API bool od_field_zoom_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out);
PSX_API void od_field_zoom_register_code_watches(MutationWatchCallback callback);
PSX_API void od_field_zoom_handle_invalidation(const od_render_invalidation_event* event,
                                               const od_render_invalidation_fanout* fanout);
