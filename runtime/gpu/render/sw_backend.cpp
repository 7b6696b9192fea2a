// The software backend's table. The rasterising table is the null
// backend's in this build: VRAM transfers and single-pixel access work on the
// GPU's VRAM image, primitives leave it unchanged.
#include "runtime/gpu/render/sw_backend.h"

#include "runtime/gpu/render/gr_null_backend.h"

const GrBackendOps* sw_backend_get(void) { return gr_null_backend_get(); }
