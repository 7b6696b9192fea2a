// The PlayStation players' gamepad sources: every gamepad player gets a
// connected gamepad (or a remembered one) while the launcher runs, its
// display name, and before the game starts its profile entry in input.ini
// beside keybinds.ini, where the game's input code finds it. Every call
// does nothing outside the "psx" platform. Launcher UI thread only.
#pragma once

#include <stddef.h>

#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"
#include "runtime/core/export.h"

// Every frame after the gamepads are polled: the visible gamepad players
// without a GUID take a free pad (or a free stored profile), and every
// gamepad player's instance and name follow what is connected.
PSX_API void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherPadInfo* pads, int pad_count);
// On PLAY or a relaunch: every gamepad player gets a pad and its profile
// entry (name, custom flag, dead zone) is written.
PSX_API void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherPadInfo* pads, int pad_count);
// For every gamepad player with a GUID and a weak name (empty or
// "Gamepad"): the stored name, else "Controller" with the GUID's end.
PSX_API void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
// The stored name and dead zone of player index 0..7 (clamped).
PSX_API void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player_index);
// Players 1..8 from here on.
PSX_API void launcher_binds_save_psx_gamepad(LauncherModel* model, int player);
PSX_API void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name);
// Deletes the player's profile; every player on that GUID goes to the
// keyboard.
PSX_API void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player);
PSX_API void launcher_binds_save_psx_keyboard(LauncherModel* model, int player);
// The profiles of input.ini for the pages.
PSX_API int launcher_binds_psx_known_count(void);
PSX_API int launcher_binds_psx_known_at(int index, char* guid_out, int guid_size, char* name_out, int name_size);
PSX_API int launcher_binds_psx_name_is_custom(const char* guid);
// A gamepad name worth nothing: empty or "Gamepad".
bool launcher_binds_pad_name_is_weak(const char* name);
// "Controller", "Controller <guid>" up to 7 characters, else "Controller …"
// and the GUID's last 8 characters.
void launcher_binds_pad_fallback_name(const char* guid, char* out, size_t size);
// The input.ini path beside the key-binding file (a scratch buffer shared
// by the callers).
const char* launcher_binds_psx_input_ini(void);
