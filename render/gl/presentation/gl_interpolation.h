// Frame interpolation of the OpenGL renderer: a presentation-only blend.
// The VRAM and wide presents capture each guest frame; between two guest
// frames the renderer presents extra frames that cross-fade from the
// previous capture to the latest one at a higher present rate (60 guest
// frames a second shown at 120 or 144 presents, say), paced by the host's
// interpolation schedule. There are no motion vectors. While it is active
// and not suspended the renderer owns the present cadence and the host's
// pacer does not wait.
//
// The loop reads the performance counter and sleeps through one
// replaceable clock, so a test can run it on its own time.
//
// Main thread only, except the two setters: a services thread may switch
// the blend while the main thread begins render transactions or passes the
// stream barrier, so whatever changes the settings or the history count
// (the setters, the capture and its reset) and the reading of both hold
// the native GPU services' mutex while the services exist.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// mode 1 adapts to change, anything else is linear; output_fps 0 or less
// means the panel's refresh. Prints the enabled or (once) disabled line.
PSX_API void gl_renderer_set_interpolation(int enabled, int mode, double host_hz, double output_fps,
                                           double guest_fps);
PSX_API void gl_renderer_set_interpolation_suspended(int32_t suspended);
// 1 while a context exists and the blend is active and not suspended.
PSX_API int gl_renderer_interpolation_owns_cadence(void);
// Each pointer may be null.
PSX_API void gl_renderer_interpolation_diag(int32_t* active, int32_t* suspended, int32_t* history_count,
                                            double* host_hz, double* output_rate, uint64_t* presents);

// 1 while the blend is enabled or holds a captured frame (render
// transactions and the stream barrier wait both out).
int gl_interp_enabled_or_holding(void);

// The captured frames of the present path.
struct GlInterpCapture {
  int32_t capture_count;                 // 0, 1 or 2
  int32_t capture_current, capture_previous;  // history texture indices
  int32_t capture_w, capture_h;          // pixels at internal scale
  int32_t capture_kind;                  // -1 none, 0 VRAM, 1 wide
  int32_t capture_pillarbox, capture_linear;
  uint64_t captures_total, blend_presents_total;
  uint64_t report_time, report_captures, report_presents;
};

extern GlInterpCapture g_glinterp;

// The frame of a source framebuffer's VRAM-pixel rectangle into the
// history; 1 when captured.
int gl_interp_capture(uint32_t framebuffer, int x, int y, int w, int h, int linear, int pillarbox, int kind);
// The blend presents of one guest frame interval.
void gl_interp_present_loop(void);
// The history emptied and the schedule restarted (a CPU frame, a blank, a
// present invalidation).
void gl_interp_reset_capture(void);
// The captures' fences deleted without waiting (shutdown).
void gl_interp_delete_fences(void);

// The loop's clock: the counter, its frequency, and a wait until a counter
// value. Null restores SDL's performance counter and sleeps.
struct GlInterpClock {
  uint64_t (*now)(void);
  uint64_t (*frequency)(void);
  void (*wait_until)(uint64_t target);
};
void gl_interp_set_clock(const GlInterpClock* clock);
