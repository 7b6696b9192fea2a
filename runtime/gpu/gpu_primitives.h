// The primitive cases of the GP0 executor: polygons, lines, rectangles,
// fills and VRAM copies. The executor's frame (counting, hooks, material,
// oracle, VRAM events) is around every call; each handler draws through the
// gr_ front layer and reports what it drew. Fills and copies prepare the
// pending VRAM event (g_gpu.pending_event, g_gpu.vram_event_pending) that the
// executor's epilogue sends.
#pragma once

#include <stdint.h>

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

}  // namespace psx_gpu
