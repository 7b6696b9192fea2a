// Whether the launcher runs before the game, and running it. The launcher
// shares the process and SDL with the game: SDL's video and gamepad
// subsystems are brought up for it and kept for the game window.
#pragma once

#include "host/startup/launcher/launcher_record.h"
#include "host/startup/startup_state.h"

// --launcher wins; else PSX_NO_LAUNCHER (set, any value), --no-launcher,
// --headless or PSX_HEADLESS, then settings.toml's skip_launcher skip it.
bool host_launcher_should_run(const HostStartupState& state, bool settings_skip_launcher);

// What the launcher phase leaves for the run.
enum HostLauncherOutcome {
  HOST_LAUNCHER_SKIPPED,  // not run: SDL could not be brought up for it
  HOST_LAUNCHER_CLOSED,   // the player closed the launcher: end the run
  HOST_LAUNCHER_PLAY,     // the player chose play: run holds the choices
  HOST_LAUNCHER_CONTINUE, // window failed or relaunch: go on with earlier choices
};

// Brings up SDL, fills run and runs the launcher window; *sdl_up tells
// whether SDL is initialised afterwards.
HostLauncherOutcome host_run_launcher(const HostStartupState& state, const char* program_path, HostLauncherRun* run,
                                      bool* sdl_up);
