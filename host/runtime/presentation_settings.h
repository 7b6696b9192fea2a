// The run-time presentation settings: one process-wide record that start-up
// fills from the configuration, the run-time setters change, and the host
// frame and the presentation roads read. Plain data, main thread only.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct HostPresentationSettings {
  int32_t display_aspect_num, display_aspect_den;          // 4:3
  int32_t adaptive_aspect_max_num, adaptive_aspect_max_den;  // 16:9
  int32_t adaptive_aspect;     // the aspect follows the window between 4:3 and the maximum
  int32_t native_wide;         // 1: the game draws wide itself, the GTE keeps 4:3
  int32_t native_view_wide;    // the native view is configured wide
  int32_t supersampling;       // 1 … 8
  int32_t antialiasing_mode;   // 0 off, 1 FXAA …
  int32_t smooth_60fps;
  int32_t sdl_logical_width;   // logical width of the SDL 2D renderer, 640
  // Widescreen as the game's configuration asks for it: the margin and flag
  // handed to the GPU's widescreen layer, and the vertical split layout of
  // the game's netplay mode.
  int32_t ws_margin, ws_flag;
  int32_t netplay_split_layout;
} HostPresentationSettings;

PSX_DATA HostPresentationSettings g_host_presentation;

// The host's present flag (the 60 fps smoothing request of the CPU road);
// psx_host_set_present_flag and psx_smooth_60fps_set write it.
PSX_DATA uint8_t g_host_present_flag;

// The netplay GPU arrangement and the renderer state the roads choose by.
typedef struct HostPresentRoads {
  int32_t gl_ready;   // the OpenGL renderer initialised
  int32_t vk_ready;   // the Vulkan renderer initialised (never here)
  int32_t netplay_gpu_ready, netplay_dual_raster, netplay_gpu_forced;
  int32_t netplay_dual_raster_allowed;  // 1 unless PSX_GL_FORCE_CPU_PRESENT
} HostPresentRoads;

PSX_DATA HostPresentRoads g_host_present_roads;

// 1 when any of the three netplay presentation flags is set.
PSX_API int host_present_netplay_flagged(void);
