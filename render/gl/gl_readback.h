// Read-backs of the OpenGL targets for diagnostics: a rectangle of the
// VRAM word texture (packed from the scaled target first), the native view
// (its width, and a picture of it, or of one of its interpolation phases,
// at a display origin), and the coherence counters. The native view is not
// built yet: it has no width and its peeks report failure, so callers fall
// back to the CPU copy of VRAM. Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// 1 with the rectangle in out (width × height words, row by row); 0 when
// the GL pipeline is inactive, its context is not current or the rectangle
// leaves VRAM. The CPU copy and the GL-ahead map stay as they are.
PSX_API int gl_renderer_fbo_peek(int x, int y, int width, int height, uint16_t* out);
PSX_API int gl_renderer_native_view_width(void);
PSX_API int gl_renderer_native_view_phase_peek(int vram_x, int phase, int reserved, int vram_y, int width, int height,
                                               uint16_t* out);
PSX_API int gl_renderer_native_view_peek(int vram_x, int reserved, int vram_y, int width, int height, uint16_t* out);
// The whole GL image (packed) against the CPU copy: the count of differing
// words, their bounds as (y << 32 | x) for the minimum and maximum corners
// (1024, 512 and -1 when none), and up to 8 samples at every 977th
// difference (position as y << 32 | x, GL word << 16 | CPU word). Returns
// the sample count + 1, or 0 without a live pipeline.
PSX_API int gl_renderer_vram_diff(uint64_t* count, uint64_t bounds[2], uint64_t positions[8], uint32_t values[8]);
// The read-back diagnostics, each output optional: whether any pixel is
// GL-ahead; the pending upload count with the union of its rectangles
// (x0, y0, x1, y1, zeros when none); the pack rectangle's valid flag and
// corners (zeros when not valid).
PSX_API void gl_renderer_diag(int* gpu_dirty, int pending[5], int pack[5]);
