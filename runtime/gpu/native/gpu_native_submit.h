// Native GP0 submission: while the game's native render stream is on, GP0
// words go here instead of the GP0 parser.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"

// 1 accepted (or the packet performed), 0 refused.
PSX_API int gpu_native_submit_gp0_word(uint32_t word, const GpuGp0Source* source);
// Reports a failed native-stream operation and stops the run.
PSX_API __attribute__((noreturn)) void gpu_native_stream_fail(const char* operation, uint64_t command, int status);
