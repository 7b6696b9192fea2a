// The post-load probe (see post_load_probe.h).
#include "host/run/post_load_probe.h"

#include <stdio.h>
#include <stdlib.h>

#include "runtime/core/clock.h"

namespace {

constexpr int kProbeVblanks = 300;
int s_mode = -1;  // -1 until PSX_POST_LOAD_PROBE is read
int s_left = 0;

// On only when the value begins with "1".
int probe_mode() {
  if (s_mode < 0) {
    const char* v = getenv("PSX_POST_LOAD_PROBE");
    s_mode = v && v[0] == '1' ? 1 : 0;
  }
  return s_mode;
}

}  // namespace

void host_post_load_probe_arm() {
  if (probe_mode() == 0) {
    s_left = 0;
    g_plp_cycle_diag = 0;
    return;
  }
  g_plp_svc_calls = 0;
  s_left = kProbeVblanks;
  g_plp_cycle_diag = 1;
  fprintf(stderr, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void host_post_load_probe_frame() {
  if (s_left > 0 && --s_left == 0) g_plp_cycle_diag = 0;
}

int host_post_load_probe_left() { return s_left; }
