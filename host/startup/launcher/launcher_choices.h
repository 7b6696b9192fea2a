// What start-up does with the player's choices when the launcher returns
// with PLAY: the settings block and the picked image become the run's
// settings, bios.cfg and disc.cfg remember the BIOS and the disc, and
// settings.toml is saved where it was read from (the runtime-state folder
// under --runtime-state).
#pragma once

#include "host/startup/launcher/launcher_record.h"
#include "host/startup/startup_state.h"

void host_apply_launcher_choices(HostLauncherRun* run, HostStartupState* state, const char* program_path);
