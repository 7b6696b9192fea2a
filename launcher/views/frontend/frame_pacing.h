// When the front-end loop draws a frame and how long it may sleep first.
//
// While something changes the loop builds a frame once per refresh period
// of the display, waiting out the rest of the period for an event (the
// buffer swap paces nothing where there is no vsync, such as a virtual X
// server). A frame is shown only when it differs from the one on screen
// (its draw data's digest), or when the caller says the frame is busy (an
// event came, a job or capture runs, a script drives the window). After a
// few frames in a row that change nothing the loop goes idle: it waits for
// events and builds a frame only a few times a second, to catch what
// changes with time alone (a message that expires, a tooltip that appears
// after its delay).
//
// Plain state, no clock of its own: times are nanoseconds the caller reads.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Frames that change nothing before the loop goes idle.
#define LAUNCHER_PACING_QUIET_FRAMES 8
// How often an idle loop builds a frame to see whether anything changed.
#define LAUNCHER_PACING_IDLE_PROBE_MS 250

struct LauncherPacing {
  uint64_t period_ns = 16666667;  // the display's refresh period
  uint64_t next_frame_ns = 0;     // when the next frame is due while active
  uint64_t shown_digest = 0;      // the draw data of the frame on screen
  bool shown = false;             // a frame was shown at all
  int quiet_frames = 0;           // frames in a row that changed nothing
};

// The pacing for a display of refresh_hz (60 when it reports none).
PSX_API void launcher_pacing_init(LauncherPacing* pacing, float refresh_hz);
// Milliseconds to wait for an event before the next frame is built.
PSX_API uint32_t launcher_pacing_wait_ms(const LauncherPacing* pacing, uint64_t now_ns);
// True while the loop waits for events rather than drawing every period.
PSX_API bool launcher_pacing_idle(const LauncherPacing* pacing);
// A frame was built at now_ns with this draw-data digest: whether to show
// it. The next frame's time advances by one period.
PSX_API bool launcher_pacing_frame(LauncherPacing* pacing, uint64_t now_ns, uint64_t digest, bool busy);
