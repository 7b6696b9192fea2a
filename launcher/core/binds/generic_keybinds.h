// The generic two-player keyboard table for platforms without a binding
// file of their own: 16 buttons per player, one SDL scancode each (0
// unbound), kept in a commented "keybinds.ini". Changes stay in memory until
// valethui_keybinds_save writes the whole file. The table is also read as a
// 12-bit button mask from a keyboard state array. Player 2 selects player
// 2's row; any other value player 1's. Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define VALETHUI_KEYBIND_BUTTONS 16

// Chooses the file ("keybinds.ini" in the directory of path, which only
// lends its folder; the working directory without one), then reads it, or
// writes it from the table when it cannot be read.
PSX_API void valethui_keybinds_init(const char* path);
// Player 1's 16 scancodes followed by player 2's.
PSX_API const int32_t* valethui_keybinds_get(void);
PSX_API int valethui_keybinds_button_count(void);
// The button's key in the file; "?" outside 0..15.
PSX_API const char* valethui_keybinds_button_name(int index);
PSX_API int32_t valethui_keybinds_get_button(int player, int index);
PSX_API void valethui_keybinds_set_button(int player, int index, int32_t scancode);
PSX_API void valethui_keybinds_reset_player(int player);
PSX_API void valethui_keybinds_save(void);
// The player's mask from bit 11 down: b, y, select, start, up, down, left,
// right, a, x, l, r. keys holds one byte per scancode (non-zero held).
PSX_API uint16_t valethui_keybinds_read_player(const uint8_t* keys, int player);

// The table back to the defaults and the path forgotten (tests).
void valethui_keybinds_forget(void);
// The chosen file ("" before the first init).
const char* valethui_keybinds_path(void);
