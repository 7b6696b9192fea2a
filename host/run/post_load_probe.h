// The post-load probe: PSX_POST_LOAD_PROBE=1 makes the 300 VBlanks after a
// savestate load print, on standard error, where the guest sat and what the
// interrupt, VBlank, CD-ROM, dirty-RAM and overlay counters did since the
// VBlank before, thinned out once the picture moves; runs of VBlanks without
// a GP0 word (stalls) collect the PCs they sat at, reported when the stall
// ends or the probe finishes. A load that leaves the guest stalled can so be
// told apart from a slow one.
#pragma once

#include <stdint.h>

// After every savestate load: arms the probe (baselines, 300 VBlanks, the
// run-time's cycle diagnostics on) when asked for, else disarms it.
void host_post_load_probe_arm();
// One probe step at the end of a host frame outside native render mode.
void run_post_load_probe(int32_t turbo, int32_t presented);
// VBlanks still to probe (0 when disarmed).
int host_post_load_probe_left();
// Forgets the probe mode, so the next arming reads the variable again.
void host_post_load_probe_reset();
