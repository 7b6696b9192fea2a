// The warm-load counters of the overlay loader (see overlay_loader.h), in a
// file of their own so that a reader does not pull in the loader.
#include "runtime/core/overlays/overlay_loader.h"

int64_t g_overlay_image_warm_loaded = 0;
int64_t g_overlay_image_warm_pending = 0;
