// The FPS telemetry: once a second the present rate, the VBlank rate and the
// speed against 59.94 Hz go to the window title, the on-screen status line
// and standard error. PSX_FPS_TELEMETRY switches it on; the FPS-readout
// hotkey flips it.
#pragma once

#include <stdint.h>

struct SDL_Window;

// Every host frame, with the frames counted so far. headless: nothing goes
// to the title or the status line.
void host_fps_telemetry_frame(uint64_t frame_count, SDL_Window* window, bool headless);
// The FPS-readout hotkey: on empties the base title (the next window takes
// the current title), off restores the plain title and clears the status.
void host_fps_telemetry_toggle(SDL_Window* window);
// 1 while the readout runs (the flag resolved on first use).
int host_fps_telemetry_on();
// After a load: the measuring window starts again at the next frame.
void host_fps_telemetry_restart();

// The rates of one measured window, for the texts.
struct HostFpsReading {
  double present_rate, vblank_rate, speed;
};
// The window title and the status line for a reading (256 and 96 bytes).
void host_fps_telemetry_texts(const char* base_title, const HostFpsReading& r, char* title, char* status);
