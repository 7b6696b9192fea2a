// The rewind browser as the host's presentation and on-screen display see
// it. No snapshots are kept by this program, so the browser never opens:
// it needs no presents and has no strip to show.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// 1 while the browser is open or sliding; 0 here.
PSX_API int psx_rewind_needs_present(void);
// The browser strip as an ARGB image; 0 (null pixels, zero size) when there
// is none, which is always here. Every output pointer may be null.
PSX_API int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// The strip's slide-in fraction, 0 … 1.
PSX_API double psx_rewind_slide(void);
