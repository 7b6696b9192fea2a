/* The model repository: the model FT4 and FT3 sources and packet templates
 * that the model sprite pipeline captures, kept under their guest packets
 * so that a miss of the packet resolves to the source's semantic draw. The
 * repository holds nothing yet: stores are refused, both resolvers answer
 * "no source" and there are no anchors to record. Its invalidation handler
 * is the one the invalidation registry calls. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/producers/family_types.h"

typedef struct ModelFt4Source ModelFt4Source;
typedef struct ModelSourceSpan ModelSourceSpan;

/* The model services the composition hands the repository and the model
 * sprite pipeline, in slot order. */
typedef struct ModelRepositoryServices {
  const od_render_producer_proof_services* proof;
  void (*hint_ft3)(uint32_t address); /* resolver hint kind 2 */
  void (*hint_ft4)(uint32_t address); /* resolver hint kind 1 */
  OdRenderGenerationQuery boundary_generation;
  bool (*record_interpolation_anchors)(const GpuSemanticDraw* draw);
  OdRenderWatchAdd watch_add;
  void (*ft3_descriptor_add)(uint32_t address, uint32_t length);
  void (*ft3_descriptor_reset)(void);
  bool (*descriptor_overlaps)(uint32_t address, uint32_t length);
} ModelRepositoryServices;

/* Resolve result codes. */
#define OD_MODEL_RESOLVE_NOT_MINE 0u
#define OD_MODEL_RESOLVE_NO_SOURCE 1u
#define OD_MODEL_RESOLVE_STALE 3u
#define OD_MODEL_RESOLVE_LINKAGE 4u
#define OD_MODEL_RESOLVE_PROOF 5u
#define OD_MODEL_RESOLVE_TRANSLATION 6u
#define OD_MODEL_RESOLVE_RESOLVED 7u

PSX_API uint32_t od_render_model_repository_resolve_ft4(const GuestRenderNativeStreamMissRequest* request,
                                                        uint32_t mode, GpuSemanticDraw* out,
                                                        const ModelRepositoryServices* services);
PSX_API uint32_t od_render_model_repository_resolve_ft3(const GuestRenderNativeStreamMissRequest* request,
                                                        uint32_t mode, GpuSemanticDraw* out,
                                                        const ModelRepositoryServices* services);
/* 1 stored, 0 refused. */
PSX_API int od_render_model_repository_store_ft4_source(const ModelFt4Source* source, const ModelSourceSpan* span,
                                                        const ModelRepositoryServices* services);
/* 1 done (or nothing to do), 0 refused. */
PSX_API int od_render_model_repository_record_resolved_producer_anchors(uint32_t packet_address,
                                                                        const GpuSemanticDraw* draw,
                                                                        const ModelRepositoryServices* services);
PSX_API int od_render_model_repository_record_active_producer_anchors(const ModelRepositoryServices* services);
PSX_API uint32_t od_render_model_repository_ft3_source_count(void);
PSX_API void od_render_model_repository_begin_packet_copy(PsxCpuContext* ctx, uint32_t kind);
PSX_API void od_render_model_repository_finish_packet_copy(PsxCpuContext* ctx, uint32_t unused,
                                                           const ModelRepositoryServices* services);

PSX_API void od_render_model_repository_handle_invalidation(const od_render_invalidation_event* event,
                                                            const od_render_invalidation_fanout* fanout);
