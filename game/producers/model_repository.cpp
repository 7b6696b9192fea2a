// The model repository's entry points (see model_repository.h).
#include "game/producers/model_repository.h"

uint32_t od_render_model_repository_resolve_ft4(const GuestRenderNativeStreamMissRequest* request, uint32_t mode,
                                                GpuSemanticDraw* out, const ModelRepositoryServices*) {
  // Only a cutover miss with somewhere to put the draw is the repository's
  // question at all; the repository then has no source to answer it with.
  return request && out && mode == 2 ? OD_MODEL_RESOLVE_NO_SOURCE : OD_MODEL_RESOLVE_NOT_MINE;
}

uint32_t od_render_model_repository_resolve_ft3(const GuestRenderNativeStreamMissRequest* request, uint32_t mode,
                                                GpuSemanticDraw* out, const ModelRepositoryServices*) {
  return request && out && mode == 2 ? OD_MODEL_RESOLVE_NO_SOURCE : OD_MODEL_RESOLVE_NOT_MINE;
}

int od_render_model_repository_store_ft4_source(const ModelFt4Source*, const ModelSourceSpan*,
                                                const ModelRepositoryServices*) {
  return 0;
}

int od_render_model_repository_record_resolved_producer_anchors(uint32_t, const GpuSemanticDraw*,
                                                                const ModelRepositoryServices*) {
  return 1;
}

int od_render_model_repository_record_active_producer_anchors(const ModelRepositoryServices*) { return 1; }
uint32_t od_render_model_repository_ft3_source_count() { return 0; }
void od_render_model_repository_begin_packet_copy(PsxCpuContext*, uint32_t) {}
void od_render_model_repository_finish_packet_copy(PsxCpuContext*, uint32_t, const ModelRepositoryServices*) {}

void od_render_model_repository_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
