// Start-up switches of the guest run (see run_switches.h).
#include "runtime/core/util/run_switches.h"

#include <stdlib.h>

#include "runtime/core/cpu_context.h"

void psx_precise_slice_init_from_env(void) {
  const char* v = getenv("PSX_PRECISE_SLICE");
  g_psx_precise_slice = v && v[0] == '1' ? 1 : 0;
}
