// Switches of the guest run that start-up sets once from game.toml and the
// environment, before the guest starts: the precise-slice runner. (The HLE
// thread scheduler's default belongs to the scheduler, scheduler.h.)
//
// Valid C and C++.
#pragma once

#include "runtime/core/export.h"

// g_psx_precise_slice becomes 1 exactly when PSX_PRECISE_SLICE begins with "1".
PSX_API void psx_precise_slice_init_from_env(void);
