// The root counters (see timers.h).
//
// Time arrives in CPU cycles from the device service. A counter on the
// system clock ticks once per cycle; the prescaled sources (counter 0 dot
// clock: 5 cycles, counter 1 horizontal blank: 2,146 cycles, one scanline of
// a 564,480-cycle frame over 263 lines; counter 2 sources 2 and 3: 8 cycles)
// keep the cycles that have not made a whole tick in an accumulator.
//
// A counter is advanced in steps that end at its target or at its wrap past
// 0xFFFF, whichever comes first, so every target and wrap is seen in order;
// a counter that cannot raise an interrupt and resets on a target it is
// below runs in closed form. Guest thread only.
#include "runtime/core/time/timers.h"

#include "runtime/core/trace/event_ring.h"
#include "runtime/core/time/interrupts.h"

PSX_DEFINE uint64_t g_timer_irq_fired[3] = {};

namespace {

constexpr uint32_t kBase = 0x1F801100;
constexpr uint32_t kEnd = 0x1F801130;
constexpr uint32_t kIrqBits = PSX_TIMER_IRQ_ON_TARGET | PSX_TIMER_IRQ_ON_WRAP;
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
constexpr uint32_t kEventSource = 24;  // event-ring source of counter 0
constexpr uint32_t kHblankLines = 263;

struct Counter {
  uint16_t value;
  uint32_t mode;
  uint16_t target;
  uint32_t toggle;       // toggle-mode phase, 0 or 1
  uint32_t accumulator;  // cycles not yet turned into ticks
};

struct TimerState {
  Counter c[3];
};
TimerState s_timers;

constexpr uint32_t kModeBits = (PSX_TIMER_REACHED_WRAP << 1) - 1;  // bits 0-12

// Cycles per tick of counter i's clock source in that mode; 0 for the
// system clock.
uint32_t prescale_of(uint32_t i, uint32_t mode) {
  switch (i) {
    case 0: return (mode & 0x100) ? 5 : 0;
    case 1: return (mode & 0x100) ? 2146 : 0;
    default: return (mode & 0x200) ? 8 : 0;
  }
}

uint32_t prescale(uint32_t i) { return prescale_of(i, s_timers.c[i].mode); }

void fire(uint32_t i) {
  Counter& t = s_timers.c[i];
  ++g_timer_irq_fired[i];
  if (t.mode & PSX_TIMER_TOGGLE) {
    t.toggle ^= 1;
    if (t.toggle) {
      t.mode &= ~PSX_TIMER_NO_IRQ_REQUEST;
      psx_irq_raise(4 + i, i);
    } else {
      t.mode |= PSX_TIMER_NO_IRQ_REQUEST;
    }
  } else {
    t.mode &= ~PSX_TIMER_NO_IRQ_REQUEST;
    psx_irq_raise(4 + i, i);
    t.mode |= PSX_TIMER_NO_IRQ_REQUEST;
  }
  if (!(t.mode & PSX_TIMER_REPEAT)) t.mode &= ~kIrqBits;  // one-shot: disarmed until the mode is written
  event_ring_record_aux(EVENT_RING_DEQ, kEventSource + i, t.value);
}

inline uint32_t ticks_to_target(const Counter& t) {
  uint32_t d = uint16_t(t.target - t.value);
  return d ? d : 0x10000;
}
inline uint32_t ticks_to_wrap(const Counter& t) { return 0x10000 - t.value; }

__attribute__((noinline)) void advance_ticks_through_events(uint32_t i, uint64_t n) {
  Counter& t = s_timers.c[i];
  while (n) {
    bool resets = t.mode & PSX_TIMER_RESET_ON_TARGET;
    if (!(t.mode & kIrqBits) && resets && t.target != 0 && t.value < t.target) {
      // Nothing can fire and the count cycles through 0..target-1 for good.
      uint32_t d = t.target - t.value;
      if (n < d) {
        t.value = uint16_t(t.value + n);
      } else {
        t.mode |= PSX_TIMER_REACHED_TARGET;
        t.value = uint16_t((n - d) % t.target);
      }
      return;
    }
    uint32_t d = ticks_to_target(t), w = ticks_to_wrap(t);
    uint64_t step = d < w ? d : w;
    if (n < step) step = n;
    t.value = uint16_t(t.value + step);
    n -= step;
    if (step == d) {
      t.mode |= PSX_TIMER_REACHED_TARGET;
      if (t.mode & PSX_TIMER_IRQ_ON_TARGET) fire(i);
      if (t.mode & PSX_TIMER_RESET_ON_TARGET) t.value = 0;
    }
    if (step == w) {  // tested after the target, so a one-shot firing there prevents it
      t.mode |= PSX_TIMER_REACHED_WRAP;
      if (t.mode & PSX_TIMER_IRQ_ON_WRAP) fire(i);
    }
  }
}

void advance_ticks(uint32_t i, uint64_t n) {
  Counter& t = s_timers.c[i];
  // The common case: the ticks reach neither the target nor the wrap.
  if (PSX_LIKELY(n < ticks_to_target(t) && n < ticks_to_wrap(t))) {
    t.value = uint16_t(t.value + n);
    return;
  }
  advance_ticks_through_events(i, n);
}

// Counter index and register offset of a physical address; false outside.
bool decode(uint32_t address, uint32_t* i, uint32_t* reg) {
  uint32_t p = address & 0x1FFFFFFF;
  if (p < kBase || p >= kEnd) return false;
  *i = (p - kBase) >> 4;
  *reg = p & 0xF;
  return true;
}

}  // namespace

void timers_init(void) { s_timers = TimerState{}; }

uint32_t timers_read(uint32_t address) {
  uint32_t i, reg;
  if (!decode(address, &i, &reg)) return 0;
  Counter& t = s_timers.c[i];
  switch (reg) {
    case 0: return t.value;
    case 4: {
      uint32_t mode = t.mode;
      t.mode &= ~(PSX_TIMER_REACHED_TARGET | PSX_TIMER_REACHED_WRAP);
      return mode;
    }
    case 8: return t.target;
    default: return 0;
  }
}

void timers_write(uint32_t address, uint32_t value) {
  uint32_t i, reg;
  if (!decode(address, &i, &reg)) return;
  Counter& t = s_timers.c[i];
  switch (reg) {
    case 0: t.value = uint16_t(value); break;
    case 4:
      t.mode = (value & 0x3FF) | PSX_TIMER_NO_IRQ_REQUEST;
      t.value = 0;
      t.toggle = 0;
      t.accumulator = 0;
      event_ring_record_aux(EVENT_RING_ENQ, kEventSource + i, t.target);
      break;
    case 8: t.target = uint16_t(value); break;
    default: break;
  }
}

void timers_advance(uint32_t cycles) {
  if (cycles == 0) return;
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t p = prescale(i);
    if (!p) {
      advance_ticks(i, cycles);
      continue;
    }
    Counter& t = s_timers.c[i];
    uint64_t total = uint64_t(t.accumulator) + cycles;
    if (total < p) {
      t.accumulator = uint32_t(total);
      continue;
    }
    t.accumulator = uint32_t(total % p);
    advance_ticks(i, total / p);
  }
}

uint32_t timers_cycles_to_irq(uint32_t mask) {
  uint32_t best = kNoEvent;
  for (uint32_t i = 0; i < 3; ++i) {
    const Counter& t = s_timers.c[i];
    uint32_t armed = t.mode & kIrqBits;
    if (!(mask & (1u << (4 + i))) || !armed) continue;
    uint32_t d = ticks_to_target(t), w = ticks_to_wrap(t);
    uint64_t ticks = armed == PSX_TIMER_IRQ_ON_TARGET ? d : armed == PSX_TIMER_IRQ_ON_WRAP ? w : (d < w ? d : w);
    uint32_t p = prescale(i);
    uint64_t cycles = p ? ticks * p : ticks;
    uint64_t distance = cycles > t.accumulator ? cycles - t.accumulator : 0;
    if (distance < best) best = uint32_t(distance);
  }
  return best;
}

void timers_tick(uint32_t n) {
  Counter* c = s_timers.c;
  bool dot = c[0].mode & 0x100, hblank = c[1].mode & 0x100, eighth = c[2].mode & 0x200;
  if (hblank) advance_ticks(1, kHblankLines);
  if (!dot) advance_ticks(0, n);
  if (!hblank) advance_ticks(1, n);
  advance_ticks(2, eighth ? n / 8 : n);
}

void timers_get_snapshot(uint16_t values[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t accumulators[3]) {
  for (uint32_t i = 0; i < 3; ++i) {
    const Counter& t = s_timers.c[i];
    values[i] = t.value;
    modes[i] = t.mode;
    targets[i] = t.target;
    toggles[i] = t.toggle;
    accumulators[i] = t.accumulator;
  }
}

void timers_set_snapshot(const uint16_t values[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t accumulators[3]) {
  for (uint32_t i = 0; i < 3; ++i) {
    Counter& t = s_timers.c[i];
    t.value = values[i];
    t.mode = modes[i];
    t.target = targets[i];
    t.toggle = toggles[i];
    t.accumulator = accumulators[i];
  }
}

int timers_snapshot_valid(const uint32_t modes[3], const uint32_t toggles[3], const uint32_t accumulators[3]) {
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t p = prescale_of(i, modes[i]);
    if ((modes[i] & ~kModeBits) || toggles[i] > 1 || accumulators[i] >= (p ? p : 1)) return 0;
  }
  return 1;
}

void timers_get_debug(uint32_t i, uint32_t* value, uint32_t* target, uint32_t* mode, uint64_t* fired) {
  if (i > 2) return;
  const Counter& t = s_timers.c[i];
  if (value) *value = t.value;
  if (target) *target = t.target;
  if (mode) *mode = t.mode;
  if (fired) *fired = g_timer_irq_fired[i];
}
