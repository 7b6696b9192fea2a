// The displayed picture read straight from VRAM, for screenshots,
// thumbnails, digests, the host's 24-bit movie presenter and the debug
// server: single pixels of the display area in 15-bit mode (through the
// screen colour table) and in 24-bit mode, whole 24-bit rows, and the
// bookkeeping of how much of a 24-bit picture uploads have covered.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"

PSX_API uint16_t* gpu_get_vram(void);
PSX_API int gpu_display_is_depth24(void);
// Pixel (x, y) of the display area: a 15-bit pixel wraps within its row; a
// 24-bit pixel past the end of the row is black.
PSX_API void gpu_display_pixel_rgb(const GpuDisplayInfo* display, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b);
PSX_API uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* display, int x, int y);  // 0xFFRRGGBB
// One 24-bit display row into count words 0xFFRRGGBB (black past the row).
PSX_API void gpu_depth24_present_row(const GpuDisplayInfo* display, int y, uint32_t* out, int count);
// How many of the n 24-bit pixels from display column x uploads have covered.
PSX_API int gpu_depth24_rgb_limit(int x, int n);
PSX_API void gpu_depth24_upload_span_reset(void);
// Once per VBlank: 1 while a changed 24-bit picture is held back.
PSX_API int gpu_depth24_present_hold_tick(void);
PSX_API void gpu_depth24_on_savestate_loaded(void);
// Rewrites a region of 24-bit pixels (width in 16-bit columns) as 15-bit
// pixels in place.
PSX_API void gpu_depth24_convert_region_to_15bit(int x, int y, int width, int height);
