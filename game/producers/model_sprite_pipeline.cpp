// The model sprite pipeline's invalidation entry points (see model_sprite_pipeline.h).
#include "game/producers/model_sprite_pipeline.h"

#include <cstring>

bool od_render_model_sprite_pipeline_classify_code_write(uint32_t, uint32_t, MutationClassification* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return false;
}

void od_render_model_sprite_pipeline_register_code_watches(MutationWatchCallback) {}

void od_render_model_sprite_pipeline_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
