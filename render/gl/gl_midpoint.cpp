// Semantic draws of the midpoint frames (see gl_midpoint.h).
#include "render/gl/gl_midpoint.h"

int gl_draw_semantic_immediate(const GpuSemanticDraw*) { return GR_TX_UNSUPPORTED; }
int gl_draw_semantic_temporal_candidate(const GpuSemanticDraw*, const GlSemanticTemporalCandidate*) { return GR_TX_OK; }
int gl_renderer_record_interpolation_anchors(const GpuSemanticAnchor*, uint32_t) { return GR_TX_OK; }
