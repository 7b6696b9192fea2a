// No OpenGL rasteriser is linked into this program: the renderer offers no
// table, so a request for OpenGL falls back to software.
#include "render/gl/gl_backend.h"

const GrBackendOps* gl_backend_get(void) { return nullptr; }
