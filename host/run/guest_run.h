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
// to go on to the shutdown, else the exit status.
int host_run_guest(HostStartupState* state, const char* program_path);

// The BIOS plan from its six inputs: kernel-call HLE needs the image's
// DeliverEvent anchor, the boot skip needs its shell-entry anchor and the
// game's entry address and is off while the intro is kept. warn_hle and
// warn_skip say that a request could not be served.
struct HostBiosPlan {
  bool hle = false, boot_skip = false;
  bool warn_hle = false, warn_skip = false;
};
HostBiosPlan host_bios_plan(bool hle_requested, bool keep_intro, bool skip_intro, bool has_deliver_event,
                            bool has_shell_entry, bool entry_known);

// config.ini of the program's directory when it is a regular file, else of
// the working directory, else empty.
std::string host_keymap_path(const char* program_path);
