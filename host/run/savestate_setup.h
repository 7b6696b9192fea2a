// Savestates, rewind and the determinism self-check at the start of the
// guest run, and the front-end callbacks the savestate modules call after
// a save or a load.
#pragma once

#include "host/startup/startup_state.h"
#include "runtime/core/cpu_context.h"

// With the game's entry address known: the disc set settled for the run
// (the disc number, the savestate scope and disc.cfg beside the program),
// the slot folder beside the memory cards, rewind from the settings and a
// slot load staged by PSX_LOAD_SLOT.
void host_configure_savestates(const HostStartupState& state, const char* program_path);
// Hands the CPU record to the modules that read or restore it: netplay,
// the interrupt and memory shortcuts, the debug server and the self-check
// (which needs no savestate configuration).
void host_bind_cpu_record(const HostStartupState& state, PsxCpuContext& ctx);
