// Dispatcher state read by diagnostics. Nothing has been dispatched yet, so
// the current function and the execution phase are 0 and no nested call is
// unwinding.
#include "runtime/core/dispatch.h"

PSX_DEFINE uint32_t g_debug_current_func_addr = 0;
PSX_DEFINE int g_exec_phase = 0;
PSX_DEFINE int32_t g_psx_call_bail = 0;
