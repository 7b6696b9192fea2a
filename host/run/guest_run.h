// The guest run: the hooks that tie the runtime to the host (the VBlank
// callback above all), the CPU record at the reset vector, the BIOS plan
// (kernel-call HLE and the boot skip), the hotkey map, then the scheduler
// until the guest returns, and the exit trace written after it.
#pragma once

#include <cstdint>

#include "host/startup/startup_state.h"
#include "runtime/core/cpu_context.h"

// The CPU record main owns for the run.
PsxCpuContext& host_cpu_record();

// Everything from the hooks to the guest's return and the exit trace: -1
// to go on to the shutdown, else the exit status (a run that ended on a
// loaded state that could not run on has had its shutdown and gives 1).
int host_run_guest(HostStartupState* state, const char* program_path);

// config.ini of the program's directory when it is a regular file, else of
// the working directory, else empty.
std::string host_keymap_path(const char* program_path);
