// The determinism self-check as the host's audio and frame code see it. It
// is never armed in this program, so it never re-simulates a window.
//
// Valid C and C++.
#pragma once

#include "runtime/core/export.h"

// 1 while the self-check re-simulates (sound is then discarded); 0 here.
PSX_API int psx_selfcheck_resim_active(void);
