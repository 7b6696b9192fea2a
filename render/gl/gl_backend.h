// The OpenGL renderer's backend table as the GPU's front layer asks for it.
#pragma once

#include "runtime/gpu/render/gr_backend.h"

// The OpenGL table, or null when this program has no OpenGL renderer.
PSX_API const GrBackendOps* gl_backend_get(void);
