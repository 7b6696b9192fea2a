// Start-up switches of the guest run (see run_switches.h).
#include "runtime/core/run_switches.h"

#include <stdlib.h>

#include "runtime/core/cpu_context.h"

namespace {
struct RunSwitches {
  // Stays 1, meaning on, unless psx_hle_scheduler_set_default stores another value.
  int hle_scheduler_default = 1;
};
RunSwitches s_switches;
}  // namespace

void psx_precise_slice_init_from_env(void) {
  const char* v = getenv("PSX_PRECISE_SLICE");
  // An unset variable makes v null, so v is tested before v[0]; "10" gives 1, "01" gives 0.
  g_psx_precise_slice = v && v[0] == '1' ? 1 : 0;
}

void psx_hle_scheduler_set_default(int on) { s_switches.hle_scheduler_default = on ? 1 : 0; }
int psx_hle_scheduler_default(void) { return s_switches.hle_scheduler_default; }
