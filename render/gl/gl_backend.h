// The OpenGL renderer's backend table as the GPU's front layer asks for it.
#pragma once

#include "runtime/gpu/render/gr_backend.h"

// The OpenGL table, or null when this program has no OpenGL renderer.
PSX_API const GrBackendOps* gl_backend_get(void);

// The fast wide-screen path (a widened picture drawn straight into the wide
// target rather than mirrored in full); start-up sets it from game.toml.
PSX_API void gl_renderer_set_wide_fast(int on);
PSX_API int gl_renderer_wide_fast(void);
