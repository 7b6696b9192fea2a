// Diagnostic read-backs of the OpenGL targets (see gl_readback.h).
#include "render/gl/gl_readback.h"

int gl_renderer_fbo_peek(int, int, int, int, uint16_t*) { return 0; }
int gl_renderer_native_view_width(void) { return 0; }
int gl_renderer_native_view_phase_peek(int, int, int, int, int, int, uint16_t*) { return 0; }
int gl_renderer_native_view_peek(int, int, int, int, int, uint16_t*) { return 0; }

void gl_renderer_diag(int* gpu_dirty, int pending[5], int pack[5]) {
  if (gpu_dirty) *gpu_dirty = 0;
  for (int i = 0; i < 5; ++i) {
    if (pending) pending[i] = 0;
    if (pack) pack[i] = 0;
  }
}
