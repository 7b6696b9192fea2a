// The OpenGL renderer's backend table as the GPU's front layer asks for it.
#pragma once

#include "runtime/gpu/render/gr_backend.h"

// The "opengl" table. Never null, and usable before a context exists: while
// the raster is not ready every operation runs on the software rasteriser.
PSX_API const GrBackendOps* gl_backend_get(void);
