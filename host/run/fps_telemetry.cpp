// The FPS telemetry (see fps_telemetry.h).
#include "host/run/fps_telemetry.h"

#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "host/frame/netplay_timing.h"
#include "host/osd/osd.h"
#include "host/runtime/presentation_settings.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "state/netplay/netplay.h"

namespace {

// One record serves the toggle, the restart and the frame step. base_title is the plain title to
// go back to, and last_title is the text last set here, kept so that an unchanged title is not
// sent to SDL again.
struct Telemetry {
  int flag = -1;  // -1 until PSX_FPS_TELEMETRY is read
  uint64_t start = 0;  // performance counter; 0: no window open
  uint64_t frames_at_start = 0, presents_at_start = 0;
  std::string base_title, last_title;
} s_tel;

// The first character decides: unset, empty and "0" give 0, "1" gives 1. Once the flag is 0 or 1
// the environment is not read again, so a toggle holds.
void resolve_flag() {
  if (s_tel.flag >= 0) return;
  const char* v = getenv("PSX_FPS_TELEMETRY");
  s_tel.flag = v && v[0] && v[0] != '0' ? 1 : 0;
}

// Only the OpenGL road counts its presents; the software road reads 0.
uint64_t present_count() { return g_host_present_roads.gl_ready ? gl_renderer_pres_total() : 0; }

// Leaves presents_at_start alone; the frame step sets it itself at both places where it opens a
// window.
void open_window(uint64_t now, uint64_t frame_count) {
  s_tel.start = now;
  s_tel.frames_at_start = frame_count;
}

}  // namespace

void host_fps_telemetry_texts(const char* base_title, const HostFpsReading& r, char* title, char* status) {
  snprintf(title, 256, "%s  [%.0f FPS | %.0f vblanks %.2fx]", base_title, r.present_rate, r.vblank_rate, r.speed);
  snprintf(status, 96, "%.0f FPS | %.0f vblanks  %.2fx", r.present_rate, r.vblank_rate, r.speed);
}

void host_fps_telemetry_toggle(SDL_Window* window) {
  // Unread, the variable's own setting is what the press turns away from.
  if (s_tel.flag < 0) {
    resolve_flag();
    s_tel.flag = !s_tel.flag;
  } else {
    s_tel.flag = s_tel.flag ? 0 : 1;
  }
  host_fps_telemetry_restart();
  if (s_tel.flag) {
    s_tel.base_title.clear();
    host_osd_push("FPS readout on", 1500);
    return;
  }
  if (window && !s_tel.base_title.empty()) {
    SDL_SetWindowTitle(window, s_tel.base_title.c_str());
    s_tel.last_title = s_tel.base_title;
  }
  host_osd_set_status(nullptr);
  s_tel.base_title.clear();
  host_osd_push("FPS readout off", 1500);
}

int host_fps_telemetry_on() {
  resolve_flag();
  return s_tel.flag;
}

void host_fps_telemetry_restart() {
  s_tel.start = 0;
  s_tel.frames_at_start = 0;
}

void host_fps_telemetry_frame(uint64_t frame_count, SDL_Window* window, bool headless) {
  resolve_flag();
  if (!s_tel.flag || psx_netplay_in_load_barrier()) return;
  const uint64_t now = SDL_GetPerformanceCounter();
  const uint64_t f = SDL_GetPerformanceFrequency();
  if (s_tel.start == 0) {
    open_window(now, frame_count);
    s_tel.presents_at_start = present_count();
    // After a restart base_title is still set, and the window may then be showing the readout;
    // taking the title again would make the readout part of the plain title.
    if (window && s_tel.base_title.empty()) {
      const char* t = SDL_GetWindowTitle(window);
      if (t && t[0]) s_tel.base_title = t;
    }
    return;
  }
  // f counter ticks are one second, so a shorter window goes on collecting. The zero test also
  // keeps f out of the division below.
  if (f == 0 || now - s_tel.start < f) return;
  const double seconds = double(now - s_tel.start) / double(f);
  HostFpsReading r{};
  r.vblank_rate = double(frame_count - s_tel.frames_at_start) / seconds;
  // Sixty frames in 1.001 s are 59.94 a second and read as 1.00x.
  r.speed = r.vblank_rate / 59.94;
  const uint64_t presents = present_count();
  // A total below the starting one, as when the OpenGL road has gone and the count reads 0, would
  // wrap in the unsigned subtraction, so the rate is 0 then.
  r.present_rate = presents >= s_tel.presents_at_start ? double(presents - s_tel.presents_at_start) / seconds : 0;
  s_tel.presents_at_start = presents;
  if (!headless) {
    char title[256], status[96];
    host_fps_telemetry_texts(s_tel.base_title.c_str(), r, title, status);
    if (window && s_tel.last_title != title) {
      SDL_SetWindowTitle(window, title);
      s_tel.last_title = title;
    }
    host_osd_set_status(status);
  }
  if (!host_netplay_timing_line(r.vblank_rate, r.speed, frame_count, f))
    fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", r.vblank_rate, r.speed,
            (unsigned long long)frame_count);
  fflush(stderr);
  open_window(now, frame_count);
}
