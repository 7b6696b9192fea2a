// Function trace: the per-dispatch hook of the BIOS dispatcher loops and the
// game-start detection other modules wait for.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// Every PC a BIOS dispatcher loop takes up.
PSX_API void fntrace_record(PsxCpuContext* ctx, uint32_t pc);
// The game's entry address (physical after masking); the game counts as not
// started until a dispatch reaches it.
PSX_API void fntrace_set_game_range(uint32_t entry, uint32_t size);
// 1 once the game's own code has been dispatched.
PSX_API int fntrace_is_game_started(void);
