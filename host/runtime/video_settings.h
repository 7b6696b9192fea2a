// The run-time video, aspect and audio settings: the exported getters and
// setters the in-game menu, mods and the debug server call while the game
// runs. Each setter checks or clamps its input, stores it in the run-time
// settings (g_host_presentation, host_runtime_settings) and forwards it to
// the renderer, the GPU's widescreen layer, the GTE, the sound processor,
// the native view or the presenter. Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

extern "C" {
PSX_API int32_t psx_video_get_supersampling(void);
PSX_API int32_t psx_video_get_antialiasing(void);
PSX_API int32_t psx_video_get_antialiasing_factor(void);
PSX_API int32_t psx_video_get_screen_model(void);
PSX_API int32_t psx_video_get_window_width(void);
PSX_API int32_t psx_video_get_vsync(void);
PSX_API int32_t psx_audio_get_spu_hq(void);
PSX_API int32_t psx_ws_get_native_wide(void);
PSX_API int32_t psx_frame_interpolation_enabled(void);
// Each pointer may be null.
PSX_API int32_t psx_video_get_scanlines(float* strength);
PSX_API void psx_video_get_aspect(int32_t* num, int32_t* den);
// 0 while no stretch is set; else 1 with its terms.
PSX_API int32_t psx_video_get_display_stretch(int32_t* num, int32_t* den);
PSX_API int32_t psx_video_get_native_depth_test(void);
PSX_API void psx_video_set_native_depth_test(int32_t on);

// The strength counts only within 0 … 1.
PSX_API void psx_video_set_scanlines(int32_t on, float strength);
PSX_API void psx_video_set_supersampling(int32_t factor);        // 1 … 8
PSX_API void psx_video_set_antialiasing(uint32_t mode);          // above 5: off
PSX_API void psx_video_set_antialiasing_factor(uint32_t factor); // 1, 2, 4, 8, 16, else 4
PSX_API void psx_video_set_screen_model(int32_t model);          // 0 … 3
PSX_API void psx_video_set_window_width(int32_t width);          // 640 … 7,680
PSX_API void psx_video_set_vsync(int32_t mode);                  // -1, 0, 1
PSX_API void psx_audio_set_spu_hq(int32_t on);
PSX_API void psx_frame_interpolation_set(int32_t on);
PSX_API void psx_frame_interpolation_set_suspended(int32_t suspended);
// 1 applied, 0 rejected, -1 when the presentation host refused the period.
PSX_API int32_t psx_native_semantic_fps_set(int32_t fps);
PSX_API void psx_ws_set_native_wide(int32_t on);
// 1 applied, 0 rejected.
PSX_API int32_t psx_video_set_aspect_runtime(int32_t num, int32_t den, int32_t native_wide);
PSX_API int32_t psx_debug_display_aspect(uint32_t num, uint32_t den, int32_t adaptive);
PSX_API int32_t psx_video_set_display_stretch(int32_t num, int32_t den);
}

// The window size for a requested width at num:den on a display whose
// usable area is usable_w x usable_h (0 or less: unknown).
void host_window_fit(int32_t width, int32_t num, int32_t den, int32_t usable_w, int32_t usable_h, int32_t* out_w,
                     int32_t* out_h);

// The temporal cull guard (8 pixels) and the world-map terrain's temporal
// coverage, both on only in native render mode with 60 fps smoothing.
void host_native_temporal_guard_apply(bool smooth);
