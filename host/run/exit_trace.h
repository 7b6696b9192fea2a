// The exit trace: where the guest stood when its run returned to the host
// (final PC, return address and stack pointer), the last function entries
// of the function trace, 40 words of the guest stack and the dispatch
// figures (text-image guard armed, dispatch rounds, compiled entries refused,
// instructions interpreted), as JSON.
#pragma once

#include "runtime/core/cpu_context.h"

// Writes the trace to path ("psx_cps_exit_trace.json" in the working
// directory for a run); nothing when the file cannot be opened.
void host_write_exit_trace(const PsxCpuContext* ctx, const char* path);
