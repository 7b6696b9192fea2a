// Countdown loops made at once (see countdown_skip.h).
#include "runtime/core/countdown_skip.h"

#include "runtime/core/clock.h"
#include "runtime/core/exception_delivery.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/icache.h"

uint32_t psx_countdown_skip(PsxCpuContext* ctx, uint32_t head, uint32_t reg) {
  const uint32_t count = ctx->gpr[reg];
  if (count < 2 || g_psx_cyc_batch != 0) return 0;
  // Every fetch point of the loop lies on one of its words: all cached, each
  // pass fetches without a miss, as the one that just ran did.
  for (uint32_t i = 0; i < PSX_COUNTDOWN_PASS_WORDS; ++i) {
    const uint32_t pc = head + 4 * i;
    if (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1)] != pc) return 0;
  }
  const uint64_t now = psx_cycle_count;
  const int32_t quiet = g_psx_irq_quiet_left;
  if (quiet <= 0 || !psx_irq_quiet_inputs(ctx, now)) return 0;
  // The k-th pass exits at now + 3k; it is quiet while that is below both
  // deadlines (the inputs do not change: no device runs before the first).
  uint64_t end = psx_next_service_cycle < g_psx_irq_ask_cycle ? psx_next_service_cycle : g_psx_irq_ask_cycle;
  if (end <= now + PSX_COUNTDOWN_PASS_CYCLES) return 0;
  uint64_t passes = (end - 1 - now) / PSX_COUNTDOWN_PASS_CYCLES;
  if (passes > uint64_t(quiet)) passes = uint64_t(quiet);
  // The branch of pass k sees count - k; it is taken while that is not 0.
  if (passes > count - 1u) passes = count - 1u;
  ctx->gpr[reg] = count - uint32_t(passes);
  psx_cycle_count = now + passes * PSX_COUNTDOWN_PASS_CYCLES;
  g_psx_irq_quiet_left = quiet - int32_t(passes);
  return uint32_t(passes);
}
