// Surface edges: rectangle copies between a commit's resources.
#include "render/native_gpu/compositor/native_compositor_context.h"

bool native_compositor_run_edge(NativeCompositor* c, uint32_t index) {
  return native_compositor_fail(c, NATIVE_BLOCKER_EDGE_LAYOUT, index);
}
