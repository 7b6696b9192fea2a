// The native presentation clock (see native_clock.h).
#include "host/run/native/native_clock.h"


#include "host/run/native/native_services.h"
#include "runtime/core/time/clock.h"

// Holds one process-wide clock; reanchoring takes wall time and guest cycles together, drops the
// old fraction, sets resync and keeps time_scale.
HostNativeClock& host_native_clock() {
  static HostNativeClock clock;
  return clock;
}

void host_native_clock_reanchor() {
  HostNativeClock& c = host_native_clock();
  c.wall_target_ns = host_native_services().now_ns();
  c.cycle_anchor = psx_get_cycle_count();
  c.frac_ns = 0;
  c.resync = true;
}
