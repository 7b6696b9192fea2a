// Frame pacer (see frame_pacer.h). Each sleep step is capped at one period
// and leaves at least 1 ms spare for the scheduler's wake-up latency; the
// final busy-wait on the performance counter gives the sub-millisecond
// accuracy. Time is the host clock's (host_clock.h), in nanoseconds. A wait
// allocates nothing and makes no system calls besides the counter reads and
// the sleeps.
#include "host/frame/frame_pacer.h"

#include <algorithm>

#include "host/runtime/host_clock.h"

namespace {

constexpr uint64_t kStrictResyncPeriods = 12;
constexpr uint64_t kStableResyncPeriods = 30;

uint64_t advance(uint64_t now, uint64_t deadline, uint64_t period_ticks, uint64_t resync_periods) {
  if (deadline == 0) return now + period_ticks;
  if (deadline > now) return deadline + period_ticks;
  if (now - deadline >= resync_periods * period_ticks) return now + period_ticks;
  return deadline + period_ticks;
}

uint32_t sleep_step_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t period_ticks) {
  if (now >= deadline || frequency == 0) return 0;
  const uint64_t remaining = std::min(deadline - now, period_ticks);
  const uint64_t ms = remaining * 1000 / frequency;
  return ms > 1 ? static_cast<uint32_t>(ms - 1) : 0;
}

void wait_with(uint64_t* deadline, double period_ms, uint64_t resync_periods) {
  // Callers skip pacing for a period of 0 or less; refuse it here as well so a
  // bad period can never become a huge tick count.
  if (!deadline || !(period_ms > 0.0)) return;
  const uint64_t frequency = psx_host_perf_frequency();
  const uint64_t period_ticks =
      static_cast<uint64_t>(period_ms / 1000.0 * static_cast<double>(frequency));
  const uint64_t now = psx_host_perf_counter();
  if (*deadline == 0 || *deadline <= now) {
    *deadline = advance(now, *deadline, period_ticks, resync_periods);
    return;
  }
  const uint64_t target = *deadline;
  if (frequency != 0) {
    for (;;) {
      const uint32_t ms = sleep_step_ms(psx_host_perf_counter(), target, frequency, period_ticks);
      if (ms == 0) break;
      psx_host_sleep_ms(ms);
    }
  }
  while (psx_host_perf_counter() < target) {
  }
  *deadline = target + period_ticks;
}

}  // namespace

void frame_pacer_wait(uint64_t* deadline, double period_ms) {
  wait_with(deadline, period_ms, kStrictResyncPeriods);
}

void frame_pacer_wait_stable(uint64_t* deadline, double period_ms) {
  wait_with(deadline, period_ms, kStableResyncPeriods);
}

uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency,
                               uint64_t period_ticks) {
  return sleep_step_ms(now, deadline, frequency, period_ticks);
}

uint64_t frame_pacing_advance_deadline(uint64_t now, uint64_t deadline, uint64_t period_ticks,
                                       int strict) {
  return advance(now, deadline, period_ticks, strict ? kStrictResyncPeriods : kStableResyncPeriods);
}
