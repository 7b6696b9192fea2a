// The synchronous exceptions of the guest CPU as generated code raises them
// (SYSCALL, BREAK, arithmetic overflow, misaligned accesses), and the last
// resort of dispatch for a PC nothing can run.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// SYSCALL. BIOS call sites set pending_pc to the SYSCALL's address first;
// 0 = continue with the next instruction, 1 = return to the dispatcher,
// which continues at pending_pc. Game call sites set nothing and continue
// with the next instruction whatever the result.
PSX_API int psx_syscall(PsxCpuContext* ctx);
// BREAK with its 20-bit code at pc.
PSX_API void psx_break(PsxCpuContext* ctx, uint32_t code, uint32_t pc);
// ADD/ADDI/SUB overflow in BIOS code; pending_pc holds the instruction's address.
PSX_API void psx_arith_overflow(PsxCpuContext* ctx);
// A misaligned load or store in BIOS code.
PSX_API void psx_unaligned_access(PsxCpuContext* ctx, uint32_t address, uint32_t pc);
// A PC that nothing can run: small guest jump stubs are followed (pending_pc
// becomes their target); otherwise the run stops with a crash report, or,
// with PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 or shortly after a savestate load,
// the dispatch ends (pending_pc 0).
PSX_API void psx_unknown_dispatch(PsxCpuContext* ctx, uint32_t address, uint32_t phys);
// The target of the guest jump stub at address, or 0 when the words there
// are no stub (registers the stub's delay slot writes are set).
PSX_API uint32_t psx_follow_jump_stub(PsxCpuContext* ctx, uint32_t address);

// Times the unknown dispatch met the exception sentinel outside a handler.
PSX_DATA uint64_t g_sentinel_reach_traps;

// Writes message and a newline to "psx_crash.txt" (an open failure is
// ignored), then halts the run (psx_fatal_halt).
PSX_API __attribute__((noreturn)) void psx_fatal_with_crash_file(const char* message);
