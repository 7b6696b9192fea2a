// BIOS threads on fibers while the HLE thread scheduler is off
// (bios_threads.cpp): ChangeThread switches host stacks instead of
// unwinding, so each thread's host frames survive until it runs again.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// ChangeThread (r5 the new TCB) from the SYSCALL path: 0 when the calling
// thread continues after the call (pending_pc 0, now or when it is resumed),
// 1 with pending_pc set; kernel_return decides when the TCBs do not allow
// the switch.
PSX_API int psx_bios_thread_fiber_change(PsxCpuContext* ctx, int (*kernel_return)(PsxCpuContext*));
// PSX_FIBER_STACK_KB: unset or empty 1,024, at least 256.
PSX_API long psx_fiber_stack_kb_parse(const char* value);
// Frees the fibers of BIOS threads (a new boot).
PSX_API void psx_bios_thread_fibers_reset(void);
