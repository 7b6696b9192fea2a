// Two picture filters of the CPU road, run on the finished picture just
// before it is handed to the SDL 2D renderer.
//
// - 60 fps smoothing: scenes that draw a new picture every second VBlank
//   show each picture twice; the first new picture after a repeated one is
//   replaced by the average of the old and the new, so a a b b c c is shown
//   as a a ½(a+b) b ½(b+c) c. A scene change is never blended. The guest's
//   timing is untouched.
// - The frame blend of PSX_FRAME_BLEND=1: every picture averaged with the
//   previous one.
//
// Pixels are 32-bit words, blue in bits 0-7, green 8-15, red 16-23, opaque
// alpha above. Main thread only.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Filters the picture in place. With enable not 1, no picture or the
// smoothing request (g_host_present_flag) off, the held picture is
// forgotten and nothing changes.
PSX_API void apply_60fps_smoothing(uint32_t* pixels, uint32_t width, uint32_t height, uint8_t enable);
// Forgets the held picture (a blank display, a savestate load).
PSX_API void host_smoothing_forget(void);

// The frame blend: applies when PSX_FRAME_BLEND is 1 and eligible is set
// (the software road's standard 1x fill of a 15-bit display with the
// smoothing request off); pictures above 327,680 pixels are left alone.
PSX_API void host_frame_blend(uint32_t* pixels, uint32_t width, uint32_t height, int eligible);
