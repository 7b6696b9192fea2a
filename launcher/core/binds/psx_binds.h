// The launcher's PlayStation keyboard bindings: for 5 players and the 24
// pad rows, a primary and an alternate key, loaded from keybinds.ini on
// first use and written whole after every change. The running game's
// keyboard module reads and rewrites the same file, so the text written
// here is a shared format. Players 0..4, rows 0..23; slot 1 is the
// alternate key, any other slot the primary. Out-of-range players or rows
// make setters do nothing (no load, no write) and getters return 0.
// Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define VUI_PSX_BIND_PLAYERS 5
#define VUI_PSX_BIND_ROWS 24

// The row's key in the file ("up", ..., "rs_right"); "?" out of range.
const char* vui_psx_binds_row_name(int row);

// Loads the file (defaults first; a missing file is created, a file without
// any PlayStation-only key is replaced by the defaults) and marks the
// tables loaded.
PSX_API void vui_psx_binds_init(const char* path);
PSX_API int32_t vui_psx_binds_get(const char* path, int player, int row);
PSX_API int32_t vui_psx_binds_get_slot(const char* path, int player, int row, int slot);
PSX_API void vui_psx_binds_set(const char* path, int player, int row, int32_t key);
// Sets one slot; a non-zero key first leaves the player's other rows and
// slots. Writes the file.
PSX_API void vui_psx_binds_set_slot(const char* path, int player, int row, int slot, int32_t key);
PSX_API void vui_psx_binds_save(const char* path);
// The player's primaries back to the defaults, alternates unbound; writes.
PSX_API void vui_psx_binds_reset(const char* path, int player);

// The tables forgotten (tests).
void vui_psx_binds_unload(void);
