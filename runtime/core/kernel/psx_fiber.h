// Fibers: host stacks of their own on one thread, switched cooperatively
// (getcontext/makecontext/swapcontext). BIOS threads run on them while the
// HLE thread scheduler is off, so that a ChangeThread keeps the host frames
// of the thread it leaves; the host runs the guest on one in native render
// mode. Each stack sits above a guard page, so an overflow faults at once
// (into the crash report) instead of running into other memory.
//
// A thread's current fiber is thread-local; null until the thread is
// converted.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

typedef struct PsxFiber PsxFiber;
typedef void (*PsxFiberEntry)(void* arg);

#define PSX_FIBER_MIN_STACK 8192u

// The calling thread as a fiber, made on first use; null when it cannot be.
PSX_API PsxFiber* psx_fiber_convert_thread(void);
PSX_API PsxFiber* psx_fiber_current(void);
// A fiber that will run entry(arg) on a stack of max(size, 8,192) bytes;
// null on failure. entry must never return (the process aborts if it does).
PSX_API PsxFiber* psx_fiber_create(size_t stack_size, PsxFiberEntry entry, void* arg);
// Switches the calling thread to the fiber; returns when some fiber switches
// back. Aborts for a null fiber or an unconverted thread.
PSX_API void psx_fiber_switch(PsxFiber* to);
PSX_API void psx_fiber_destroy(PsxFiber* fiber);  // null is ignored
// The usable stack bytes (0 for a converted thread).
PSX_API size_t psx_fiber_stack_size(const PsxFiber* fiber);
// The guard page below the stack (null for a converted thread).
PSX_API const void* psx_fiber_guard_page(const PsxFiber* fiber);
