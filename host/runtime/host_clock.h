// The host's monotonic clock and sleeps. Milliseconds come from the system's
// monotonic clock; sleeps resume after a signal with the time that remained.
// Nothing here needs SDL or cares which thread calls it. A test may put a
// clock of its own in the system's place (psx_host_clock_replace), so that
// what reads time here (the frame pacer, the latency ring) runs on time the
// test decides.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Monotonic milliseconds (seconds * 1000 + nanoseconds / 1,000,000); when the
// monotonic clock cannot be read, the wall clock in whole seconds * 1000.
PSX_API int64_t psx_host_mono_ms(void);
// A high-resolution monotonic counter and its ticks per second (1e9: the
// counter is in nanoseconds). The counter is 0 only when the monotonic clock
// cannot be read.
PSX_API uint64_t psx_host_perf_counter(void);
PSX_API uint64_t psx_host_perf_frequency(void);
// Sleeps for that many microseconds; 0 returns at once.
PSX_API void psx_host_sleep_micros(uint32_t micros);
// Sleeps for that many milliseconds, at most 1,000,000; 0 returns at once.
PSX_API void psx_host_sleep_ms(uint32_t ms);

// A clock in place of the system's: counter_ns gives monotonic nanoseconds
// (every reading above goes through it) and sleep_ns takes each sleep (it
// may move the counter on). Null for both restores the system clock. Set it
// while no other thread reads the clock.
PSX_API void psx_host_clock_replace(uint64_t (*counter_ns)(void), void (*sleep_ns)(uint64_t ns));
