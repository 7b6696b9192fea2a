// The players' input sources and options, and the capture state of the
// launcher model: which button, host shortcut, hotkey or camera control the
// next key or pad input binds. The controller pages start a capture; the
// front-end's event loop delivers the input and ends it. Players are 0..7
// (an index outside is clamped).
#pragma once

#include "launcher/core/launcher_model.h"

// Source 0 none, 1 keyboard, 2 gamepad (clamped). A gamepad keeps its id,
// name (null: "Gamepad") and GUID; the other sources drop them. The pad
// mode follows the source where the player picks it.
PSX_API void launcher_model_set_source(LauncherModel* model, int player, int source, int gamepad_id,
                                       const char* name, const char* guid);
// The player plays on a gamepad the profile store can name: source 2 with a
// GUID. Any other player binds keys.
PSX_API bool launcher_model_gamepad_player(const LauncherModel* model, int player);
// The next source in none, keyboard, gamepad order; returns it.
PSX_API int launcher_model_cycle_player_src(LauncherModel* model, int player);
// Player 1's pad mode (index 0 or below) or player 2's (every other index).
PSX_API void launcher_model_set_pad_mode(LauncherModel* model, int player, int mode);
// The buttons a player's pad mode shows: 12 without a profile.
PSX_API int launcher_model_active_button_count(const LauncherModel* model, int player);
PSX_API void launcher_model_set_deadzone(LauncherModel* model, int player, int value);
PSX_API void launcher_model_deadzone_delta(LauncherModel* model, int player, int delta);
// Player 1 on the keyboard with the mouse on or off.
PSX_API void launcher_model_set_mouse_source(LauncherModel* model, int on);
PSX_API void launcher_model_set_mouse_sensitivity(LauncherModel* model, float value);
PSX_API int launcher_model_toggle_mouse_invert_x(LauncherModel* model);
PSX_API int launcher_model_toggle_mouse_invert_y(LauncherModel* model);
// The pad button of mouse button 0..2 (negative: none).
PSX_API void launcher_model_set_mouse_bind(LauncherModel* model, int button, int pad_button);
PSX_API void launcher_model_set_gyro_sensitivity(LauncherModel* model, float value);
// Turning skip-launcher off happens at once (1); turning it on asks first (0).
PSX_API int launcher_model_request_skip_toggle(LauncherModel* model);
PSX_API void launcher_model_skip_confirm(LauncherModel* model);
PSX_API void launcher_model_skip_cancel(LauncherModel* model);

// The PlayStation rows in map-all order.
extern const int kLauncherMapAllRows[24];

// Starts capturing a key for button of the selected player; ignored outside
// the profile's buttons (at most 24, 12 without a profile).
PSX_API void launcher_model_begin_capture(LauncherModel* model, int button);
// The same for the alternate key (slot 1) or the primary one.
PSX_API void launcher_model_begin_capture_slot(LauncherModel* model, int button, int slot);
// The same for a pad input; out of range it turns a running capture into a
// pad capture.
PSX_API void launcher_model_begin_pad_capture(LauncherModel* model, int button);
// Captures every PlayStation row in turn ("psx" only).
PSX_API void launcher_model_begin_map_all(LauncherModel* model);
// The next map-all row, or the end after the last.
PSX_API void launcher_model_map_all_advance(LauncherModel* model);
// Captures a key (or a pad input) for a host shortcut.
PSX_API void launcher_model_begin_assist_capture(LauncherModel* model, int shortcut, int pad);
// Stores a captured key (or pad code) into the running capture's binding.
PSX_API void launcher_model_set_captured_key(LauncherModel* model, int key);
PSX_API void launcher_model_set_captured_pad(LauncherModel* model, int pad);
PSX_API void launcher_model_cancel_capture(LauncherModel* model);
// A player's bindings, or the host shortcuts, from the host's defaults.
PSX_API void launcher_model_reset_player_bindings(LauncherModel* model, int player);
PSX_API void launcher_model_reset_assist_bindings(LauncherModel* model);
// Starts capturing the key of hotkey index (0..15).
PSX_API void launcher_model_begin_hk_capture(LauncherModel* model, int index);
PSX_API void launcher_model_cancel_hk_capture(LauncherModel* model);
// Starts capturing the key of camera control index (0..11).
PSX_API void launcher_model_begin_camera_capture(LauncherModel* model, int index);
PSX_API void launcher_model_cancel_camera_capture(LauncherModel* model);
