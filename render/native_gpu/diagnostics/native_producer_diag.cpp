// Per-producer semantic views (see native_producer_diag.h): nothing is
// recorded per producer, so every reader answers an empty record.
#include "render/native_gpu/diagnostics/native_producer_diag.h"

void gl_renderer_semantic_producer_diag(uint32_t, GlSemanticProducerDiag* out) {
  if (out) *out = GlSemanticProducerDiag{};
}

uint64_t gl_renderer_semantic_producer_items(uint32_t, int64_t, uint64_t, GlSemanticProducerItem*, uint64_t,
                                             uint64_t* total, uint64_t* frame_used) {
  if (total) *total = 0;
  if (frame_used) *frame_used = 0;
  return 0;
}
