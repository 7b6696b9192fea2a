// Countdown loops in generated code: ADDIU r, r, -1 at the loop's head,
// BNE r, $0 back to it, a NOP in the delay slot. Such a loop touches
// nothing but r and the clock, so once one pass has run with every fetch a
// hit and no load outstanding, each further pass costs the same three
// cycles and ends in the same quiet interrupt check, until the register
// reaches zero, a device is due or the check stops being quiet. The
// translator makes the loop's back edge through psx_gen_exit_countdown
// (generated_state.h), which makes such passes at once; the loop's last
// pass, whose branch falls through and so ends in no check, it may make as
// well.
//
// Poll loops in generated code: a loop counting down a spin register to a
// BNE back to its head, whose body reads nothing but I_STAT or I_MASK,
// stores nothing and calls nothing, the rest register arithmetic, short
// branches and inner countdown loops (the translator proves the shape).
// Below the next device event the register it reads stands still, so a
// pass that starts where the last one started (every register but the spin
// register alike, the same scoreboard, every fetch of it a hit) runs
// as the last one ran: the same cycles, quiet checks and I/O accesses, the
// spin register one lower. The pass just made is the measure: the loop's
// back edge (psx_gen_exit_poll) notes the state after each pass, and when
// the next pass returns to it alike, nothing but quiet checks between,
// makes the passes that end before the next device service, the host's next
// question and the poll register's quiet bound, within the quiet checks
// left and leaving the spin register at least 1, at once. The pass that
// meets the event runs as it would.
//
// Guest thread only. Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/export.h"
#include "runtime/core/cpu/icache.h"

#define PSX_COUNTDOWN_PASS_CYCLES 3u
#define PSX_COUNTDOWN_PASS_WORDS 3u

// Are the n words from head all in the instruction cache?
static inline int psx_icache_words_cached(uint32_t head, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t pc = head + 4 * i;
    if (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1)] != pc) return 0;
  }
  return 1;
}

// Every fetch point of the loop at head lies on one of its words: with all
// of them cached, each pass fetches without a miss, as the one that just
// ran did.
static inline int psx_countdown_cached(uint32_t head) {
  return psx_icache_words_cached(head, PSX_COUNTDOWN_PASS_WORDS);
}

// With the loop's words cached, after a quiet exit to its head (nothing
// batched): makes the passes whose exits would all be quiet checks before
// the next device service and the host's next question, leaving at least
// one pass to run (the one that ends the loop, or the one that meets the
// event): register reg lowered by their number, the clock advanced by
// their cycles and their quiet checks counted. The passes made.
static inline uint32_t psx_countdown_make_passes(PsxCpuContext* ctx, uint32_t reg) {
  const uint32_t count = ctx->gpr[reg];
  if (count < 2 || g_psx_cyc_batch != 0) return 0;
  const uint64_t now = psx_cycle_count;
  const int32_t quiet = g_psx_irq_quiet_left;
  if (quiet <= 0 || !psx_irq_quiet_inputs(ctx, now)) return 0;
  // The k-th pass exits at now + 3k; it is quiet while that is below both
  // deadlines (the inputs do not change: no device runs before the first).
  const uint64_t end = psx_next_service_cycle < g_psx_irq_ask_cycle ? psx_next_service_cycle : g_psx_irq_ask_cycle;
  if (end <= now + PSX_COUNTDOWN_PASS_CYCLES) return 0;
  uint64_t passes = (end - 1 - now) / PSX_COUNTDOWN_PASS_CYCLES;
  if (passes > (uint64_t)quiet) passes = (uint64_t)quiet;
  // The branch of pass k sees count - k; it is taken while that is not 0.
  if (passes > count - 1u) passes = count - 1u;
  ctx->gpr[reg] = count - (uint32_t)passes;
  psx_cycle_count = now + passes * PSX_COUNTDOWN_PASS_CYCLES;
  g_psx_irq_quiet_left = quiet - (int32_t)passes;
  return (uint32_t)passes;
}

// A poll loop's back edge as generated code sees it, after a quiet exit to
// head with nothing batched: the loop's n words from head, its spin
// register, and the scoreboard's words (cursor, pending, last, delay). The
// caller has checked that its poll load takes the direct road (see
// psx_gen_exit_poll). Notes the pass and makes the further passes that would
// run alike; the passes made. A loop in a cached segment is measured only
// between two edges that saw all its words cached (a pass with a miss costs
// more than the next); one in KSEG1 never hits, so each pass fetches alike.
PSX_API uint32_t psx_poll_skip(PsxCpuContext* ctx, uint32_t head, uint32_t n, uint32_t spin, const uint32_t board[4]);

// The head of the poll loop whose back edge noted the last pass; 0 once a
// branch has left the loop's body since (the code it reaches may come back
// inside, and that pass measures nothing).
PSX_DATA uint32_t g_psx_poll_noted;

// Poll-loop passes made at once since the start (the tests' evidence).
PSX_DATA uint64_t g_psx_poll_passes_made;

// Off: every pass of a poll loop runs (for side-by-side measurement and the
// tests that compare the two). On by default.
PSX_DATA int32_t g_psx_poll_skip_enabled;
