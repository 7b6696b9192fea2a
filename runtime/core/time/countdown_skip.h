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

// Every fetch point of the loop at head lies on one of its words: with all
// of them cached, each pass fetches without a miss, as the one that just
// ran did.
static inline int psx_countdown_cached(uint32_t head) {
  for (uint32_t i = 0; i < PSX_COUNTDOWN_PASS_WORDS; ++i) {
    const uint32_t pc = head + 4 * i;
    if (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1)] != pc) return 0;
  }
  return 1;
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

// The two above for a loop at head counting in register reg: the passes
// made (0 when the loop's words are not all cached or the check would not
// be quiet).
PSX_API uint32_t psx_countdown_skip(PsxCpuContext* ctx, uint32_t head, uint32_t reg);
