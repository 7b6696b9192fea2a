// The model sprite pipeline's entry points (see model_sprite_pipeline.h).
#include "game/producers/model_sprite_pipeline.h"

namespace {

constexpr uint32_t kPhysical = 0x1FFFFFFFu;
// The sprite drawing, model drawing, FT4 template and FT3 template routines.
constexpr uint32_t kResidentLifecyclePcs[] = {0x8001E874u, 0x8002C700u, 0x8002D100u, 0x8002DA00u};

}  // namespace

void od_render_model_sprite_pipeline_begin_packet_copy(PsxCpuContext* ctx, uint32_t kind) {
  od_render_model_repository_begin_packet_copy(ctx, kind);
}

void od_render_model_sprite_pipeline_finish_packet_copy(PsxCpuContext* ctx, uint32_t unused,
                                                        const ModelPipelineServices* family) {
  od_render_model_repository_finish_packet_copy(ctx, unused, family ? family->model : nullptr);
}

int od_render_model_sprite_pipeline_resident_lifecycle_pc(uint32_t pc) {
  for (uint32_t entry : kResidentLifecyclePcs)
    if ((pc & kPhysical) == (entry & kPhysical)) return 1;
  return 0;
}

