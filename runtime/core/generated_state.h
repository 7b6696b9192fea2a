// The state a generated function keeps in locals while it runs: its pending
// cycles, the mode flags its ticks, loads and hooks test, and the load-delay
// scoreboard's cursor, pending load, last load and delay. The cycle helpers
// of guest_inline.h work on globals and on the CPU record, and every byte
// store to the scoreboard forces the compiler to read them again; a
// generated function reads them once, keeps them in registers, and hands
// them back around every out-of-line call (sync before, refresh after). The
// per-register credits stay in the record: a tick reads one of them.
// Each operation here does exactly what the helper of guest_inline.h it
// stands for does: an instruction costs the same cycles whichever road runs
// it.
//
// Invariants:
// - acc holds cycles that belong in g_psx_cyc_batch; it is 0 outside the
//   span between a refresh and the next sync, and always 0 while slow.
// - slow is 0 inside a generated function (nesting above 0), without replay
//   or conservative stepping and outside device service: a tick only grows
//   the batch. The flags change only inside runtime calls.
// - cur, pend, last and delay stand for ld_cursor, ld_pending, ld_last and
//   ld_delay of the record between a refresh and the next sync; the record
//   holds the truth outside that span. Every out-of-line call is preceded by
//   a sync and followed by a refresh, also when the function leaves after it.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>
#include <string.h>

#include "runtime/core/time/countdown_skip.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/io_poll.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/devices/gte/gte.h"

// Generated functions are large; their helpers are inlined whatever the
// compiler's size limits say, so that constant masks and registers fold.
// Their rare paths stay out of line, so that each instruction's code is
// short; those take and return the state by value, so that it never escapes
// and stays in registers.
#if defined(__GNUC__) && !defined(__TINYC__)
#define PSX_GEN_INLINE inline __attribute__((always_inline))
#define PSX_GEN_COLD inline __attribute__((noinline, cold))
#else
#define PSX_GEN_INLINE inline
#define PSX_GEN_COLD inline
#endif

typedef struct PsxGenState {
  PsxCpuContext* ctx;
  uint32_t acc;        // cycles not yet added to g_psx_cyc_batch
  uint32_t slow;       // 0: ticks and load latencies only grow the batch
  int32_t taps;        // provenance taps on
  int32_t slice;       // precise slices on
  int32_t direct;      // RAM loads may be served inline
  int32_t load_delay;  // load-delay timing on
  int32_t bus_stores;  // the record's store pointers are the bus's own (set once)
  // Stores below this address may go straight to RAM where the bus would
  // only store: the start of kseg2 while plain stores are allowed, else 0.
  uint32_t store_limit;
  uint8_t* ram;
  uint32_t ram_mask;
  uint32_t cur, pend, last, delay;  // the scoreboard's words
} PsxGenState;

// Re-reads whether stores may go straight to RAM: no provenance tap wants
// them, no instrumented road (shadow, capture, flush hook) is on and the
// cache is not isolated. Called by the refresh and after every write to SR,
// the only other way the answer changes while generated code runs.
static PSX_GEN_INLINE void psx_gen_sr_written(PsxGenState* s) {
  const int plain =
      s->bus_stores && !s->taps && s->direct && !g_overlay_flush_pending_cycles && !psx_store_cache_isolated();
  s->store_limit = plain ? 0xC0000000u : 0u;
}

// Re-reads the flags and the scoreboard, after a runtime call.
static PSX_GEN_INLINE void psx_gen_refresh(PsxGenState* s) {
  const PsxCpuContext* ctx = s->ctx;
  s->acc = 0;
  s->slow = (g_ls_replay_active | g_event_step_conservative | psx_in_device_service) || g_psx_cyc_bb_defer <= 0;
  s->taps = g_gte_native_provenance_active;
  s->slice = g_psx_precise_slice;
  s->direct = !(g_ls_mode | g_ds_recording | g_ram_read_watch_active);
  if (PSX_UNLIKELY(g_psx_load_delay < 0)) psx_load_delay_enabled();
  s->load_delay = g_psx_load_delay;
  psx_gen_sr_written(s);
  s->ram = g_psx_ram;
  s->ram_mask = g_psx_ram_mask;
  s->cur = ctx->ld_cursor;
  s->pend = ctx->ld_pending;
  s->last = ctx->ld_last;
  s->delay = ctx->ld_delay;
}

// The record's store pointers are set when it is made and never change
// while guest code runs.
static PSX_GEN_INLINE void psx_gen_begin(PsxGenState* s, PsxCpuContext* ctx) {
  s->ctx = ctx;
  // One test for the three pointers, without a branch per pointer.
  s->bus_stores = (((uintptr_t)ctx->store32 ^ (uintptr_t)psx_write_word) | ((uintptr_t)ctx->store16 ^ (uintptr_t)psx_write_half) |
                   ((uintptr_t)ctx->store8 ^ (uintptr_t)psx_write_byte)) == 0;
  psx_gen_refresh(s);
}

// The state after a runtime call made from a rare path (nothing pending).
static PSX_GEN_INLINE PsxGenState psx_gen_fresh(PsxGenState s) {
  psx_gen_refresh(&s);
  return s;
}

static PSX_GEN_COLD void psx_gen_sync_overflow(uint32_t n) {
  while (n--) psx_cyc_count_one();  // the batch's overflow rule, one cycle at a time
}

// Adds n pending cycles to the batch.
static PSX_GEN_INLINE void psx_gen_sync_cycles(uint32_t n) {
  if (!n) return;
  if (PSX_LIKELY((uint64_t)g_psx_cyc_batch + n <= 0xFFFFFFFEu)) g_psx_cyc_batch += n;
  else psx_gen_sync_overflow(n);
}

static PSX_GEN_INLINE void psx_gen_sync_scoreboard(const PsxGenState* s) {
  PsxCpuContext* ctx = s->ctx;
  ctx->ld_cursor = (uint8_t)s->cur;
  ctx->ld_pending = (uint8_t)s->pend;
  ctx->ld_last = (uint8_t)s->last;
  ctx->ld_delay = s->delay;
}

// Hands the pending cycles to the batch and the scoreboard to the record,
// before a runtime call or an exit.
static PSX_GEN_INLINE void psx_gen_sync(PsxGenState* s) {
  psx_gen_sync_scoreboard(s);
  psx_gen_sync_cycles(s->acc);
  s->acc = 0;
}

// Outside the fast mode every cycle takes the exact rules of guest_inline.h
// (and acc is 0).
static PSX_GEN_COLD PsxGenState psx_gen_add_slow(PsxGenState s, uint32_t n) {
  psx_gen_sync_scoreboard(&s);
  psx_cyc_add(n);
  return psx_gen_fresh(s);
}

static PSX_GEN_COLD PsxGenState psx_gen_count_slow(PsxGenState s) {
  psx_gen_sync_scoreboard(&s);
  psx_cyc_count_one();
  return psx_gen_fresh(s);
}

// psx_cyc_add (n) as a generated function sees it.
static PSX_GEN_INLINE void psx_gen_add(PsxGenState* s, uint32_t n) {
  if (PSX_LIKELY(!s->slow)) s->acc += n;
  else *s = psx_gen_add_slow(*s, n);
}

// psx_cyc_tick. pend: what the translator knows of the load the previous
// instruction may have left pending. PSX_GEN_MAY_PEND: maybe one (a load,
// MFC0, a GTE read, or an unknown predecessor at a block start); otherwise
// ld_pending is "none" and retiring it only names no register as the last
// load, which PSX_GEN_LAST_KNOWN says the previous tick already did.
#define PSX_GEN_NONE_PENDING 0
#define PSX_GEN_MAY_PEND 1
#define PSX_GEN_LAST_KNOWN 2

// The tick in its three steps, as psx_cyc_tick makes them: the cycle, the
// named registers' credits (the caller's), the pending load retired.
static PSX_GEN_INLINE void psx_gen_tick_cycle(PsxCpuContext* ctx, PsxGenState* s) {
  // The common case, one test: no overlap credit at the cursor and the
  // batch only grows.
  const uint8_t k = ctx->ld_count[s->cur];
  if (PSX_LIKELY((k | s->slow) == 0)) s->acc++;
  else if (k) ctx->ld_count[s->cur] = (uint8_t)(k - 1);  // overlaps an outstanding load
  else *s = psx_gen_count_slow(*s);
}

static PSX_GEN_INLINE void psx_gen_tick_retire(PsxCpuContext* ctx, PsxGenState* s, int pend) {
  if (pend == PSX_GEN_LAST_KNOWN) return;
  if (pend == PSX_GEN_NONE_PENDING) {
    s->last = PSX_LD_NONE;
    return;
  }
  const uint32_t t = s->pend;
  s->last = t;
  if (PSX_LIKELY(t == PSX_LD_NONE)) return;
  ctx->ld_count[t] = (uint8_t)s->delay;
  s->pend = PSX_LD_NONE;
  s->cur = (t & 31) | s->cur;
}

static PSX_GEN_INLINE void psx_gen_tick(PsxCpuContext* ctx, PsxGenState* s, uint32_t mask, int pend) {
  psx_gen_tick_cycle(ctx, s);
  if (mask > 1) psx_ld_clear_named(ctx, mask);
  psx_gen_tick_retire(ctx, s, pend);
}

// psx_cyc_fast_load_timing.
static PSX_GEN_INLINE void psx_gen_load_timing(PsxCpuContext* ctx, PsxGenState* s, uint32_t rt, uint32_t mask) {
  // The load's own tick and its latency are one addition while the batch
  // only grows; otherwise two, in their places.
  const uint8_t k = ctx->ld_count[s->cur];
  uint32_t own = 0;
  if (k) ctx->ld_count[s->cur] = (uint8_t)(k - 1);
  else if (PSX_LIKELY(!s->slow)) own = 1;
  else *s = psx_gen_add_slow(*s, 1);
  if (mask) {
#if defined(__GNUC__) && !defined(__TINYC__)
    // One register (a load's base; r0 included) without the loop over the
    // mask, for callers whose mask is not a constant.
    if (!(mask & (mask - 1))) ctx->ld_count[__builtin_ctz(mask)] = 0;
    else
#endif
    {
      if (mask & 1) ctx->ld_count[0] = 0;
      psx_ld_clear_named(ctx, mask);
    }
  } else {
    ctx->ld_count[PSX_LD_NONE] = 0;
  }
  // The previous instruction's load retires; one to the same target is
  // superseded.
  const uint32_t p = s->pend;
  uint32_t q;
  if (p == rt) {
    ctx->ld_count[0] = (uint8_t)s->delay;
    s->last = 0;
    q = 0;
  } else {
    ctx->ld_count[p] = (uint8_t)s->delay;
    s->last = p;
    q = p;
  }
  ctx->ld_count[(q & 31) | s->cur] = 0;
  s->cur = 0;
  s->delay = 5;
  const uint32_t latency = p == PSX_LD_NONE ? 7 : 5;
  if (PSX_LIKELY(!s->slow)) {
    s->acc += own + latency;
  } else {
    s->pend = PSX_LD_NONE;
    *s = psx_gen_add_slow(*s, latency);
  }
  s->pend = rt;
}

static PSX_GEN_INLINE int psx_gen_slow_load(const PsxGenState* s, uint32_t address) {
  return !s->direct || (address & 0x1F800000u);
}

// A load served by the timed slow path, and the state after it.
typedef struct PsxGenLoad {
  PsxGenState st;
  uint32_t value;
} PsxGenLoad;

static PSX_GEN_COLD PsxGenLoad psx_gen_load_slow(PsxGenState s, uint32_t address, uint32_t rt, uint32_t mask,
                                                 uint32_t width) {
  psx_gen_sync(&s);
  PsxGenLoad r;
  if (width == 4) r.value = psx_cyc_load_word_slow(s.ctx, address, rt, mask);
  else if (width == 2) r.value = psx_cyc_load_half_slow(s.ctx, address, rt, mask);
  else r.value = psx_cyc_load_byte(s.ctx, address, rt, mask);
  r.st = psx_gen_fresh(s);
  return r;
}

// psx_cyc_load_word_fast (and the aligned word under LWL/LWR: word_address
// is the slow path's address).
static PSX_GEN_INLINE uint32_t psx_gen_load_word(PsxCpuContext* ctx, PsxGenState* s, uint32_t address,
                                                 uint32_t word_address, uint32_t rt, uint32_t mask) {
  if (PSX_UNLIKELY(psx_gen_slow_load(s, address))) {
    PsxGenLoad r = psx_gen_load_slow(*s, word_address, rt, mask, 4);
    *s = r.st;
    return r.value;
  }
  if (s->load_delay) psx_gen_load_timing(ctx, s, rt, mask);
  uint32_t v;
  memcpy(&v, s->ram + (address & s->ram_mask & 0x1FFFFFFCu), 4);
  return v;
}

// psx_cyc_load_half_fast: the halfword zero-extended.
static PSX_GEN_INLINE uint32_t psx_gen_load_half(PsxCpuContext* ctx, PsxGenState* s, uint32_t address, uint32_t rt,
                                                 uint32_t mask) {
  if (PSX_UNLIKELY(psx_gen_slow_load(s, address))) {
    PsxGenLoad r = psx_gen_load_slow(*s, address, rt, mask, 2);
    *s = r.st;
    return r.value;
  }
  if (s->load_delay) psx_gen_load_timing(ctx, s, rt, mask);
  uint32_t off = address & s->ram_mask & 0x1FFFFFFEu;
  return (uint32_t)s->ram[off] | ((uint32_t)s->ram[off + 1] << 8);
}

// Does the state keep an I/O load's timing from being made in place (see
// psx_gen_io_timing)? Nonzero when it does.
static PSX_GEN_INLINE uint32_t psx_gen_io_timing_blocked(const PsxGenState* s) {
  return s->slow | (uint32_t)!s->direct | (uint32_t)(s->load_delay != 1) | (uint32_t)(g_psx_mmio_wait != 1);
}

// Does a load at address read the I/O register at physical address reg
// through KUSEG, KSEG0 or KSEG1?
static PSX_GEN_INLINE int psx_gen_io_at(uint32_t address, uint32_t reg) {
  return (address & 0x1FFFFFFFu) == reg && address <= 0xBFFFFFFFu;
}

// The timing of a timed I/O load (timed_load.cpp: the load's own tick, the
// named registers' credits, the retirement, `wait` wait states) made on the
// state, while the batch only grows, the I/O wait states are on (the first
// I/O load decides them) and the bus reaches the I/O routing with no
// instrumented road between, and committed with the pending cycles in one
// addition that stays below g_psx_io_quiet_until: no device event comes
// before the read. 1 when made; else 0 with nothing changed.
static PSX_GEN_INLINE int psx_gen_io_timing(PsxCpuContext* ctx, PsxGenState* s, uint32_t rt, uint32_t mask,
                                            uint32_t wait) {
  if (psx_gen_io_timing_blocked(s)) return 0;
  const uint32_t cur = s->cur, k = ctx->ld_count[cur], p = s->pend;
  const uint32_t last = p == rt ? 0 : p;  // a load to the same target supersedes the pending one
  const uint32_t n = (last == PSX_LD_NONE ? 2u : 0u) + wait + (k == 0);
  const uint64_t pending = (uint64_t)g_psx_cyc_batch + s->acc;
  const uint64_t now = psx_cycle_count + pending + n;
  if (PSX_UNLIKELY(pending > 0xFFFFFFF0u || now >= g_psx_io_quiet_until)) return 0;
  if (k) ctx->ld_count[cur] = (uint8_t)(k - 1);  // overlaps an outstanding load
  if (mask > 1) psx_ld_clear_named(ctx, mask);
  ctx->ld_count[last] = (uint8_t)s->delay;
  ctx->ld_count[(last & 31) | cur] = 0;
  s->cur = 0;
  s->last = last;
  s->delay = wait;
  s->pend = rt;
  if (pending) g_psx_cyc_batch = 0, g_psx_cyc_batch_limit = 0;  // as the commit leaves them
  s->acc = 0;
  psx_cycle_count = now;
  return 1;
}

// A load of width bytes (4 LW, 2 LH/LHU, 1 LB/LBU) that the translator
// expects to read the I/O register at physical address reg (its offset
// names it under the I/O window's base): at that register, its timing made
// in place and then the register, I_STAT and I_MASK as they stand (the
// direct road of io_poll.h), any other through the I/O routing without the
// bus's decode (psx_io_read); anywhere else, or when the timing cannot be
// made in place, the load's own road.
static PSX_GEN_INLINE uint32_t psx_gen_load_io(PsxCpuContext* ctx, PsxGenState* s, uint32_t address, uint32_t reg,
                                               uint32_t rt, uint32_t mask, uint32_t width) {
  uint32_t v;
  if (PSX_LIKELY(psx_gen_io_at(address, reg)) &&
      psx_gen_io_timing(ctx, s, rt, mask, psx_io_wait_states(reg, width))) {
    if (psx_io_poll_value(reg, width, &v)) {
      psx_io_count_access();
      return v;
    }
    psx_gen_sync_scoreboard(s);  // nothing is pending after the timing
    v = psx_io_read(reg, width);  // the address is reg in KSEG0/1 and no instrumented road is on
    psx_gen_refresh(s);
    return v;
  }
  if (width == 4) return psx_gen_load_word(ctx, s, address, address, rt, mask);
  if (width == 2) return psx_gen_load_half(ctx, s, address, rt, mask);
  PsxGenLoad r = psx_gen_load_slow(*s, address, rt, mask, 1);  // byte loads are always out of line
  *s = r.st;
  return r.value;
}

static PSX_GEN_INLINE uint32_t psx_gen_load_lwl(PsxCpuContext* ctx, PsxGenState* s, uint32_t address, uint32_t old,
                                                uint32_t rt, uint32_t mask) {
  uint32_t w = psx_gen_load_word(ctx, s, address, address & ~3u, rt, mask);
  switch (address & 3) {
    case 0: return (w << 24) | (old & 0x00FFFFFFu);
    case 1: return (w << 16) | (old & 0x0000FFFFu);
    case 2: return (w << 8) | (old & 0x000000FFu);
    default: return w;
  }
}

static PSX_GEN_INLINE uint32_t psx_gen_load_lwr(PsxCpuContext* ctx, PsxGenState* s, uint32_t address, uint32_t old,
                                                uint32_t rt, uint32_t mask) {
  uint32_t w = psx_gen_load_word(ctx, s, address, address & ~3u, rt, mask);
  switch (address & 3) {
    case 0: return w;
    case 1: return (w >> 8) | (old & 0xFF000000u);
    case 2: return (w >> 16) | (old & 0xFFFF0000u);
    default: return (w >> 24) | (old & 0xFFFFFF00u);
  }
}

// The instruction-cache fetch with its hit test inline; a miss charges
// through the clock, so the pending cycles go first.
static PSX_GEN_COLD PsxGenState psx_gen_fetch_miss(PsxGenState s, uint32_t pc) {
  psx_gen_sync(&s);
  psx_icache_fetch_miss(s.ctx, pc);
  return psx_gen_fresh(s);
}

// Code in the uncached segments (the ROM, KSEG1; pc is a constant, so the
// test folds) never hits: while the batch only grows and no service falls
// due, its fetch is made in place as psx_icache_fetch makes it, the overlap
// under the cursor ended and the pending cycles and the fetch's 4
// committed to the clock.
static PSX_GEN_INLINE void psx_gen_fetch(PsxCpuContext* ctx, PsxGenState* s, uint32_t pc) {
  if (pc > 0x9FFFFFFFu) {
    const uint64_t pending = (uint64_t)g_psx_cyc_batch + s->acc + 4;
    const uint64_t now = psx_cycle_count + pending;
    if (PSX_LIKELY(!s->slow && g_psx_icache_active > 0 && pending <= 0xFFFFFFFFu && now < psx_next_service_cycle)) {
      ctx->ld_count[s->cur] = 0;
      s->cur = 0;
      if (pending != 4) g_psx_cyc_batch = 0, g_psx_cyc_batch_limit = 0;  // as the commit leaves them
      s->acc = 0;
      psx_cycle_count = now;
      return;
    }
    *s = psx_gen_fetch_miss(*s, pc);
    return;
  }
  if (PSX_UNLIKELY(g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1)] != pc)) *s = psx_gen_fetch_miss(*s, pc);
}

// The exit to target: the batch flushed and the interrupt check made, as
// psx_cyc_flush and psx_check_interrupts_at do. Non-zero when an interrupt
// was delivered (pending_pc names where to go). The common exit (the batch
// only grows, no device service due, a quiet check) adds the pending cycles
// to the clock and counts a quiet check inline, and the state stays in
// registers. (The batch limit is left as it is: it is read only when a new
// batch starts, which sets it.)
typedef struct PsxGenExit {
  PsxGenState st;
  int delivered;
} PsxGenExit;

// flushed: the inline part has already put the pending cycles (acc, and
// the batch, now empty) on the clock.
static PSX_GEN_COLD PsxGenExit psx_gen_exit_slow(PsxGenState s, uint32_t target, int flushed, uint64_t added) {
  PsxGenExit r;
  if (flushed) {
    psx_gen_sync_scoreboard(&s);
    if (added && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
  } else {
    psx_gen_sync(&s);
    psx_cyc_flush();
  }
  r.delivered = psx_check_interrupts_at(s.ctx, target);
  r.st = psx_gen_fresh(s);
  return r;
}

static PSX_GEN_INLINE int psx_gen_exit(PsxCpuContext* ctx, PsxGenState* s, uint32_t target) {
  int flushed = 0;
  const uint64_t pending = (uint64_t)g_psx_cyc_batch + s->acc;
  if (PSX_LIKELY(!s->slow && pending <= 0xFFFFFFFEu)) {
    const uint64_t now = psx_cycle_count + pending;
    psx_cycle_count = now;
    g_psx_cyc_batch = 0;
    s->acc = 0;
    if (PSX_LIKELY(now < psx_next_service_cycle && psx_irq_take_quiet(ctx, now))) return 0;
    flushed = 1;
  }
  PsxGenExit r = psx_gen_exit_slow(*s, target, flushed, pending);
  *s = r.st;
  return r.delivered;
}

// The back edge of a countdown loop (countdown_skip.h) at head, counting
// in register reg: the exit, then, when it left the batch only growing with
// no load outstanding, no tap and no slice and every word of the loop
// cached (so that each further pass is the three ticks alone), the passes
// that would run alike made at once. They change only the clock, the
// quiet-check count and the register, none of which the state holds. With
// tail, when the pass left is the loop's last (its branch falls through:
// no exit, no check), that pass is made as well: its three ticks on the
// state, the register 0. 1: an interrupt was delivered; 2: the loop ended
// (continue after it); 0: continue at head.
static PSX_GEN_INLINE int psx_gen_exit_countdown(PsxCpuContext* ctx, PsxGenState* s, uint32_t head, uint32_t reg,
                                                 int tail) {
  if (psx_gen_exit(ctx, s, head)) return 1;
  if (((s->slow | (uint32_t)s->taps | (uint32_t)s->slice) != 0) | (s->pend != PSX_LD_NONE) |
      (ctx->ld_count[s->cur] != 0) || !psx_countdown_cached(head))
    return 0;
  (void)psx_countdown_make_passes(ctx, reg);
  if (!tail || ctx->gpr[reg] != 1) return 0;
  ctx->gpr[reg] = 0;
  ctx->ld_count[reg] = 0;  // the pass's ADDIU and BNE name the register
  s->acc += PSX_COUNTDOWN_PASS_CYCLES;
  s->last = PSX_LD_NONE;  // its ticks retire no load
  return 2;
}

// The back edge of a poll loop (countdown_skip.h): n words from head, spin
// register spin, its one load reading I/O register reg (I_STAT or I_MASK)
// at offset off from register base. The exit, then, when it was quiet and
// left nothing batched, no load outstanding, no tap and no slice, and the
// load reads the register through the direct road (its timing in place, the
// value as it stands: no device moves), the passes that would run alike
// made at once; with the skip off, nothing noted. 1: an interrupt was
// delivered; 0: continue at head.
static PSX_GEN_INLINE int psx_gen_exit_poll(PsxCpuContext* ctx, PsxGenState* s, uint32_t head, uint32_t n,
                                            uint32_t spin, uint32_t base, uint32_t off, uint32_t reg) {
  if (psx_gen_exit(ctx, s, head)) return 1;
  const uint32_t address = ctx->gpr[base] + off;
  const uint32_t blocked = psx_gen_io_timing_blocked(s);
  const int at = psx_gen_io_at(address, reg);
  if (((s->slow | (uint32_t)s->taps | (uint32_t)s->slice | g_psx_cyc_batch) != 0) | !g_psx_poll_skip_enabled |
      (s->pend != PSX_LD_NONE) | (blocked != 0) | (g_sio_counting_accesses != 0) | !at)
    return 0;
  const uint32_t board[4] = {s->cur, s->pend, s->last, s->delay};
  (void)psx_poll_skip(ctx, head, n, spin, board);
  return 0;
}

// A store of width bytes from guest PC pc made in place where the bus would
// only count and store it (psx_ram_store_word_if_plain's rule): 1 when done,
// else 0 and the caller takes the full road. Generated code never runs
// inside a DMA transfer (no device runs guest code), so that refusal needs
// no test here; cache isolation is folded into store_limit.
static PSX_GEN_INLINE int psx_gen_store(PsxGenState* s, uint32_t pc, uint32_t address, uint32_t value,
                                        uint32_t width) {
  if (psx_store_pc_captured(pc, width)) return 0;
  const int64_t p = psx_ram_plain_page_offset(address, width, s->ram_mask, s->store_limit);
  if (PSX_UNLIKELY(p < 0)) return 0;
  ++g_guest_store_count;
  ++g_psx_ram_store_count;
  if (width == 4) memcpy(s->ram + p, &value, 4);
  else if (width == 2) s->ram[p] = (uint8_t)value, s->ram[p + 1] = (uint8_t)(value >> 8);
  else s->ram[p] = (uint8_t)value;
  return 1;
}

// The provenance taps of ALU instructions and loads (only while they are on).
static PSX_GEN_COLD PsxGenState psx_gen_tap_alu(PsxGenState s, uint32_t insn, uint32_t r, uint32_t a, uint32_t b) {
  psx_gen_sync(&s);
  gte_native_provenance_cpu_alu(s.ctx, insn, r, a, b);
  return psx_gen_fresh(s);
}

static PSX_GEN_COLD PsxGenState psx_gen_tap_load(PsxGenState s, uint32_t insn, uint32_t address, uint32_t value) {
  psx_gen_sync(&s);
  gte_native_provenance_cpu_load(s.ctx, insn, address, value);
  return psx_gen_fresh(s);
}
