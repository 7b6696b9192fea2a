// The other platforms' gamepad maps and profiles. The SNES runtime reads a
// 12-entry GamepadMap list per player from config.ini ([GamepadMap]
// Controls and ControlsP2) and keeps per-gamepad profiles in
// [Controller.<GUID>] sections of the same file (Controls, Deadzone, Name,
// NameCustom); the N64 runtime keeps its gamepad profiles in input.ini
// beside input.cfg. Nothing is cached: every read goes to the file and
// every change is written at once. SNES calls need the "snes" platform and
// players 1..2, N64 calls "n64" and players 1..8. Launcher UI thread only.
#pragma once

#include <stddef.h>

#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"
#include "runtime/core/export.h"

#define LAUNCHER_GAMEPAD_MAP_ENTRIES 12
#define LAUNCHER_GAMEPAD_MAP_ENTRY 48

// Player index 0 or 1; the defaults where config.ini holds no list (or a
// shorter one).
PSX_API void launcher_binds_read_gamepad_map(int player_index,
                                             char entries[LAUNCHER_GAMEPAD_MAP_ENTRIES][LAUNCHER_GAMEPAD_MAP_ENTRY]);
PSX_API void launcher_binds_write_gamepad_map(
    int player_index, const char entries[LAUNCHER_GAMEPAD_MAP_ENTRIES][LAUNCHER_GAMEPAD_MAP_ENTRY]);
PSX_API void launcher_binds_reset_gamepad_map(int player_index);
// Stores a captured pad input for a launcher row (0..11): kind 0 clears,
// 1 a button 0..14, 2 a trigger (axis 4 or 5, direction 0 or more).
PSX_API void launcher_binds_set_gamepad_map_entry(LauncherModel* model, int player_index, int row, int kind, int index,
                                                  int direction);
// The display label of an entry name ("Lb" → "L1", "DpadLeft" →
// "D-Pad Left", ...) into 32 bytes.
PSX_API void launcher_binds_pad_button_label(const char* name, char* label_out);
// The SNES pad label of a launcher row from the player's list.
void launcher_binds_snes_pad_label(LauncherModel* model, int player, int row);
// 1 when the GUID's profile section holds key with a non-empty value.
PSX_API int launcher_binds_profile_value(const char* guid, const char* key, char* out, size_t size);

PSX_API int launcher_binds_snes_profile_exists(LauncherModel* model, int player);
PSX_API void launcher_binds_save_snes_gamepad(LauncherModel* model, int player);
PSX_API void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name);
PSX_API void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player);
PSX_API void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);
// Every frame: SNES gamepad players without a GUID take a free pad, and
// the names follow the profiles and the connected pads.
PSX_API void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherPadInfo* pads, int pad_count);

PSX_API void launcher_binds_save_n64_gamepad(LauncherModel* model, int player);
PSX_API void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name);
PSX_API void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player);
