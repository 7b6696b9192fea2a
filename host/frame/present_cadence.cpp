// Driver vsync as the frames' pacer (see present_cadence.h). Under WSL the
// driver's vsync is not trusted unless PSX_TRUST_DRIVER_VSYNC says so.
#include "host/frame/present_cadence.h"

#include <cmath>
#include <cstdlib>

#include "host/frame/pacing_state.h"
#include "host/frame/present.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/runtime_settings.h"
#include <SDL3/SDL.h>

namespace {

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] && v[0] != '0';
}

// 0 a native host, 1 WSL; resolved once.
int wsl_state() {
  static int state = -1;
  if (state < 0) state = env_on("PSX_TRUST_DRIVER_VSYNC") ? 0 : (std::getenv("WSL_INTEROP") || std::getenv("WSL_DISTRO_NAME")) ? 1 : 0;
  return state;
}

}  // namespace

int32_t psx_present_vsync_owns_cadence(void) {
  const HostRuntimeSettings& rt = host_runtime_settings();
  if (rt.native_render_mode || rt.vsync_mode == 0 || host_present_vsync_disabled()) return 0;
  if (wsl_state() == 1) return 0;
  if (pacing_period_ms <= 0 || rt.frame_interpolation || host_present_netplay_flagged()) return 0;
  double panel = 0;
  if (SDL_Window* w = g_host_present_target.window)
    if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(w))) panel = mode->refresh_rate;
  const double guest = guest_period_ms;
  if (panel <= 0 || guest <= 0) return 0;
  const double rate = 1000.0 / guest;
  return std::fabs(panel - rate) <= 0.02 * rate ? 1 : 0;
}
