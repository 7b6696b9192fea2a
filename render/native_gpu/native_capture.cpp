// Native captures without a native GPU worker (see native_capture.h): the
// guest references are counted, sources are never captured.
#include "render/native_gpu/native_capture.h"

namespace {
struct NativeCaptureState {
  uint64_t references;
  uint64_t last_vblank;
};
NativeCaptureState s_capture;
}  // namespace

int gl_renderer_native_capture_source(const GlNativeCaptureRequest*) { return 0; }

void gl_renderer_native_capture_guest_reference(uint64_t vblank_count, uint64_t) {
  ++s_capture.references;
  s_capture.last_vblank = vblank_count;
}

uint64_t gl_renderer_native_guest_references(uint64_t* last_vblank) {
  if (last_vblank) *last_vblank = s_capture.last_vblank;
  return s_capture.references;
}
