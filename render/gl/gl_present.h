// Presentation of the OpenGL renderer as the raster sees it: the last
// present's kind, the presents that may not be skipped, the widescreen
// ablation level, and the table's present operations. Nothing is presented
// through OpenGL yet: the present operations answer as a backend without
// them (0, nothing drawn) and the host keeps its software road.
//
// Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

struct GlPresentState {
  int32_t last_present_kind;  // -1 none
  int32_t forced_presents;
  int32_t ws_ablate;          // 0..3 (1 no wide path, 2 no repeat draw, 3 repeat into the bound target)
};

extern GlPresentState g_glpresent;

// Widescreen ablation level for diagnosis, clamped to 0..3.
PSX_API void gl_renderer_set_ws_ablate(int level);

// Table slots 34-36.
int gl_present_vram(int x, int y, int w, int h, int antialias, int fit_4_3);
int gl_present_cpu_frame(const uint32_t* pixels, int w, int h, int pitch_bytes, int a, int b);
int gl_present_native_cpu_frame(const uint32_t* pixels, int w, int h, int pitch_bytes, int a, int b);
