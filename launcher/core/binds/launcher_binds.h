// The launcher's bind store: the layer between the controller, hotkey and
// camera pages and the binding files. The platform code of the model's
// profile ("psx", "n64", "nes", "genesis", "gb", "gbc", "snes", "gba" or any
// other) chooses the family of files that holds a player's bindings; every
// edit is written at once, and the store keeps ready-made labels (at most
// 31 characters, "(unbound)" when empty) in the model for the pages to
// draw. The hotkeys of every platform live in config.ini [KeyMap].
//
// Players 1..8, rows from 0; a call whose player, row or platform does not
// apply does nothing. Launcher UI thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "launcher/core/launcher_model.h"
#include "runtime/core/export.h"

// The host's config file (null or empty: "config.ini") and key-binding
// file (null or empty: the platform's default), set by launcher_binds_load;
// the strings are the host's.
extern const char* g_launcher_config_path;
extern const char* g_launcher_keybinds_path;

PSX_API void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path);
PSX_API void launcher_binds_refresh(LauncherModel* model);
PSX_API void launcher_binds_refresh_player(LauncherModel* model, int player);
// key: an SDL scancode, 0 unbound, 513..517 mouse buttons 1..5.
PSX_API void launcher_binds_set_button(LauncherModel* model, int player, int row, int32_t key);
// PlayStation only: slot 1 the alternate key, any other the primary.
PSX_API void launcher_binds_set_button_slot(LauncherModel* model, int player, int row, int slot, int32_t key);
// kind 0 none, 1 button (SDL gamepad button), 2 axis (SDL gamepad axis,
// direction -1 or +1).
PSX_API void launcher_binds_set_pad_button(LauncherModel* model, int player, int row, int kind, int index,
                                           int direction);
// N64 only: one raw input.cfg entry.
PSX_API void launcher_binds_set_field(LauncherModel* model, int player, int row, int slot, int kind, int value);
PSX_API void launcher_binds_reset_player(LauncherModel* model, int player);
// key: an SDL key code (0 clears); modifiers: the SDL key-modifier bits
// held when it was captured.
PSX_API void launcher_binds_set_hotkey(LauncherModel* model, int row, int32_t key, uint32_t modifiers);
PSX_API void launcher_binds_set_zapper(int mouse, int crosshair);
PSX_API void launcher_binds_set_camera(LauncherModel* model, int row, int32_t key);
PSX_API void launcher_binds_reset_camera(LauncherModel* model);
PSX_API void launcher_binds_refresh_camera(LauncherModel* model);

// The label of a gamepad input: kind 1 a button's SDL name, 2 an axis's
// name with '-' or '+'; "(unbound)" otherwise.
PSX_API void launcher_binds_pad_input_label(int kind, int index, int direction, char* buf, size_t size);
// The hotkey's key in config.ini ("Fullscreen", ...); "?" outside 0..15.
const char* launcher_binds_hotkey_name(int row);
