// The runtime-state directory named by --runtime-state: where a run keeps
// its settings and memory cards apart from the program's directory.
#pragma once

#include <filesystem>
#include <string>

#include "host/startup/startup_state.h"

// The --runtime-state directory made absolute against the program's
// directory; empty when the option was not given.
std::filesystem::path host_runtime_state_dir(const HostStartupState& state,
                                             const std::filesystem::path& program_dir);
// Creates the runtime-state directory with its missing parents; false with
// the message line (no newline) in error.
bool host_create_runtime_state_dir(const HostStartupState& state,
                                   const std::filesystem::path& program_dir, std::string* error);
