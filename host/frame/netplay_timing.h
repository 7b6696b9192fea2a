// The netplay timing accumulators behind PSX_NETPLAY_TIMING: how many frames
// waited for the session's admission, how long the guest ran between an
// admission and the next wait, and how long each wait took, printed as a
// longer form of the once-a-second FPS line. Only a running netplay session
// feeds them. Main thread only.
#pragma once

#include <stdint.h>

// The PSX_NETPLAY_TIMING flag, read once: on when set, not empty and not
// beginning with "0".
int host_netplay_timing_on();

struct HostNetplayTiming {
  uint64_t frames_waited;
  uint64_t guest_ticks, admit_ticks;  // performance-counter ticks
  uint64_t admit_mark;                // counter at the last admission, 0 = none
};
HostNetplayTiming host_netplay_timing();

// The wait loop's start at counter t0 (returned; 0 with the flag off): the
// guest's run since the last admission counts as one waited frame.
uint64_t host_netplay_wait_begin();
void host_netplay_wait_begin_at(uint64_t t0);
// The session admitted the tick at counter now after a wait begun at t0.
void host_netplay_admitted(uint64_t t0);
void host_netplay_admitted_at(uint64_t t0, uint64_t now);

// The FPS line's netplay form, when the flag is on and a frame waited since
// the last line: prints it on standard error with the present gaps'
// percentile, then empties the gaps and the accumulators (the admit mark
// stays). Returns 1 when it printed.
int host_netplay_timing_line(double vblank_rate, double speed, uint64_t frame_count, uint64_t frequency);
