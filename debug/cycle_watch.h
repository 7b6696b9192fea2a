// The cycle watch (arrivals at an anchor PC, or the cycles from the anchor
// to an end PC) and the one-shot dirty-code break, both fed by
// debug_server_dirty_break_maybe_pause, which nothing in this system calls.
// Armed by the cyc_watch and dirty_break_range commands. Emulation thread
// only.
#pragma once

#include <stdint.h>

#define DEBUG_CYCLE_WATCH_HITS 1024

struct CycleWatchRecord {
  uint32_t index;
  uint32_t pc;     // physical
  uint64_t cycle;  // the cycle of an arrival, or the span from the anchor
};

struct DebugCycleWatch {
  uint32_t anchor, anchor_phys;
  uint32_t end, end_phys;  // 0: no end
  uint32_t max_hits = 16;
  uint32_t hits;
  int32_t in_interval;
  uint64_t interval_start;
  uint32_t last_pc = 0xFFFFFFFFu;
  uint64_t last_cycle = ~0ull;
  CycleWatchRecord table[DEBUG_CYCLE_WATCH_HITS];
};

struct DebugDirtyBreak {
  int32_t armed;
  uint32_t lo, hi;  // [lo, hi) of the raw target
  uint64_t hits;
  uint32_t target, ra, a0, a1, a2, a3, sp, frame;
};

DebugCycleWatch& debug_cycle_watch();
DebugDirtyBreak& debug_dirty_break();

// Arms the cycle watch with a fresh hit table (max_hits clamped to
// 1..1,024; end 0 for arrivals only), and the dirty break over [lo, hi)
// with its captured break cleared (its hit count kept).
void debug_cycle_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits);
void debug_dirty_break_arm(uint32_t lo, uint32_t hi);
