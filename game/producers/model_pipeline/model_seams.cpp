// Model finish and model end: the close of a model draw and the temporal
// coverage of a model built without motion.
#include "game/native_render/submission/render_submission.h"
#include "game/producers/model_pipeline/pipeline_state.h"

namespace model_pipeline {

constexpr uint32_t kCoverageKind = 1;

bool publish_coverage() {
  ModelSide& m = model();
  // Vertices no primitive drew are dropped, the others keep their order.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < m.coverage_vertex_count; ++i)
    if (m.coverage_vertices[i].present) m.coverage_vertices[kept++] = m.coverage_vertices[i];
  m.coverage_vertex_count = kept;
  const uint32_t identity = phys(m.state.s0);
  const TemporalCoverageComponent component{identity, m.coverage_digest, od_render_submission_temporal_scene(),
                                            identity, 0};
  const bool published = od_render_submission_publish_temporal_coverage(
      identity, kCoverageKind, &component, 1, m.coverage_vertices.data(), kept, m.coverage_primitives.data(),
      m.coverage_primitive_count);
  ++(published ? m.counters.coverage_published : m.counters.coverage_failures);
  m.coverage_pending = false;
  return published;
}

}  // namespace model_pipeline

using namespace model_pipeline;

void od_render_model_sprite_pipeline_model_finish(PsxCpuContext* ctx, uint32_t, const ModelPipelineServices*) {
  ModelSide& m = model();
  // The routine's last group leaves s3 at -1: the model is whole.
  if (!ctx || ctx->gpr[19] != 0xFFFFFFFFu) return;
  if (m.coverage_pending && m.state.active && !m.ft4_live && !m.ft3_live) publish_coverage();
  m.coverage_pending = false;
}

void od_render_model_sprite_pipeline_model_end(void) {
  ModelSide& m = model();
  const bool ft4_was_live = m.ft4_live;
  if (ft4_was_live) model_abort(74);
  if (m.ft3_live) ft3_close(74);
  if (m.coverage_pending && m.state.active && !ft4_was_live) publish_coverage();
  m.coverage_pending = false;
  if (!m.ft4_live && !m.ft3_live) m.state = ModelDrawState{};
}
