// The native presentation clock: the wall time the next native present is
// due at, against the guest cycle count it was anchored to. A load moves the
// guest clock, so the anchor is taken again.
#pragma once

#include <stdint.h>

struct HostNativeClock {
  uint64_t wall_target_ns = 0;  // steady clock
  uint64_t cycle_anchor = 0;    // guest cycles at the anchor
  double frac_ns = 0;           // fraction of a ns carried between VBlanks
  bool resync = false;
  double time_scale = 1.0;      // guest time runs at wall time / scale; 0 unpaced
};

HostNativeClock& host_native_clock();
// Anchors the clock at now and the current guest cycle count.
void host_native_clock_reanchor();
