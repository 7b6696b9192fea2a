// Timed loads: every load that generated code does not serve inline from RAM
// (and every load of the interpreter) charges its memory wait states to the
// guest clock, keeps the context's load-delay scoreboard and reads through
// the memory bus, so that every road charges the same cycles for a load.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// Load-delay timing: -1 undecided, 0 off, 1 on (on unless PSX_LOAD_DELAY
// starts with "0").
PSX_DATA int32_t g_psx_load_delay;
// I/O wait states by register: -1 undecided, 0 off (every I/O address
// waits as the ROM does), 1 on (on unless PSX_MMIO_WAIT starts with "0").
// Decided at the first I/O load.
PSX_DATA int32_t g_psx_mmio_wait;

// Decides g_psx_load_delay if it is still undecided; returns it.
PSX_API int32_t psx_load_delay_enabled(void);

// Arguments: the context, the guest address, the target register and the
// mask of the general registers the load reads (bit 0 is ignored). The result
// is the raw value, zero-extended; sign extension belongs to the caller.
PSX_API uint32_t psx_cyc_load_word_slow(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask);
PSX_API uint32_t psx_cyc_load_half_slow(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask);
PSX_API uint32_t psx_cyc_load_byte(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask);
PSX_API void psx_cyc_load_word_timing_only(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask);
// The GTE's word load (LWC2): no instruction tick and no retirement.
PSX_API uint32_t psx_cyc_lwc2_read(PsxCpuContext* ctx, uint32_t address);
