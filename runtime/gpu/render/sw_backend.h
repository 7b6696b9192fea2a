// The software backend's table: the one the front layer starts on and falls
// back to.
#pragma once

#include "runtime/gpu/render/gr_backend.h"

PSX_API const GrBackendOps* sw_backend_get(void);
