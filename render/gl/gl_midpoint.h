// Semantic draws of the native midpoint frames as the table offers them:
// immediate draws, temporal candidates and interpolation anchors. Without
// midpoint frames an immediate draw is unsupported and the other two are
// accepted and ignored, as for a backend without them.
//
// Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/gpu/render/gr_backend.h"

// Table slots 29-31.
int gl_draw_semantic_immediate(const GpuSemanticDraw* draw);
int gl_draw_semantic_temporal_candidate(const GpuSemanticDraw* draw, const GlSemanticTemporalCandidate* temporal);
int gl_renderer_record_interpolation_anchors(const GpuSemanticAnchor* anchors, uint32_t count);
