// The inline helpers that every generated guest file carries: the per-
// instruction tick with its load-delay scoreboard, the cycle batch (add,
// commit, flush, leave), the fast RAM loads, the merging loads LWL/LWR and the
// merging stores SWL/SWR. Each including file gets its own static copies so
// the compiler can inline them and fold constant masks and register numbers.
// The runtime's slow load paths use the same helpers, so an instruction costs
// the same cycles whichever road executes it.
//
// Invariants:
// - Outside generated functions (g_psx_cyc_bb_defer == 0) a batch holds at
//   most 64 cycles and ends exactly on psx_next_service_cycle, so devices are
//   serviced at the same cycle whether or not instructions are batched.
// - Inside generated functions the batch grows until the block exit flushes.
// - Replay or conservative stepping sends every cycle through
//   psx_advance_cycles_slow; during device service cycles go straight to the
//   clock.
// - Guest thread only; no locks.
//
// Valid C and C++.
#pragma once

#include <stdint.h>
#include <string.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/overlays/data_shards.h"
#include "runtime/core/export.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/timed_load.h"

// Globals of the cycle batch.
PSX_DATA uint32_t g_psx_cyc_batch;        // cycles executed, not yet on the clock
PSX_DATA uint32_t g_psx_cyc_batch_limit;  // size at which the batch commits; 0 after a commit
PSX_DATA uint32_t* g_psx_cyc_local_acc;   // saved and restored by generated code; stays null
PSX_DATA int32_t g_psx_cyc_bb_defer;      // generated-function nesting depth

#define PSX_CYC_BATCH_MAX 64u

// The general paths below are shared out of line within each file, so the
// common case inlined at every instruction stays a few instructions long.
#if defined(__GNUC__) && !defined(__TINYC__)
#define PSX_CYC_GENERAL static __attribute__((noinline, cold, unused))
#else
#define PSX_CYC_GENERAL static
#endif

static inline int psx_cyc_slow_mode(void) {
  return (g_ls_replay_active | g_event_step_conservative) != 0;
}

// The common case inside a generated function: the batch only grows. True
// when adding n cycles is exactly batch += n.
// The clock as psx_get_cycle_count reads it (committed plus batched), for
// hot paths that should not pay a call for it.
static inline uint64_t psx_cycle_count_now(void) { return psx_cycle_count + g_psx_cyc_batch; }

static inline int psx_cyc_batch_open(uint32_t n) {
  return g_psx_cyc_bb_defer > 0 && !(g_ls_replay_active | g_event_step_conservative | psx_in_device_service) &&
         g_psx_cyc_batch <= 0xFFFFFFFFu - n;
}

// Clock += n, servicing when the deadline is reached. One compare: while a
// service runs the deadline is out of reach (clock.h).
static inline void psx_cyc_clock_add(uint64_t n) {
  psx_cycle_count += n;
  if (PSX_UNLIKELY(psx_cycle_count >= psx_next_service_cycle)) psx_devices_service_to_now();
}

// The limit of a batch that starts now: it ends on the next service cycle.
static inline uint32_t psx_cyc_batch_start_limit(void) {
  uint64_t count = psx_cycle_count, next = psx_next_service_cycle;
  if (count >= next) return 1;
  return next - count < PSX_CYC_BATCH_MAX ? (uint32_t)(next - count) : PSX_CYC_BATCH_MAX;
}

// Commits the batch plus n cycles to the clock now.
static inline void psx_cyc_commit(uint32_t n) {
  uint32_t b = g_psx_cyc_batch;
  if (b) {
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    if ((uint64_t)b + n > 0xFFFFFFFFu) {
      psx_cycle_count += b;
      if (psx_in_device_service) {
        if (psx_cyc_slow_mode()) psx_advance_cycles_slow(n);
        else psx_cycle_count += n;
        return;
      }
      if (psx_cycle_count >= psx_next_service_cycle) {
        psx_devices_service_to_now();  // then n alone below
      } else {
        if (psx_cyc_slow_mode()) psx_advance_cycles_slow(n);
        else psx_cyc_clock_add(n);
        return;
      }
    } else {
      n += b;
    }
  }
  if (n == 0) return;
  if (psx_cyc_slow_mode()) psx_advance_cycles_slow(n);
  else if (psx_in_device_service) psx_cycle_count += n;
  else psx_cyc_clock_add(n);
}

// Every case of psx_cyc_add.
PSX_CYC_GENERAL void psx_cyc_add_general(uint32_t n) {
  if (psx_cyc_slow_mode()) {
    uint32_t b = g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    if ((uint64_t)b + n > 0xFFFFFFFFu) {
      psx_cyc_clock_add(b);
      if (psx_cyc_slow_mode()) psx_advance_cycles_slow(n);
      else psx_cyc_add_general(n);
      return;
    }
    psx_advance_cycles_slow(b + n);
    return;
  }
  if (psx_in_device_service) {
    psx_cycle_count += n;
    return;
  }
  uint32_t b = g_psx_cyc_batch;
  uint64_t s = (uint64_t)b + n;
  if (s <= 0xFFFFFFFFu) {
    if (g_psx_cyc_bb_defer > 0) {
      g_psx_cyc_batch = (uint32_t)s;
      return;
    }
    if (b == 0) {
      uint32_t limit = psx_cyc_batch_start_limit();
      g_psx_cyc_batch_limit = limit;
      if (s < limit) g_psx_cyc_batch = (uint32_t)s;
      else psx_cyc_clock_add(s);
      return;
    }
    if (s < g_psx_cyc_batch_limit) {
      g_psx_cyc_batch = (uint32_t)s;
      return;
    }
  }
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  if (s > 0xFFFFFFFFu) {
    psx_cyc_clock_add(b);
    psx_cyc_clock_add(n);
  } else {
    psx_cyc_clock_add(s);
  }
}

// Accounts n more cycles (load latencies).
static inline void psx_cyc_add(uint32_t n) {
  if (PSX_LIKELY(psx_cyc_batch_open(n))) g_psx_cyc_batch += n;
  else psx_cyc_add_general(n);
}

// Commits everything pending; every block exit calls it before the
// interrupt check.
static inline void psx_cyc_flush(void) {
  uint32_t b = g_psx_cyc_batch;
  if (!b) return;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  if (psx_cyc_slow_mode()) psx_advance_cycles_slow(b);
  else psx_cyc_clock_add(b);
}

// The function epilogue: one nesting level less, and the outermost flushes.
static inline void psx_cyc_leave(void) {
  int32_t d = g_psx_cyc_bb_defer;
  if (d > 0) g_psx_cyc_bb_defer = --d;
  if (d == 0) psx_cyc_flush();
}

// Every case of counting one cycle.
PSX_CYC_GENERAL void psx_cyc_count_one_general(void) {
  if (psx_cyc_slow_mode()) {
    psx_cyc_commit(1);
    return;
  }
  if (psx_in_device_service) {
    psx_cycle_count += 1;
    return;
  }
  uint32_t b = g_psx_cyc_batch;
  if (b == 0xFFFFFFFFu) {
    psx_cyc_commit(1);
    return;
  }
  if (g_psx_cyc_bb_defer > 0) {
    g_psx_cyc_batch = b + 1;
    return;
  }
  if (b == 0) g_psx_cyc_batch_limit = psx_cyc_batch_start_limit();
  if (b + 1 < g_psx_cyc_batch_limit) g_psx_cyc_batch = b + 1;
  else psx_cyc_commit(1);
}

// The cycle part of an instruction tick: counts one cycle.
static inline void psx_cyc_count_one(void) {
  if (PSX_LIKELY(psx_cyc_batch_open(1))) g_psx_cyc_batch += 1;
  else psx_cyc_count_one_general();
}

// Zeroes the overlap credit of every register named in mask except r0.
static inline void psx_ld_clear_named(PsxCpuContext* ctx, uint32_t mask) {
  mask &= ~1u;
#if defined(__GNUC__) && !defined(__TINYC__)
  while (mask) {
    ctx->ld_count[__builtin_ctz(mask)] = 0;
    mask &= mask - 1;
  }
#else
  for (uint32_t n = 1; n < 32; ++n)
    if (mask & (1u << n)) ctx->ld_count[n] = 0;
#endif
}

// The instruction tick in its three steps (psx_cyc_tick): the cycle, unless
// it overlaps an outstanding load; the registers named lose their credit
// (psx_ld_clear_named); the pending load retires.
static inline void psx_cyc_tick_cycle(PsxCpuContext* ctx) {
  uint8_t c = ctx->ld_cursor;
  if (ctx->ld_count[c]) ctx->ld_count[c]--;  // overlaps an outstanding load
  else psx_cyc_count_one();
}

static inline void psx_cyc_tick_retire(PsxCpuContext* ctx) {
  // The commit of the cycle step may have run device code, so the cursor is
  // read again. With nothing pending (the common case) only ld_last changes:
  // the credit would go to entry 32, which the cursor never selects, and the
  // cursor keeps its value.
  uint8_t t = ctx->ld_pending;
  ctx->ld_last = t;
  if (PSX_LIKELY(t == PSX_LD_NONE)) return;
  ctx->ld_count[t] = (uint8_t)ctx->ld_delay;
  ctx->ld_pending = PSX_LD_NONE;
  ctx->ld_cursor = (uint8_t)((t & 31) | ctx->ld_cursor);
}

// One guest instruction, before its effect. mask: bit n for each general
// register the instruction names.
static inline void psx_cyc_tick(PsxCpuContext* ctx, uint32_t mask) {
  psx_cyc_tick_cycle(ctx);
  if (mask > 1) psx_ld_clear_named(ctx, mask);
  psx_cyc_tick_retire(ctx);
}

// Retires the load issued by the previous instruction when a new load
// issues: a load to the same target supersedes it. cursor is the cursor as
// read for the load's own tick.
static inline void psx_ld_retire_for_load(PsxCpuContext* ctx, uint32_t rt, uint8_t cursor) {
  uint8_t p = ctx->ld_pending, q;
  if (p == rt) {
    ctx->ld_count[0] = (uint8_t)ctx->ld_delay;
    ctx->ld_last = 0;
    q = 0;
  } else {
    ctx->ld_count[p] = (uint8_t)ctx->ld_delay;
    ctx->ld_last = p;
    q = p;
  }
  ctx->ld_pending = PSX_LD_NONE;
  ctx->ld_count[(q & 31) | cursor] = 0;
  ctx->ld_cursor = 0;
}

// Timing of a fast RAM load (load-delay timing on): its own tick, the mask,
// the retirement and the latency; then the load is pending on rt.
static inline void psx_cyc_fast_load_timing(PsxCpuContext* ctx, uint32_t rt, uint32_t mask) {
  // While the batch is open the tick and the latency are one addition;
  // otherwise they are two, in their places.
  int open = psx_cyc_batch_open(8);
  uint8_t c = ctx->ld_cursor;
  uint32_t own = 0;  // the load's own tick, unless it overlaps
  if (ctx->ld_count[c]) ctx->ld_count[c]--;
  else if (open) own = 1;
  else psx_cyc_add(1);
  if (mask) {
    if (mask & 1) ctx->ld_count[0] = 0;
    psx_ld_clear_named(ctx, mask);
  } else {
    ctx->ld_count[PSX_LD_NONE] = 0;
  }
  uint8_t p = ctx->ld_pending;
  psx_ld_retire_for_load(ctx, rt, ctx->ld_cursor);
  ctx->ld_delay = 5;
  uint32_t latency = p == PSX_LD_NONE ? 7 : 5;
  if (open) g_psx_cyc_batch += own + latency;
  else psx_cyc_add(latency);
  ctx->ld_pending = (uint8_t)rt;
}

static inline int psx_cyc_fast_load_timed(void) {
  if (PSX_UNLIKELY(g_psx_load_delay < 0)) psx_load_delay_enabled();
  return g_psx_load_delay != 0;
}

// LW: main RAM inline, everything else (and any load while the shadow, a
// data-shard capture or the read watch records) through the timed slow
// path.
static inline uint32_t psx_cyc_load_word_fast(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask) {
  if (PSX_UNLIKELY((g_ls_mode | g_ds_recording | g_ram_read_watch_active) || (address & 0x1F800000u)))
    return psx_cyc_load_word_slow(ctx, address, rt, mask);
  if (psx_cyc_fast_load_timed()) psx_cyc_fast_load_timing(ctx, rt, mask);
  uint32_t v;
  memcpy(&v, g_psx_ram + (address & g_psx_ram_mask & 0x1FFFFFFCu), 4);
  return v;
}

// LH/LHU: the halfword zero-extended (the caller sign-extends for LH).
static inline uint32_t psx_cyc_load_half_fast(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask) {
  if (PSX_UNLIKELY((g_ls_mode | g_ds_recording | g_ram_read_watch_active) || (address & 0x1F800000u)))
    return psx_cyc_load_half_slow(ctx, address, rt, mask);
  if (psx_cyc_fast_load_timed()) psx_cyc_fast_load_timing(ctx, rt, mask);
  uint32_t off = address & g_psx_ram_mask & 0x1FFFFFFEu;
  return (uint32_t)g_psx_ram[off] | ((uint32_t)g_psx_ram[off + 1] << 8);
}

// The aligned word under an LWL/LWR, with the word load's timing.
static inline uint32_t psx_cyc_load_merge_word(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask) {
  if (PSX_UNLIKELY((g_ls_mode | g_ds_recording | g_ram_read_watch_active) || (address & 0x1F800000u)))
    return psx_cyc_load_word_slow(ctx, address & ~3u, rt, mask);
  if (psx_cyc_fast_load_timed()) psx_cyc_fast_load_timing(ctx, rt, mask);
  uint32_t w;
  memcpy(&w, g_psx_ram + (address & g_psx_ram_mask & 0x1FFFFFFCu), 4);
  return w;
}

static inline uint32_t psx_cyc_load_lwl(PsxCpuContext* ctx, uint32_t address, uint32_t old, uint32_t rt, uint32_t mask) {
  uint32_t w = psx_cyc_load_merge_word(ctx, address, rt, mask);
  switch (address & 3) {
    case 0: return (w << 24) | (old & 0x00FFFFFFu);
    case 1: return (w << 16) | (old & 0x0000FFFFu);
    case 2: return (w << 8) | (old & 0x000000FFu);
    default: return w;
  }
}

static inline uint32_t psx_cyc_load_lwr(PsxCpuContext* ctx, uint32_t address, uint32_t old, uint32_t rt, uint32_t mask) {
  uint32_t w = psx_cyc_load_merge_word(ctx, address, rt, mask);
  switch (address & 3) {
    case 0: return w;
    case 1: return (w >> 8) | (old & 0xFF000000u);
    case 2: return (w >> 16) | (old & 0xFFFF0000u);
    default: return (w >> 24) | (old & 0xFFFFFF00u);
  }
}

// SWL/SWR: read the aligned word through the context, merge, write it back.
// No cycles here: the store's tick was done by the caller.
static inline void psx_swl_store(PsxCpuContext* ctx, uint32_t address, uint32_t value) {
  uint32_t a = address & ~3u, m = ctx->load32(a), v;
  switch (address & 3) {
    case 0: v = (value >> 24) | (m & 0xFFFFFF00u); break;
    case 1: v = (value >> 16) | (m & 0xFFFF0000u); break;
    case 2: v = (value >> 8) | (m & 0xFF000000u); break;
    default: v = value; break;
  }
  ctx->store32(a, v);
}

static inline void psx_swr_store(PsxCpuContext* ctx, uint32_t address, uint32_t value) {
  uint32_t a = address & ~3u, m = ctx->load32(a), v;
  switch (address & 3) {
    case 0: v = value; break;
    case 1: v = (value << 8) | (m & 0x000000FFu); break;
    case 2: v = (value << 16) | (m & 0x0000FFFFu); break;
    default: v = (value << 24) | (m & 0x00FFFFFFu); break;
  }
  ctx->store32(a, v);
}
