// The primitive cases of the GP0 executor: polygons, lines, rectangles,
// fills and VRAM copies. The executor's frame (counting, hooks, material,
// oracle, VRAM events) is around every call; each handler draws through the
// gr_ front layer and reports what it drew. Fills and copies prepare the
// pending VRAM event (g_gpu.pending_event, g_gpu.vram_event_pending) that the
// executor's epilogue sends.
//
// Every handler decodes the packet, lets the widescreen layer move the raw
// geometry, adds the drawing offset and rejects what lies wholly outside
// the drawing area; partly visible primitives reach the renderer whole.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

namespace psx_gpu {

struct GpuPrimitiveResult {
  uint8_t drawn;      // something reached the renderer
  uint8_t triangles;  // quads: bit 0 the first, bit 1 the second triangle was drawn
};

// words: the command in gp0_cmd_buf, word 0 first.
GpuPrimitiveResult gp0_polygon(const uint32_t* words);
GpuPrimitiveResult gp0_line(const uint32_t* words);
GpuPrimitiveResult gp0_rectangle(const uint32_t* words);
GpuPrimitiveResult gp0_fill(const uint32_t* words);
GpuPrimitiveResult gp0_copy(const uint32_t* words);

// The bounding box of n points.
struct Extent {
  int32_t x_lo, x_hi, y_lo, y_hi;
};
Extent extent_of(const int32_t* x, const int32_t* y, int n);

// Whether the extent [x_lo, x_hi] x [y_lo, y_hi] lies wholly outside the
// drawing area (horizontally, the range of gpu_draw_clip_x_range).
bool outside_draw_area(int32_t x_lo, int32_t x_hi, int32_t y_lo, int32_t y_hi);

// Records a gouraud quad while the shaded-quad capture is armed.
void capture_shaded_quad(const int32_t x[4], const int32_t y[4], const uint32_t color[4]);

}  // namespace psx_gpu

// One gouraud quad as the shaded-quad capture records it: final positions
// and 24-bit colours.
typedef struct GpuShadedQuad {
  int32_t x[4], y[4];
  uint32_t color[4];
} GpuShadedQuad;

#define GPU_SHADED_QUAD_CAPTURE 32

// The horizontal extent against which primitives are rejected: the drawing
// area, widened by the native-wide margins where they apply.
PSX_API void gpu_draw_clip_x_range(int32_t* left, int32_t* right);
PSX_API int gpu_triangle_outside_draw_area(const int32_t x[3], const int32_t y[3]);
// Precision set-up of the next triangle from its vertex words (word numbers
// in gp0_cmd_buf) and final positions; the perspective set-up of textured
// triangles, counted in gpu_texture_correction_stats.
PSX_API void gpu_precise_triangle_setup(const int32_t words[3], const int32_t x[3], const int32_t y[3]);
PSX_API void gpu_perspective_triangle_setup(const int32_t words[3]);
// Arms the capture of the next 32 gouraud quads (emptying it); the getter
// disarms it and gives the records.
PSX_API void gpu_arm_shaded_quad_capture(void);
PSX_API uint32_t gpu_get_shaded_quad_capture(const GpuShadedQuad** items);
