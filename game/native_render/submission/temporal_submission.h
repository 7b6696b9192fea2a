/* Temporal submission: per frame, the semantic draws identified producers
 * offer for frame interpolation (candidates), and the interpolation
 * identities the frame covers with its own native draws. At the end of the
 * frame the uncovered candidates go to the backend's temporal-candidate
 * operation; covered ones are dropped, since the frame draws them itself.
 *
 * A capacity exceeded, or a cover asked for without a draw, leaves the
 * state overflowed until a reset or a presentation epoch change: staging
 * then refuses and the flush fails, so that frame draws no candidates.
 * Static storage; guest thread only. Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/render/gr_backend.h"

#define OD_RENDER_TEMPORAL_CAPACITY 4096

/* Stored whole and handed back whole to the backend. */
typedef GlSemanticTemporalCandidate TemporalSubmissionItem;

PSX_API void od_render_temporal_submission_reset(void);
/* False for a null argument, while overflowed, or for the 4,097th candidate
 * (which overflows). */
PSX_API bool od_render_temporal_submission_stage(const GpuSemanticDraw* draw, const TemporalSubmissionItem* item);
/* True when the draw's identity is covered (or it has none). */
PSX_API bool od_render_temporal_submission_cover_current(const GpuSemanticDraw* draw);
/* Draws the uncovered candidates in staging order and resets; false while
 * overflowed or when the backend refuses one (the state is then kept). */
PSX_API bool od_render_temporal_submission_flush(void);
