// The synchronous exceptions of the guest CPU as generated code raises them,
// and the last resort of dispatch.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// SYSCALL. BIOS call sites set pending_pc to the SYSCALL's address first;
// 0 = continue with the next instruction, 1 = return to the dispatcher,
// which continues at pending_pc.
PSX_API int psx_syscall(PsxCpuContext* ctx);
// BREAK with its 20-bit code at pc.
PSX_API void psx_break(PsxCpuContext* ctx, uint32_t code, uint32_t pc);
// ADD/ADDI/SUB overflow in BIOS code; pending_pc holds the instruction's address.
PSX_API void psx_arith_overflow(PsxCpuContext* ctx);
// A misaligned load or store in BIOS code.
PSX_API void psx_unaligned_access(PsxCpuContext* ctx, uint32_t address, uint32_t pc);
// A PC that nothing can run; on return pending_pc is the next PC or 0.
PSX_API void psx_unknown_dispatch(PsxCpuContext* ctx, uint32_t address, uint32_t phys);

// Writes message to "psx_crash.txt" and standard error and ends the process
// with status 1.
PSX_API void psx_fatal_with_crash_file(const char* message) __attribute__((noreturn));
