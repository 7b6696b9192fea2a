// No OpenGL rasteriser is linked into this program: the renderer offers no
// table, so a request for OpenGL falls back to software. The presentation
// switches it would read are still kept.
#include "render/gl/gl_backend.h"

namespace {
struct GlRendererSettings {
  int wide_fast = 1;
};
GlRendererSettings s_gl;
}  // namespace

const GrBackendOps* gl_backend_get(void) { return nullptr; }

void gl_renderer_set_wide_fast(int on) { s_gl.wide_fast = on ? 1 : 0; }
int gl_renderer_wide_fast(void) { return s_gl.wide_fast; }
