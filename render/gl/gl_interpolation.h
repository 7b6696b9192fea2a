// Frame interpolation of the OpenGL renderer as the host configures it: on
// or off, the blend, the panel, output and guest rates, and a suspension the
// host holds across loads and resets. The renderer blends nothing itself in
// this build, so no interpolated frame is ever pending.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// blend_mode 1 adapts to changes, anything else is linear; an output rate
// of 0 or less means the panel's refresh.
PSX_API void gl_renderer_set_interpolation(int enabled, int blend_mode, double panel_hz, double output_fps,
                                           double guest_fps);
PSX_API void gl_renderer_set_interpolation_suspended(int32_t suspended);

typedef struct GlInterpolationDiag {
  int32_t enabled, suspended, blend_mode;
  double panel_hz, output_fps, guest_fps;
  int64_t interpolated_pending;  // frames blended but not yet presented
  uint64_t resets;               // schedule restarts (state or rate changes)
} GlInterpolationDiag;

PSX_API void gl_renderer_interpolation_diag(GlInterpolationDiag* out);
