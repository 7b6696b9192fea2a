// The run-time settings record and the setters start-up and mods call before
// the renderer exists (see runtime_settings.h): they store, and the device
// bring-up forwards what they stored.
#include "host/runtime/runtime_settings.h"

#include <cstdio>

#include "runtime/gpu/widescreen/ws_config.h"

namespace {

// Owns the run-time settings record and changes the display aspect, smoothing and netplay viewport
// values. The setters mostly store: aspect and smoothing go to g_host_presentation, and only the
// widescreen layer is called directly. The netplay viewport is built on the two aspect setters, so
// its choices pass the same aspect rule as a mod's.
struct HostRuntimeState {
  HostRuntimeSettings settings;
};

HostRuntimeState s_runtime;

}  // namespace

const char* g_active_config_path = nullptr;

HostRuntimeSettings& host_runtime_settings() { return s_runtime.settings; }

// Assigns over the same object, so references handed out earlier stay valid and see the default
// values.
void host_runtime_settings_reset() { s_runtime = HostRuntimeState{}; }

void psx_smooth_60fps_set(int32_t on) {
  HostRuntimeSettings& s = s_runtime.settings;
  g_host_presentation.smooth_60fps = on ? 1 : 0;
  // The guard needs both the native render mode and smoothing; turning either off and calling
  // again sets it back to 0.
  gpu_ws_set_temporal_cull_guard_pixels(s.native_render_mode && on ? 8 : 0);
  // The native render mode control takes the request when it starts; until
  // then the CPU road's smoothing follows it.
  s.smooth_60fps_request = g_host_presentation.smooth_60fps;
  g_host_present_flag = uint8_t(g_host_presentation.smooth_60fps);
}

bool host_display_aspect_valid(int64_t num, int64_t den) {
  // Compares by cross-multiplying, so nothing is rounded: 16:9 passes with 48 >= 36 and 144 <=
  // 288, while 5:4 fails with 15 < 16.
  return num >= 1 && num <= 99 && den >= 1 && den <= 99 && 3 * num >= 4 * den && 9 * num <= 32 * den;
}

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
  if (!host_display_aspect_valid(num, den)) {
    std::fprintf(stderr, "corvane: mod rejected invalid display aspect %u:%u\n", num, den);
    return 0;
  }
  HostPresentationSettings& s = g_host_presentation;
  s.display_aspect_num = int32_t(num);
  s.display_aspect_den = int32_t(den);
  s.adaptive_aspect = 0;
  std::printf("corvane: mod selected fixed display aspect %u:%u\n", num, den);
  return 1;
}

int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den) {
  if (!host_display_aspect_valid(num, den)) {
    std::fprintf(stderr, "corvane: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
    return 0;
  }
  HostPresentationSettings& s = g_host_presentation;
  // Only the maximum changes here; the current aspect stays as the starting shape.
  s.adaptive_aspect_max_num = int32_t(num);
  s.adaptive_aspect_max_den = int32_t(den);
  s.adaptive_aspect = 1;
  std::printf("corvane: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
              s.display_aspect_num, s.display_aspect_den, num, den);
  return 1;
}

void psx_netplay_apply_local_viewport(int netplay_session) {
  const HostRuntimeSettings& s = s_runtime.settings;
  // Without a session, a split layout or a choice from 1 to 3, the viewport is switched off and
  // the display aspect is left as it is.
  if (!netplay_session || !g_host_presentation.netplay_split_layout || s.local_viewport_aspect < 1 || s.local_viewport_aspect > 3) {
    gpu_ws_set_netplay_local_viewport(0, 0);
    return;
  }
  gpu_ws_set_netplay_local_viewport(1, s.netplay_slot);
  switch (s.local_viewport_aspect) {
    case 1: psx_mod_set_fixed_display_aspect(16, 9); break;
    case 2: psx_mod_set_fixed_display_aspect(21, 9); break;
    default:
      // The order matters: the fixed call sets the 16:9 start but clears the adaptive flag, which
      // the second call sets again with 21:9 as the maximum.
      psx_mod_set_fixed_display_aspect(16, 9);
      psx_mod_set_adaptive_display_aspect(21, 9);
      break;
  }
}
