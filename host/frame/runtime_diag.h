// The host frame's recording rings, always filled and read by the debug
// interface: the present ring, the load-transition ring, and the netplay
// present gaps. Everything runs on the emulation thread and takes no lock;
// the rings are fixed arrays indexed by their counts.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// ---- Present ring ----------------------------------------------------------

#define HOST_PRESENT_RING 4096u

typedef struct PresentRingEntry {
  uint32_t frame;
  uint16_t display_width, picture_height, present_width, ws_extra;
  uint8_t kind;  // 0 blank, 1 native 4:3, 2 wide, 3 canonical
  uint8_t fallback, scene_2d, wide_suppressed;
  int32_t sprite_tag_age;  // frame - last sprite-tag frame, saturated
  uint16_t projections, offscreen;
} PresentRingEntry;

// The new entry, filled from the widescreen debug record; the present may
// still turn it into a fall-back entry (present_ring_fall_back).
PresentRingEntry* present_ring_note(uint8_t kind, uint16_t display_width, uint16_t picture_height,
                                    uint16_t present_width);
void present_ring_fall_back(PresentRingEntry* e);
// frame - tag_frame, or INT32_MAX when that does not fit 32 signed bits.
int32_t present_ring_sprite_tag_age(uint64_t frame, int32_t tag_frame);

PSX_API uint64_t present_ring_total(void);
// 1 with entry seq copied; 0 when seq is not below the total or more than
// 4,096 entries behind it.
PSX_API int32_t present_ring_get(uint64_t seq, PresentRingEntry* out);

// ---- Load-transition ring --------------------------------------------------

#define HOST_LOAD_TRANSITION_RING 512u

typedef struct LoadTransitionEntry {
  uint32_t frame, host_ms;
  uint16_t load_run;  // the loading streak, saturated
  uint8_t read, load, turbo;
  uint8_t pad[3];
} LoadTransitionEntry;

// Step 19: an entry when the CD data read, the loading flag or the
// acceleration flag differs from the last entry (always at the first).
void load_transition_note(uint64_t frame_count, uint32_t host_ms, int read, int loading, int accelerated,
                          int32_t streak);

PSX_API uint64_t load_transition_total(void);
PSX_API int32_t load_transition_get(uint64_t seq, LoadTransitionEntry* out);

// ---- Netplay present gaps --------------------------------------------------

// After every present: the gap since the last one, while netplay runs with
// PSX_NETPLAY_TIMING on.
void note_present_gap();
void note_present_gap_at(uint64_t now_ms);
// The gap since the last present, whatever the session and the flag.
void host_present_gap_at(uint64_t now_ms);
// The gaps' 95th percentile and maximum in ms (0 and 0 without samples);
// the samples are sorted in place.
void host_present_gap_stats(uint32_t* samples, uint32_t n, uint32_t* p95, uint32_t* max);
// The held gaps' percentile and maximum; the samples are dropped afterwards
// (the last present time stays).
void host_present_gap_take_stats(uint32_t* p95, uint32_t* max);
