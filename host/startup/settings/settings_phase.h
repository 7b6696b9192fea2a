// The settings phase of start-up: settings.toml over what game.toml left,
// the environment over both, the run's directories (runtime state, settings
// file, writable state), game-option persistence and the mod runtime.
// settings.toml is forgiving: a broken file is moved aside with a notice and
// the run goes on with defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/user_settings.h"
#include "host/startup/startup_state.h"

// Runs the phase. False with the message line (no newline) in error for the
// failures that end start-up: a bad PSX_NATIVE_INTERPOLATION_FPS and a
// --memcard-dir that cannot be created.
bool host_apply_user_settings(HostStartupState* state, const char* program_path, std::string* error);

// The settings file of the run, for every later load and save (empty until
// the phase ran).
const std::filesystem::path& host_settings_path();
// Points later loads and saves at another file (tests, a launcher restart).
void host_set_settings_path(const std::filesystem::path& path);

// Steps of the phase, for the launcher phase and tests.
//
// settings.toml's keys over the start-up values, in the phase's order.
void host_apply_settings_keys(const CorvaneV4::UserSettings& settings, HostStartupState* state);
// The adjustments after the keys: the player count, the pad-mode lock, the
// legacy switches mods own, the aspect choices and their clamps.
void host_settle_settings(HostStartupState* state);
// The environment overrides; false with the message line for a bad
// PSX_NATIVE_INTERPOLATION_FPS.
bool host_apply_environment_overrides(std::string* error);

// A pad hotkey code as start-up accepts it: 0, 1..26, 100..111 or above
// 1000; anything else gives fallback.
int32_t host_pad_hotkey_code(int32_t code, int32_t fallback);

// The display aspect choices the launcher offers: 4:3, 3:2 (stretched), then
// 16:9 and 21:9 when the game offers them.
void host_build_aspect_choices(const HostGameValues& game, HostSessionValues* session);
// 3:2 becomes 4:3 stretched to 3:2; any other aspect clears the stretch.
void host_apply_display_stretch_rule();
