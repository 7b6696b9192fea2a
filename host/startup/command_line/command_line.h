// The command line. Options match whole arguments exactly (no "=" form, no
// short forms); a value option takes the next argument. A value option that
// is the last argument falls to the positional rule, except --disc-hash,
// which then fails. The first argument that is no option names the BIOS.
#pragma once

#include <string>

#include "host/startup/startup_state.h"

// Reads argv into state. False only for a --disc-hash without a path, with
// the message line (no newline) in error. Warns on standard error about a
// positional argument after the BIOS was chosen.
bool host_read_command_line(int argc, char* const* argv, HostStartupState* state,
                            std::string* error);

// PSX_HEADLESS set, not empty and not beginning with "0": the same as
// --headless.
void host_apply_headless_env(HostStartupState* state);
