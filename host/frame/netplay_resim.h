// The host frame's netplay re-simulation step: while the session replays
// confirmed frames after a rollback, the replayed pictures are not shown
// (the last one is held) except for a live frame, or one every 150 ms while
// many frames remain. Also keeps the highest simulation tick seen. Main
// thread, outside native render mode.
#pragma once

#include <stdint.h>

// 1 when the frame held the last picture (the host frame then returns with
// pacing), 0 when it goes on to present.
int host_netplay_resim_step(uint64_t now_ms);
