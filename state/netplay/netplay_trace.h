// Start-button tracing of the netplay road: the start-bisect switches with
// their log line, and the start-bit consumer's per-tick notes. Each switch
// reads its variable once per process and is on only for the exact value
// "1"; the lines go to standard error. Outside netplay every trace is of
// the offline mode.
//
// Main thread only; the counters and switches are unsynchronised.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_API int psx_start_bisect_enabled(void);                 // PSX_START_BISECT
PSX_API int psx_start_bisect_no_gc_update_in_admit(void);   // PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT
PSX_API int psx_start_bisect_no_tiphold_capture(void);      // PSX_START_BISECT_NO_TIPHOLD_CAPTURE
PSX_API int psx_start_bisect_no_catchup(void);              // PSX_START_BISECT_NO_CATCHUP
PSX_API int psx_start_bisect_no_replay_produce(void);       // PSX_START_BISECT_NO_REPLAY_PRODUCE
PSX_API int psx_start_bisect_spin_log(void);                // PSX_START_BISECT_SPIN
// One start-bisect line while the switch is on; a negative sample prints
// "na", another 0 or 1.
PSX_API void psx_start_bisect_log(const char* path, uint32_t sim, int32_t sdl, int32_t cap, int32_t deb, int32_t sio,
                                  int32_t latch, int32_t tip_hold, int32_t resim);

PSX_API int psx_start_consumer_enabled(void);  // PSX_START_CONSUMER
// 0 when off, else 1, 2, 3 ... per call (the offline sim tick).
PSX_API uint32_t psx_start_consumer_offline_frame(void);
// For slots 0..2 while on: a line per change of the Start bit or of the sim
// tick; the edge is "-" on a slot's first note and while Start did not
// change, "↓" when it became pressed and "↑" when it was released.
PSX_API void psx_start_consumer_note(int32_t slot, uint32_t sim, uint16_t buttons);
