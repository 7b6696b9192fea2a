// The frame pacer holds the guest's VBlank cadence to wall-clock time. The
// caller owns the deadline (ticks of the host clock's performance counter,
// host_clock.h; 0 = no schedule yet); each wait sleeps in whole milliseconds while the deadline is far, spins on
// the performance counter for the last stretch, then moves the deadline one
// period on. A host that fell far behind restarts the schedule from now
// instead of racing to catch up. Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Waits for *deadline and advances it; resynchronises at 12 periods late.
PSX_API void frame_pacer_wait(uint64_t* deadline, double period_ms);
// The same for cadences that must not jump: resynchronises at 30 periods late.
PSX_API void frame_pacer_wait_stable(uint64_t* deadline, double period_ms);

// The pacer's arithmetic on its own, for callers and tests; the waits agree
// with these exactly.
// Whole milliseconds of one sleep step (0 when at or past the deadline).
PSX_API uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency,
                                       uint64_t period_ticks);
// The deadline that follows a wait made at now (strict: 12 periods, else 30).
PSX_API uint64_t frame_pacing_advance_deadline(uint64_t now, uint64_t deadline,
                                               uint64_t period_ticks, int strict);
