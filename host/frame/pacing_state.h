// The pacing state that every pacer caller shares: one deadline and one
// period for the whole process. Start-up sets the guest's own period from the
// disc's region; display tracking moves the pacing period to the panel's
// refresh when that lies close to the guest rate; a savestate load or another
// presenter taking over the cadence zeroes the deadline to restart the
// schedule. Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Performance-counter ticks of the next frame; 0 = no schedule.
PSX_DATA uint64_t pacing_deadline;
// Milliseconds per paced frame; 0 or less = no pacing.
PSX_DATA double pacing_period_ms;
// The guest's own frame period, from which pacing_period_ms is re-targeted.
PSX_DATA double guest_period_ms;

// 1000 / 59.94 ms for NTSC discs, 20 ms for PAL discs.
PSX_API double frame_pacer_guest_period_ms(int pal);
// Sets the guest period (and the pacing period with it) for the disc's region
// and restarts the schedule.
PSX_API void frame_pacer_set_guest_region(int pal);
// The pacing period for a panel refreshing at panel_hz: 1000 / panel_hz when
// the panel lies within 2% of the guest rate, else the guest period (also
// for an unknown panel, 0 or less).
PSX_API double frame_pacer_period_for_panel(double guest_period, double panel_hz);
