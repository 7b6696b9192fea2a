// The run-time settings: one process-wide record of the video, audio, input
// and pacing values that start-up fills from game.toml, settings.toml, the
// environment and the launcher, that the host frame and the device bring-up
// read, and that the run-time setters change while the game runs. The
// values the presentation roads read (display aspect, supersampling,
// anti-aliasing mode, native wide, 60 fps smoothing) live in
// g_host_presentation (presentation_settings.h). Main thread only; plain
// values, no lock.
#pragma once

#include <stdint.h>

#include <string>

#include "host/runtime/presentation_settings.h"
#include "runtime/core/export.h"

struct HostRuntimeSettings {
  // Presentation beside g_host_presentation.
  int32_t display_stretch_num = 0, display_stretch_den = 0;  // 0:0 off
  int32_t antialiasing_factor = 4;
  int32_t screen_model = 0;  // 0 raw, 1 CRT, 2 composite, 3 Trinitron
  bool scanlines = false;
  float scanline_strength = 0.5f;
  int32_t window_width = 0;
  bool window_width_chosen = false;
  int32_t fullscreen = 0;
  int32_t vsync_mode = 1;  // 1 on, 0 immediate, -1 adaptive
  bool spu_hq = false;
  int32_t smooth_60fps_request = -1;  // kept for the native render mode control, -1 none
  int32_t frame_interpolation = 0;
  int32_t frame_interpolation_fps = 0;  // presents per second, 0 the panel's refresh
  std::string bezel_artwork_path;        // empty: none
  int32_t fps = 30;
  int32_t native_presenter_fps = 60;
  bool native_render_mode = false;
  uint32_t render_mode = 0;  // 0 original, 1 shadow, 2 native

  // Values the device and renderer bring-up applies.
  int32_t renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
  int32_t texture_filtering = 0, sprite_filtering = 0, anisotropic_filtering = 0;
  bool geometry_correction = false, perspective_texturing = false, dithering = true;
  bool pgxp_cpu_mode = false;
  float pgxp_tolerance = 0.5f;
  bool low_latency_input = true;
  int32_t audio_frequency = 44100;
  bool rewind = false;
  int32_t rewind_depth = 50, rewind_interval = 15;

  // Movies: automatic skip and the skip values of the host frame.
  bool auto_skip_fmv = false;
  int32_t fmv_skip_total_table = 0, fmv_skip_movie_id = 0, fmv_skip_end_total = 0;
  bool fmv_skip_no_xa = false;
  int32_t fmv_skip_no_xa_hold = 4;

  // The netplay presentation beside the split layout of
  // g_host_presentation: the split's aspect (0 none, 1 16:9, 2 21:9,
  // 3 adaptive).
  int32_t local_viewport_aspect = 0;
  bool ws_configured = false;  // the game's configuration offers widescreen
  int32_t netplay_slot = 0;  // the local player's slot of a session

  // Load acceleration.
  bool turbo_loads = false;
  bool turbo_audio_sink = false;
  bool turbo_audio_sink_setting = false;  // game.toml's choice, restored before mods
  int32_t load_accel = 0;                 // applied factor; 0 off
  int32_t load_accel_release_frames = 6;

  // Host input.
  bool stick_drives_dpad = false;
  bool has_anti_deadzone = false;
  int32_t anti_deadzone = 0;
  int32_t players = 1;
};

HostRuntimeSettings& host_runtime_settings();

// The game.toml path in use, or null while the program runs without one.
extern const char* g_active_config_path;
// Back to the values above (g_host_presentation is left alone).
void host_runtime_settings_reset();

// 60 fps smoothing: of the native view, and, while no native render mode
// control runs, the CPU road's smoothing request (the host's present flag);
// in the native render mode it also widens the temporal cull guard to 8
// pixels.
PSX_API void psx_smooth_60fps_set(int32_t on);
// The display aspect rule: 1 <= N, M <= 99, no narrower than 4:3 and no
// wider than 32:9.
bool host_display_aspect_valid(int64_t num, int64_t den);
// A mod's fixed or adaptive display aspect; 1 applied, 0 rejected (each with
// its line).
PSX_API int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
PSX_API int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den);
// The game's netplay split-screen viewport for a configured session; without
// one the viewport is off.
PSX_API void psx_netplay_apply_local_viewport(int netplay_session);
