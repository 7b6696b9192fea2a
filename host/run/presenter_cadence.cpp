// The present cadence (see presenter_cadence.h). The 2% band keeps a 60 Hz
// panel pacing an NTSC guest at the panel's own period, so frames line up
// with refreshes, while a 50 Hz PAL guest on that panel keeps its 20 ms.
// Driver vsync is not trusted on a Windows-hosted Linux, whose drivers
// report a vsync they do not deliver, unless PSX_TRUST_DRIVER_VSYNC says so.
#include "host/run/presenter_cadence.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/frame/pacing_state.h"
#include "host/frame/present.h"
#include "host/frame/present_cadence.h"
#include "host/run/native/native_present.h"
#include "host/run/native/native_services.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/runtime_settings.h"
#include "render/gl/context/gl_context.h"
#include "runtime/core/trace/latency_ring.h"
#include "state/netplay/netplay.h"

namespace {

// Settles how finished frames are paced: by the driver's vsync, the wall-clock pacer or a native
// presentation host. host_cadence_inputs gathers settings, pacing state and the stored panel rate
// into one record, and the decision functions work on that record alone. track_display_refresh
// measures the panel, rewrites pacing_period_ms, then calls apply_presenter_cadence, which hands
// the result to the presenters; the order matters because the decision reads both values. s_cad
// keeps the panel, display and WSL answers without a lock, so callers stay on one thread.
constexpr uint64_t kSecondNs = 1000000000ull;
constexpr uint64_t kSixtyHzNs = 16666667ull;

bool proc_version(char* buffer, int size) {
  FILE* f = std::fopen("/proc/version", "rb");
  if (!f) return false;
  const size_t n = std::fread(buffer, 1, size_t(size - 1), f);
  std::fclose(f);
  buffer[n] = '\0';
  return true;
}

// SDL answers 0 when it cannot name the window's display, and sdl_refresh_hz then measures the
// primary one; only a missing window gives -1.
int64_t sdl_window_display() {
  SDL_Window* w = g_host_present_target.window;
  return w ? int64_t(SDL_GetDisplayForWindow(w)) : -1;
}
double sdl_refresh_hz(int64_t display) {
  const SDL_DisplayID id = display == 0 ? SDL_GetPrimaryDisplay() : SDL_DisplayID(display);
  const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(id);
  return mode ? double(mode->refresh_rate) : 0.0;
}
uint64_t sdl_ticks() { return SDL_GetTicks(); }

constexpr HostDisplayProbe kSdlProbe = {sdl_window_display, sdl_refresh_hz, sdl_ticks};

struct CadenceState {
  int32_t wsl = -1;         // -1 unknown, 0 trusted, 1 Windows-hosted
  double panel_hz = 0;      // 0 unknown
  // Neither the -1 of a missing window nor an SDL display, so the first measurement counts as a
  // move and skips the one-second limit.
  int64_t display = -2;     // -2 before the first measurement
  uint64_t measured_ms = 0; // SDL ticks of the last measurement
  bool (*version)(char*, int) = proc_version;
  HostDisplayProbe probe = kSdlProbe;
};
CadenceState s_cad;

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] && v[0] != '0';
}

// The first answer is kept until host_cadence_reset. The override outranks both WSL variables,
// which count by being set, even to nothing; /proc/version is read only when none of them decides.
int32_t resolve_wsl() {
  if (s_cad.wsl < 0) {
    if (env_on("PSX_TRUST_DRIVER_VSYNC")) s_cad.wsl = 0;
    else if (std::getenv("WSL_INTEROP") || std::getenv("WSL_DISTRO_NAME")) s_cad.wsl = 1;
    else wsl_host_detect();
  }
  return s_cad.wsl;
}

double guest_rate_hz() { return 1000.0 / guest_period_ms; }

}  // namespace

bool host_driver_vsync_trusted(const HostCadenceInputs& in) {
  if (in.native_mode || in.vsync_pref == 0 || in.vsync_disabled || in.wsl == 1) return false;
  if (!(in.pacer_period_ms > 0) || in.frame_interpolation || in.netplay) return false;
  if (!(in.panel_hz > 0) || !(in.guest_cadence_ms > 0)) return false;
  const double rate = 1000.0 / in.guest_cadence_ms;
  // The band is measured against the guest's rate, not the pacer's: a 20 ms guest gives 50 Hz and
  // accepts 49 to 51 Hz, so a 60 Hz panel is refused.
  return std::fabs(in.panel_hz - rate) <= 0.02 * rate;
}

int host_choose_swap_interval(const HostCadenceInputs& in) {
  if (in.netplay || in.frame_interpolation) return 0;
  if (in.native_mode && in.gl_ready) {
    const int32_t r = in.native_rate;
    if (r > 60) {
      if (!in.presenter_thread) return 0;
      if (in.vsync_pref != -2) return in.vsync_pref;
    } else if (r >= 1 && in.vsync_pref != 0 && in.panel_hz > 0) {
      const double h = in.panel_hz;
      // Refreshes per present, rounded to the nearest whole number: 120 Hz at rate 60 gives 2. A
      // 144 Hz panel also rounds to 2, but 2 x 60 misses 144 by 24, over the 1.44 allowed, so the
      // interval is 0.
      const int n = int(std::floor(h / r + 0.5));
      if (n <= 0 || std::fabs(h - double(n) * r) > 0.01 * h) return 0;
      // Adaptive vsync is kept only at one refresh per present; with a longer interval a negative
      // preference becomes the plain count.
      return in.vsync_pref < 0 && n == 1 ? -1 : n;
    } else if (r >= 1 && r <= 30) {
      return 2;
    }
  }
  if (!(in.pacer_period_ms > 0)) return 0;
  return host_driver_vsync_trusted(in) ? in.vsync_pref : 0;
}

HostNativePeriod host_native_present_period(int32_t rate, bool presenter_thread, int32_t vsync_pref,
                                            double panel_hz) {
  if (rate <= 0) return {kSixtyHzNs, 0};
  const uint64_t r = uint64_t(rate);
  const uint64_t exact = (kSecondNs + r / 2) / r;
  // Only rate 30 is changed here: it runs on the 60 Hz period instead of 33333333 ns, as 60
  // already rounds to 16666667.
  HostNativePeriod p = {rate == 30 || rate == 60 ? kSixtyHzNs : exact, 0};
  if (rate > 60 && presenter_thread && vsync_pref != 0 && panel_hz > 0 &&
      std::fabs(panel_hz - double(rate)) <= 0.01 * double(rate)) {
    // At rate 144 the exact period is 6944444 ns; 217013 is taken off, leaving 6727431, while the
    // lock keeps the exact value.
    p.period_ns -= p.period_ns / 32;
    p.display_locked_ns = exact;
  }
  return p;
}

int host_wsl_text(const char* text) {
  for (const char* word : {"Microsoft", "microsoft", "WSL", "wsl"})
    if (std::strstr(text, word)) return 1;
  return 0;
}

int wsl_host_detect() {
  char text[512];
  s_cad.wsl = s_cad.version(text, int(sizeof text)) ? host_wsl_text(text) : 0;
  return s_cad.wsl;
}

void host_cadence_set_version_reader(bool (*reader)(char*, int)) { s_cad.version = reader ? reader : proc_version; }

HostCadenceInputs host_cadence_inputs() {
  const HostRuntimeSettings& rt = host_runtime_settings();
  HostCadenceInputs in;
  in.native_mode = rt.native_render_mode;
  in.gl_ready = g_host_present_roads.gl_ready != 0;
  in.vsync_disabled = host_present_vsync_disabled() != 0;
  in.frame_interpolation = rt.frame_interpolation != 0;
  in.netplay = psx_netplay_active() != 0;
  in.vsync_pref = rt.vsync_mode;
  in.native_rate = rt.native_presenter_fps;
  in.presenter_thread = host_native_presenter_running();
  in.panel_hz = s_cad.panel_hz;
  // These two can differ: track_display_refresh moves the pacer to the panel's period but leaves
  // guest_period_ms alone, and the trust test needs the unmoved one.
  in.pacer_period_ms = pacing_period_ms;
  in.guest_cadence_ms = guest_period_ms;
  // Only a case that could trust the driver resolves the host's kind.
  in.wsl = (in.native_mode || in.vsync_pref == 0 || in.vsync_disabled) ? 0 : resolve_wsl();
  return in;
}

bool driver_vsync_trusted() { return host_driver_vsync_trusted(host_cadence_inputs()); }
int choose_swap_interval() { return host_choose_swap_interval(host_cadence_inputs()); }

int32_t psx_present_vsync_owns_cadence(void) { return driver_vsync_trusted() ? 1 : 0; }

void apply_presenter_cadence() {
  const HostCadenceInputs in = host_cadence_inputs();
  const int s = host_choose_swap_interval(in);
  if (in.gl_ready) gl_renderer_set_swap_interval(s);
  const HostNativeServices& native = host_native_services();
  if (void* host = in.native_mode ? host_native_presentation_host() : nullptr) {
    const HostNativePeriod p = host_native_present_period(in.native_rate, in.presenter_thread, in.vsync_pref,
                                                          in.panel_hz);
    native.host_set_period(host, p.period_ns);
    native.host_set_display_locked(host, p.display_locked_ns);
  }
  g_host_present_target.want_vsync = s != 0 ? 1 : 0;
  // SDL's renderer is only told on or off, so intervals 2 and -1 both become 1; the OpenGL
  // renderer and the latency ring get the number itself.
  if (SDL_Renderer* r = g_host_present_target.renderer) SDL_SetRenderVSync(r, s != 0 ? 1 : 0);
  latency_ring_set_present_mode(s);
}

void host_cadence_set_display_probe(const HostDisplayProbe* probe) { s_cad.probe = probe ? *probe : kSdlProbe; }
double host_panel_refresh_hz() { return s_cad.panel_hz; }

void host_cadence_reset() {
  const auto version = s_cad.version;
  const HostDisplayProbe probe = s_cad.probe;
  s_cad = CadenceState{};
  s_cad.version = version;
  s_cad.probe = probe;
}

// With force, the one-second limit and the lost-display shortcut are skipped, and a negative
// display counts as 0 Hz. With force_report, an unchanged rate is still applied and, outside
// native mode, printed.
void track_display_refresh(bool force_report, bool force) {
  const bool native = host_runtime_settings().native_render_mode;
  const int64_t display = s_cad.probe.window_display();
  const uint64_t now = s_cad.probe.ticks_ms();
  const bool moved = display != s_cad.display;
  if (!force) {
    if (moved && display < 0) {
      // No display to measure: back to the guest's own period.
      s_cad.display = display;
      s_cad.panel_hz = 0;
      pacing_period_ms = guest_period_ms;
      if (!native) std::printf("corvane: host refresh unknown; keeping %.2f Hz pacing\n", guest_rate_hz());
      apply_presenter_cadence();
      return;
    }
    if (!moved && now - s_cad.measured_ms < 1000) return;
  }
  double hz = display < 0 ? 0.0 : s_cad.probe.refresh_hz(display);
  if (!(hz > 0) || !std::isfinite(hz)) hz = 0;
  s_cad.measured_ms = now;
  s_cad.display = display;
  // 59.94 against 60 Hz differs by 0.06 and counts as a change; smaller jitter would otherwise
  // print and reapply the cadence every second.
  if (!moved && !force_report && std::fabs(hz - s_cad.panel_hz) <= 0.05) return;
  s_cad.panel_hz = hz;
  // Back to the guest's period first, so a panel that no longer matches cannot leave its old
  // period behind. Native mode stays at this value.
  pacing_period_ms = guest_period_ms;
  if (!native) {
    // guest_period_ms is tested before guest_rate_hz divides by it. A 16.7 ms guest runs at about
    // 59.88 Hz, so a 60 Hz panel lies inside the 1.2 Hz band and the pacer becomes 16.6667 ms.
    if (hz > 0 && guest_period_ms > 0 && std::fabs(hz - guest_rate_hz()) <= 0.02 * guest_rate_hz()) {
      pacing_period_ms = 1000.0 / hz;
      std::printf("corvane: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", hz, pacing_period_ms);
    } else if (hz > 0) {
      std::printf("corvane: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", hz,
                  guest_rate_hz());
    } else {
      std::printf("corvane: host refresh unknown; keeping %.2f Hz pacing\n", guest_rate_hz());
    }
  }
  apply_presenter_cadence();
}

void host_print_cadence_report() {
  const HostCadenceInputs in = host_cadence_inputs();
  if (in.native_mode) {
    std::printf("corvane: Native cadence: 33.8688 MHz guest clock, independent %.1f Hz presenter, swap interval %d\n",
                double(in.native_rate), host_choose_swap_interval(in));
    return;
  }
  // Trust already implies a positive pacer period, which serves as the cap in the printed line.
  if (host_driver_vsync_trusted(in)) {
    std::printf("corvane: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n", in.panel_hz,
                in.pacer_period_ms);
  } else if (in.pacer_period_ms > 0) {
    const double ms = in.pacer_period_ms;
    if (in.vsync_pref == 0 || in.frame_interpolation || in.netplay)
      std::printf("corvane: present cadence: wall-clock pacer (%.4f ms/frame)\n", ms);
    else if (in.wsl == 1)
      std::printf("corvane: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off under WSL\n", ms);
    else if (in.panel_hz > 0)
      std::printf("corvane: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                  ms, in.panel_hz);
    else
      std::printf("corvane: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
                  "unknown)\n",
                  ms);
  } else {
    std::printf("corvane: present cadence: uncapped (no pacer, no vsync)\n");
  }
  std::fflush(stdout);
}
