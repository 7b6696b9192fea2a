// Diagnostic read-backs of the OpenGL targets (see gl_readback.h).
#include "render/gl/gl_readback.h"

int gl_renderer_fbo_peek(int, int, int, int, uint16_t*) { return 0; }
int gl_renderer_native_view_width(void) { return 0; }
int gl_renderer_native_view_phase_peek(int, int, int, int, int, int, uint16_t*) { return 0; }
int gl_renderer_native_view_peek(int, int, int, int, int, uint16_t*) { return 0; }
