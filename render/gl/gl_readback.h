// Read-backs of the OpenGL targets for diagnostics: a rectangle of the
// scaled VRAM target as VRAM words, and the native view (its width, and a
// picture of it, or of one of its interpolation phases, at a display
// origin), and the read-back counters. None is served yet: every read
// reports failure and the native view has no width, so callers fall back to
// the CPU copy of VRAM.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// 1 with the rectangle in out (width × height words, row by row); 0 when
// the GL pipeline is inactive or the rectangle leaves VRAM.
PSX_API int gl_renderer_fbo_peek(int x, int y, int width, int height, uint16_t* out);
PSX_API int gl_renderer_native_view_width(void);
PSX_API int gl_renderer_native_view_phase_peek(int vram_x, int phase, int reserved, int vram_y, int width, int height,
                                               uint16_t* out);
PSX_API int gl_renderer_native_view_peek(int vram_x, int reserved, int vram_y, int width, int height, uint16_t* out);
// The read-back diagnostics: the GPU-dirty flag and the five pending and
// five pack counters (all 0 while nothing is read back).
PSX_API void gl_renderer_diag(int* gpu_dirty, int pending[5], int pack[5]);
