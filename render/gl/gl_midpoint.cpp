// Semantic draws of the midpoint frames and the background tracker (see
// gl_midpoint.h).
#include "render/gl/gl_midpoint.h"

GlWaveTracker g_glwave;

int gl_draw_semantic_immediate(const GpuSemanticDraw*) { return GR_TX_UNSUPPORTED; }
int gl_draw_semantic_temporal_candidate(const GpuSemanticDraw*, const GlSemanticTemporalCandidate*) { return GR_TX_OK; }
int gl_renderer_record_interpolation_anchors(const GpuSemanticAnchor*, uint32_t) { return GR_TX_OK; }

void gl_wave_tracker_clear(void) {
  GlWaveTracker& w = g_glwave;
  for (int32_t& n : w.row_count) n = 0;
  w.armed = 0;
  w.key = w.slot = -1;
}
