/* The records of the render core that producer families take by pointer,
 * declared here so that the family headers stay valid C and light to
 * include. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/geometry/quad_builder.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

typedef struct GpuSemanticDraw GpuSemanticDraw;
typedef struct SubmissionPrimitive SubmissionPrimitive;
typedef struct GlSemanticTemporalCandidate TemporalSubmissionItem;
typedef struct GuestRenderNativeStreamMissRequest GuestRenderNativeStreamMissRequest;
typedef struct od_native_view od_native_view;
