// The direct road of the registers a poll loop reads: I_STAT and I_MASK, of
// every width. Such a register changes only at a device event or a register
// write, so below g_psx_io_quiet_until (clock.h) the bus would read it as it
// stands, without bringing any device forward: the road reads it so, with
// the bus's counters, and skips the region decode and the device sync. The
// timed loads (timed_load.cpp) take it after their timing; generated code
// takes it inline, its timing folded in (generated_state.h), and reads the
// other registers a poll loop reads (the serial port, DMA, the root
// counters, the CD-ROM, GPUSTAT) through the I/O routing after its inline
// timing.
// Either way a load costs the cycles, and leaves the scoreboard and the
// counters, that the bus road gives it.
//
// Guest thread only. Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/overlays/data_shards.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/sio/sio.h"

// Is a load of `width` bytes at physical address p a poll register read
// that the road serves? Then 1 and *value as the bus's routing gives it (the
// addressed bits of the register, zero-extended); else 0. I_STAT is refused
// while the serial port counts accesses (its read steps the count). KSEG2,
// the clock test (now below g_psx_io_quiet_until) and the instrumented
// roads are the caller's. A constant p folds.
static inline int psx_io_poll_value(uint32_t p, uint32_t width, uint32_t* value) {
  const uint32_t word = p & ~3u;
  uint32_t reg;
  if (word == 0x1F801070u) {
    if (g_sio_counting_accesses) return 0;
    reg = i_stat;
  } else if (word == 0x1F801074u) {
    reg = i_mask;
  } else {
    return 0;
  }
  const uint32_t shift = width == 1 ? (p & 3u) * 8 : width == 2 ? (p & 2u) * 8 : 0;
  *value = (reg >> shift) & (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1u);
  return 1;
}

// Would the bus reach the I/O routing with no instrumented road between?
static inline int psx_io_poll_plain_bus(void) { return !(g_ls_mode | g_ds_recording | g_ram_read_watch_active); }

// The bus's count of an I/O access.
static inline void psx_io_count_access(void) {
  ++g_mmio_access_count;
  g_shadow_mmio_hits += g_shadow_mmio_watch;
}
