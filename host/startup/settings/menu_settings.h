// The in-game menu's preferences in settings.toml: what the menu changed is
// written back, and the keys only the menu sets are applied again at start.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Copies the live value of every marked setting (the menu's bit set) into
// settings.toml, with the bar visibility to keep, and writes the file.
// False when the file could not be written.
PSX_API bool psx_runtime_menu_save_settings(uint32_t changed, bool bar_visible);
// Applies the menu-owned keys found in settings.toml and returns the saved
// bar visibility (true when the key is absent).
PSX_API bool psx_runtime_menu_restore_settings(void);

// The fast data-read policy on or off, then fast_map_load stored in
// settings.toml: 0, -1 when no fast policy is available (nothing changes),
// -2 when the settings could not be loaded or written.
PSX_API int psx_fast_map_load_set(int on);
