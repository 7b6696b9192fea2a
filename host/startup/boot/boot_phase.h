// The stretch of start-up after the launcher: the disc check, the mod plan
// and the policies its plugins choose, the late command-line overrides, the
// BIOS choice, and the boot itself: boot-scoped state reset, the BIOS
// verified and activated, guest memory initialised with it. Devices are not
// started here.
#pragma once

#include <cstdint>
#include <string>

#include "host/startup/startup_state.h"

// Runs the steps; -1 when guest memory holds the BIOS, else the exit status.
int host_prepare_run(HostStartupState* state, const char* program_path);

// What the mod plugins chose, once they ran: a pad type per player and the
// load acceleration (turbo loads and the audio sink on unless the factor is
// 1), each reported on standard output.
void host_take_mod_policies(HostStartupState* state);

// While an input replay or record runs: no turbo loads, movie skipping or
// frame interpolation; a replay also stops overlay capture unless
// PSX_OVERLAY_CAPTURE_REPLAY is exactly "1".
void host_apply_replay_restrictions();

// The boot itself, for a verified file: the second and later boots in one
// process are rematch boots. -1 on success, else the exit status.
int host_boot_bios(const std::string& bios_file);
// BIOS loads so far in this process.
uint32_t host_boot_count();
