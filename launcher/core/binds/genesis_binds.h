// The Genesis runtime's settings.ini bindings: two players of 12 buttons,
// each with a key code and a pad input, in sections [input.p1] and
// [input.p2]. Loaded on first use; every change rewrites that player's
// section in place and keeps every other line. Players and rows 0-based.
// Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define VUI_GENESIS_ROWS 12

PSX_API void vui_genesis_binds_init(const char* path);
PSX_API int32_t vui_genesis_binds_get_key(const char* path, int player, int row);
// kind 0 none, 1 button (SDL gamepad button index), 2 axis (SDL gamepad
// axis index, direction -1 or +1).
PSX_API void vui_genesis_binds_get_pad(const char* path, int player, int row, int32_t* kind_out, int32_t* index_out,
                                       int32_t* direction_out);
PSX_API void vui_genesis_binds_set_key(const char* path, int player, int row, int32_t key);
PSX_API void vui_genesis_binds_set_pad(const char* path, int player, int row, int32_t kind, int32_t index,
                                       int32_t direction);
PSX_API void vui_genesis_binds_reset(const char* path, int player);

// The store forgotten (tests).
void vui_genesis_binds_unload(void);
