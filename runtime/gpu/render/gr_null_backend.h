// A backend that draws nothing: it keeps the VRAM image it was given, so
// single-pixel access and VRAM transfers behave as on the console, while
// fills, copies and primitives leave VRAM unchanged and display readouts
// write no pixels. Every optional slot is null. The GP0 throughput benchmark
// and the tests of the GPU core run on it.
#pragma once

#include "runtime/gpu/render/gr_backend.h"

PSX_API const GrBackendOps* gr_null_backend_get(void);
