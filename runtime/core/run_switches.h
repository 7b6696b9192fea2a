// Switches of the guest run that start-up sets once from game.toml and the
// environment, before the guest starts: the precise-slice runner and the
// default of the HLE thread scheduler.
//
// Valid C and C++.
#pragma once

#include "runtime/core/export.h"

// g_psx_precise_slice becomes 1 exactly when PSX_PRECISE_SLICE begins with "1".
PSX_API void psx_precise_slice_init_from_env(void);
// The scheduler's default, stored as 0 or 1 (game.toml [runtime] hle_scheduler).
PSX_API void psx_hle_scheduler_set_default(int on);
PSX_API int psx_hle_scheduler_default(void);
