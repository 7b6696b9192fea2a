// Dispatcher state read by diagnostics. Nothing has been dispatched yet, so
// the current function is 0.
#include "runtime/core/dispatch.h"

PSX_DEFINE uint32_t g_debug_current_func_addr = 0;
