// Dispatch of guest PCs: psx_dispatch and psx_dispatch_call forward to the
// active BIOS image's dispatcher loop (bios_dispatch_loop.h), which runs one
// generated function after another, following the context's pending_pc.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/kernel/bios_hle.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// Dispatcher globals (guest thread only).
PSX_DATA int32_t g_psx_dispatch_depth;       // nesting of dispatcher loops
PSX_DATA int32_t g_psx_call_bail;            // a nested call lost its return and is unwinding
PSX_DATA uint64_t g_psx_bail_first;
PSX_DATA uint64_t g_psx_bail_flattened;
PSX_DATA uint64_t g_psx_bail_resolved;
PSX_DATA uint64_t g_dispatch_static_hits;    // BIOS table hits
PSX_DATA uint32_t g_debug_current_func_addr; // key of the function called last
// What the guest thread is doing, for the sampling profiler: 1 interpreting,
// 2 running a loaded overlay shard, 3 compiled code called from the fallback
// chain or the interpreter, 4 GPU command and DMA work; 0 otherwise.
PSX_DATA int g_exec_phase;

// Runs the guest from pc until the dispatcher loop ends (pending_pc 0).
// Does nothing before a backend is active.
PSX_API void psx_dispatch(PsxCpuContext* ctx, uint32_t pc);
// Runs a guest routine from pc until it returns to return_address.
PSX_API void psx_dispatch_call(PsxCpuContext* ctx, uint32_t pc, uint32_t return_address);

// The A0/B0/C0 call vectors: when the four words at phys are the standard
// LUI t0 / ADDIU t0,t0 / JR t0 / NOP stub, executes them in place (fetch,
// four instruction ticks, t0 and pending_pc set) and returns 1; else 0.
PSX_API int psx_dispatch_vector_stub(PsxCpuContext* ctx, uint32_t pc, uint32_t phys);
