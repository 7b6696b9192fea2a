// Keyboard bindings: five player rows that bind the 24 pad buttons to a
// primary and an optional alternate key, the "keybinds.ini" file that holds
// them, and the reads that turn key states into a pad word, stick bytes and
// a d-pad test. Players are numbered 1..5, button slots 0..23.
//
// Key codes: 0 unbound, 1..511 an SDL scancode, 513..517 mouse buttons 1..5.
// Mouse codes are read from the live mouse, never from a key-state array.
// Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define PSX_KEYBIND_PLAYERS 5
#define PSX_KEYBIND_BUTTONS 24
#define PSX_KEYBIND_MOUSE_FIRST 513
#define PSX_KEYBIND_MOUSE_LAST 517

// Sets the file path from arg (a directory with or without a trailing
// separator, a file whose directory is meant, or empty for the working
// directory), then reads the file, or writes it from the tables when it
// cannot be opened.
PSX_API void psx_keybinds_init(const char* arg);
// Writes the tables to the file ("keybinds.ini" when no path was set).
PSX_API void psx_keybinds_save(void);
// The primary table, rows by player (row 0 is player 1).
PSX_API const int32_t (*psx_keybinds_get(void))[PSX_KEYBIND_BUTTONS];

// keys: 512 key states indexed by scancode (non-zero held).
// Active-low word of the player's held rows (low 16 bits are the pad word);
// 0xFFFFFFFF for a bad player or no keys.
PSX_API uint32_t psx_keybinds_pad_word(const uint8_t* keys, int player);
// Sets the stick bytes {lx, ly, rx, ry} of held stick-direction rows to
// 0x00 or 0xFF; the others are left as they are.
PSX_API void psx_keybinds_sticks(const uint8_t* keys, int player, uint8_t* lx, uint8_t* ly, uint8_t* rx,
                                 uint8_t* ry);
PSX_API int psx_keybinds_dpad_active(const uint8_t* keys, int player);

PSX_API int psx_keybinds_button_count(void);
PSX_API const char* psx_keybinds_button_name(int slot);
PSX_API const char* psx_keybinds_button_label(int slot);
PSX_API int32_t psx_keybinds_get_button(int player, int slot);
// Binding a code removes it from the player's other rows first, so a key
// is bound to one row and one role per player.
PSX_API void psx_keybinds_set_button(int player, int slot, int32_t code);
PSX_API int32_t psx_keybinds_get_button_alt(int player, int slot);
PSX_API void psx_keybinds_set_button_alt(int player, int slot, int32_t code);
PSX_API void psx_keybinds_reset_player(int player);

// The file path as set by the last init (empty before).
const char* psx_keybinds_path(void);
// Tables back to the defaults and the path forgotten (tests, reloads).
void psx_keybinds_reset_all(void);
