// Whether the display driver's vsync may pace the frames: a panel that
// refreshes at the guest's rate, vsync asked for and working, and nothing
// else (interpolation, netplay, native render mode) owning the cadence.
// Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// 1 when driver vsync owns the present cadence, else 0.
PSX_API int32_t psx_present_vsync_owns_cadence(void);
