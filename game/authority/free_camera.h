// The free camera as the savestate requests see it. This program has no
// free camera, so there is nothing to suspend.
#pragma once

#include "runtime/core/export.h"

// Suspends the free camera before a savestate request is carried out.
PSX_API void psx_free_camera_suspend(void);
