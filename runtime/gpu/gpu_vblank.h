// The GPU's VBlank: once per guest frame the interrupt scheduler calls
// gpu_vblank_tick, which advances the per-frame state, reports the displayed
// frame to the VRAM event hook, runs the per-VBlank hooks, raises the VBlank
// interrupt and hands control to the host frame, at once or, under netplay,
// later through gpu_vblank_flush_present.
//
// Emulation thread only (the guest's stack or fiber).
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef void (*GpuVblankCallback)(void);

PSX_API void gpu_vblank_tick(void);
PSX_API void gpu_set_vblank_callback(GpuVblankCallback fn);  // null removes it
// Pending count to 1 when it is 0 or less; returns the previous count.
PSX_API int32_t gpu_vblank_arm_deferred_present(void);
PSX_API int gpu_vblank_present_pending(void);
PSX_API void gpu_vblank_flush_present(void);
PSX_API void gpu_vblank_clear_deferred_present(void);
PSX_API void gpu_vblank_release_present_flush_guard(void);
// Stops the source-boundary hook until one is installed again (or gpu_init).
PSX_API void gpu_vblank_fail_closed_present(void);
PSX_API int gpu_last_frame_vertical_split_screen(void);
PSX_API void gpu_vertical_split_debug(int* split, int* left_frames, int* right_frames);
// After a savestate or rewind restore: the whole VRAM to the VRAM event hook.
PSX_API void gpu_note_vram_restore(void);
