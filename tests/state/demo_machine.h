// The demo's machine for the savestate tests and tools: the test ROM, the
// demo's disc in the drive, pad 1 connected with nothing held, the memory
// cards in a folder of the caller's, RAM provenance at its start-up
// revision and the native checkpoint disabled.
#pragma once

#include <string>

#include "runtime/core/cpu_context.h"

namespace state_test {

// False with a message when the ROM or the disc cannot be set up.
bool boot_demo_machine(PsxCpuContext& ctx, const char* cards, std::string& error);

}  // namespace state_test
