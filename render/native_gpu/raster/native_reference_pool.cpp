// The reference pool (see native_reference_pool.h). The reference renderer
// draws on its caller's thread until the pool runs.
#include "render/native_gpu/raster/native_reference_pool.h"

void native_reference_pool_stop(void) {}
