// The VRAM dirty-row map: one bit per VRAM row, set by every write into the
// GPU's VRAM image while tracking is on, read and cleared by savestates'
// VRAM mirror. Emulation thread only.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_DATA int32_t g_psx_vram_dirty_tracking;  // writers test it before marking

PSX_API void gpu_vram_dirty_set_tracking(int on);  // the map becomes all ones (on) or all zeros
PSX_API int gpu_vram_dirty_tracking(void);
PSX_API void gpu_vram_dirty_mark_row_impl(uint32_t row);  // row mod 512, no tracking test
PSX_API void gpu_vram_dirty_mark_rows(uint32_t first, uint32_t count);
PSX_API void gpu_vram_dirty_mark_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
PSX_API void gpu_vram_dirty_mark_all(void);
PSX_API void gpu_vram_dirty_clear(void);
PSX_API int gpu_vram_dirty_any(void);
PSX_API uint32_t gpu_vram_dirty_row_count(void);  // 512 when not tracking or all dirty
PSX_API const uint64_t* gpu_vram_dirty_mask(void);  // eight words, row r at bit r % 64 of word r / 64
// PSX_NET_VRAM_DIRTY_VERIFY set and not beginning with "0"; read once.
PSX_API int gpu_vram_dirty_verify_enabled(void);
