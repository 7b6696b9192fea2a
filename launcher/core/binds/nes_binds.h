// The NES runtime's keybinds.ini: two players of 8 buttons, the light-gun
// flags of [zapper] and the 12 keys of [camera]. Loaded on first use; a
// missing file is written whole with its gamepad sections, after which
// every change writes single entries through launcher_ini_kv_write, so the
// rest of the file stays as it is. Players and rows 0-based; out of range
// setters do nothing and getters give 0. Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define VUI_NES_ROWS 8
#define VUI_NES_CAMERA_KEYS 12

PSX_API void vui_nes_binds_init(const char* path);
PSX_API int32_t vui_nes_binds_get(const char* path, int player, int row);
PSX_API void vui_nes_binds_set(const char* path, int player, int row, int32_t key);
PSX_API void vui_nes_binds_reset(const char* path, int player);
PSX_API void vui_nes_zapper_get(const char* path, int* mouse_out, int* crosshair_out);
PSX_API void vui_nes_zapper_set(const char* path, int mouse, int crosshair);
PSX_API int32_t vui_nes_camera_bind_get(const char* path, int row);
PSX_API void vui_nes_camera_bind_set(const char* path, int row, int32_t key);
PSX_API void vui_nes_camera_bind_reset(const char* path);

// The store forgotten (tests).
void vui_nes_binds_unload(void);
