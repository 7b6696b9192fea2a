// Dispatcher state read by diagnostics. Nothing has been dispatched yet, so
// the current function and the execution phase are 0.
#include "runtime/core/dispatch.h"

PSX_DEFINE uint32_t g_debug_current_func_addr = 0;
PSX_DEFINE int g_exec_phase = 0;
