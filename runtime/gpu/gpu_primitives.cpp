// Primitive cases of the executor in this build: polygons, lines,
// rectangles, fills and copies reach no renderer and leave VRAM unchanged;
// each reports that nothing was drawn, so the executor publishes no draw and
// sends no fill or copy event for them.
#include "runtime/gpu/gpu_primitives.h"

namespace psx_gpu {

GpuPrimitiveResult gp0_polygon(const uint32_t*) { return {}; }
GpuPrimitiveResult gp0_line(const uint32_t*) { return {}; }
GpuPrimitiveResult gp0_rectangle(const uint32_t*) { return {}; }
GpuPrimitiveResult gp0_fill(const uint32_t*) { return {}; }
GpuPrimitiveResult gp0_copy(const uint32_t*) { return {}; }

}  // namespace psx_gpu
