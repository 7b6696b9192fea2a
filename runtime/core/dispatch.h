// Dispatcher globals other modules read.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_DATA uint32_t g_debug_current_func_addr;  // guest function the dispatcher entered last
// What the guest thread is doing, for the sampling profiler: 1 interpreting,
// 2 running a loaded overlay shard, 3 compiled code called from the fallback
// chain or the interpreter, 4 GPU command and DMA work; 0 otherwise.
PSX_DATA int g_exec_phase;
PSX_DATA int32_t g_psx_call_bail;             // a nested call lost its return and is unwinding
