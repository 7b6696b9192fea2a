// The post-load probe's arming: PSX_POST_LOAD_PROBE=1 makes the 300 VBlanks
// after a savestate load count the device services (g_plp_cycle_diag), so a
// load that leaves the guest stalled can be told apart from a slow one.
#pragma once

// After every savestate load: arms the probe when asked for, else disarms it.
void host_post_load_probe_arm();
// Once per host frame: counts the probed VBlanks down and stops the counting
// after the last.
void host_post_load_probe_frame();
// VBlanks still to probe (0 when disarmed).
int host_post_load_probe_left();
