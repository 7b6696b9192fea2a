// Savestates, rewind and the determinism self-check at the start of the
// guest run, and the front-end callbacks the savestate modules call after
// a save or a load.
#pragma once

#include "host/startup/startup_state.h"
#include "runtime/core/cpu_context.h"

// With the game's entry address known: the disc scope, the slot folder
// beside the memory cards, rewind from the settings and a slot load staged
// by PSX_LOAD_SLOT. Then the self-check (which needs none of them).
void host_configure_savestates(const HostStartupState& state, PsxCpuContext& ctx);
