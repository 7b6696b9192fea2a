// The present state of the OpenGL renderer: what the last present showed,
// the presents that may not be skipped, the present counters, the objects
// parked for the presenting thread to delete and the held frame; and the
// table's present operations. The CPU-frame textures live in the context
// record. Nothing is presented through OpenGL yet: the present operations
// answer as a backend without them (0, nothing drawn) and the host keeps
// its software road.
//
// Main thread only (the thread that owns presentation).
#pragma once

#include <stdint.h>

struct GlPresentState {
  int32_t last_present_kind;  // -1 none, 0 VRAM, 1 wide, 2 CPU frame, 3 blank, 5/6 native
  int32_t last_rect_x, last_rect_y, last_rect_w, last_rect_h;
  int32_t forced_presents;    // presents that may not be skipped
  uint64_t presented_count;   // completed (swapped) presents
  uint64_t skipped_count;     // VRAM and wide presents skipped as unchanged
  int32_t release_pending;    // parked objects wait for the presenting thread
  uint32_t parked_fbo, parked_texture;
  uint32_t hold_texture, hold_fbo;  // the held frame
  int32_t hold_w, hold_h;
  int32_t hold_state;               // 0 none, 1 window copy, 2 VRAM or wide region
  int32_t hold_pillarbox, hold_linear;
};

extern GlPresentState g_glpresent;

// Table slots 34-36.
int gl_present_vram(int x, int y, int w, int h, int antialias, int fit_4_3);
int gl_present_cpu_frame(const uint32_t* pixels, int w, int h, int pitch_bytes, int a, int b);
int gl_present_native_cpu_frame(const uint32_t* pixels, int w, int h, int pitch_bytes, int a, int b);
