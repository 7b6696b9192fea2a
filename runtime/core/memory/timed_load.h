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

// Wait states of the I/O window's regions, first match first: physical
// range (inclusive), then the 32-, 16- and 8-bit and LWC2 waits. The rest of
// the window waits 2, 2, 2 and 1, as does every I/O address while the wait
// states are off.
#define PSX_IO_WAIT_ROWS(ROW)                                 \
  ROW(0x1F801C00u, 0x1F801FFFu, 38, 18, 18, 37) /* SPU */    \
  ROW(0x1F801800u, 0x1F80180Fu, 26, 14, 8, 25)  /* CD-ROM */ \
  ROW(0x1F801810u, 0x1F801817u, 3, 3, 3, 2)     /* GPU */    \
  ROW(0x1F801820u, 0x1F801827u, 3, 3, 3, 2)     /* MDEC */   \
  ROW(0x1F801000u, 0x1F801023u, 3, 3, 3, 2)     /* memory control */ \
  ROW(0x1F801040u, 0x1F80105Fu, 3, 3, 3, 2)     /* serial ports */   \
  ROW(0x1F801070u, 0x1F801077u, 3, 3, 3, 2)     /* interrupt registers */ \
  ROW(0x1F801080u, 0x1F80113Fu, 3, 3, 3, 2)     /* DMA, root counters */

// The wait states of a load of width bytes (4, 2, 1) from physical I/O
// address p, with the I/O wait states on. A constant p folds.
static inline uint32_t psx_io_wait_states(uint32_t p, uint32_t width) {
#define PSX_IO_WAIT_OF(lo, hi, w, h, b, c) \
  if (p >= lo && p <= hi) return width == 4 ? w : width == 2 ? h : b;
  PSX_IO_WAIT_ROWS(PSX_IO_WAIT_OF)
#undef PSX_IO_WAIT_OF
  return 2;
}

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
