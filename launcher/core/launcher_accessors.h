// The settings accessors of the launcher model: for each setting the pages
// show, a family of functions that steps it to its next value (cycle), flips
// it (toggle), sets it or gives its display text (label). They keep every
// value inside the set launcher_model_init accepts and do nothing when the
// host does not offer the setting. Label texts are constants, host list
// entries or a static buffer per function, valid until its next call.
// Front-end thread only.
#pragma once

#include "launcher/core/launcher_model.h"

// Toggles.
PSX_API void launcher_model_toggle_filter(LauncherModel* model);
PSX_API void launcher_model_toggle_affine_filter(LauncherModel* model);
PSX_API void launcher_model_toggle_frame_blend(LauncherModel* model);
PSX_API void launcher_model_toggle_widescreen(LauncherModel* model);
PSX_API void launcher_model_toggle_adaptive_view(LauncherModel* model);
PSX_API int launcher_model_toggle_texture_filter(LauncherModel* model);
PSX_API int launcher_model_toggle_sprite_filter(LauncherModel* model);
PSX_API int launcher_model_toggle_geometry_correction(LauncherModel* model);
PSX_API int launcher_model_toggle_perspective_texturing(LauncherModel* model);
PSX_API int launcher_model_toggle_dithering(LauncherModel* model);
PSX_API int launcher_model_toggle_spu_hq(LauncherModel* model);
PSX_API void launcher_model_toggle_rewind_enabled(LauncherModel* model);
PSX_API int launcher_model_toggle_skip_fmv(LauncherModel* model);
PSX_API int launcher_model_toggle_turbo_loads(LauncherModel* model);
PSX_API void launcher_model_toggle_fullscreen(LauncherModel* model);
PSX_API void launcher_model_toggle_vsync(LauncherModel* model);
PSX_API void launcher_model_toggle_renderer(LauncherModel* model);

// Cycles.
PSX_API void launcher_model_cycle_scale(LauncherModel* model);
PSX_API void launcher_model_cycle_scaling_filter(LauncherModel* model);
PSX_API void launcher_model_cycle_freq(LauncherModel* model);
PSX_API void launcher_model_cycle_window_size(LauncherModel* model);
PSX_API void launcher_model_cycle_supersampling(LauncherModel* model);
PSX_API void launcher_model_cycle_aa(LauncherModel* model);
// Sets the AA mode; TAA (3) caps the factor at 4.
PSX_API void launcher_model_set_aa_mode(LauncherModel* model, int mode);
PSX_API void launcher_model_cycle_aa_factor(LauncherModel* model);
PSX_API void launcher_model_cycle_anisotropic_filtering(LauncherModel* model);
PSX_API void launcher_model_cycle_fmv_filter(LauncherModel* model);
PSX_API void launcher_model_cycle_screen_kind(LauncherModel* model);
PSX_API void launcher_model_cycle_fps(LauncherModel* model);
PSX_API void launcher_model_cycle_rewind_depth(LauncherModel* model);
PSX_API void launcher_model_cycle_rewind_interval(LauncherModel* model);
PSX_API void launcher_model_cycle_vsync(LauncherModel* model);
PSX_API void launcher_model_cycle_fullscreen(LauncherModel* model);
PSX_API void launcher_model_cycle_language(LauncherModel* model);
PSX_API void launcher_model_cycle_display_layout(LauncherModel* model);
PSX_API void launcher_model_cycle_deadzone_pct(LauncherModel* model);
PSX_API void launcher_model_cycle_view_mode(LauncherModel* model);
PSX_API void launcher_model_cycle_aspect(LauncherModel* model);

// Setters.
PSX_API void launcher_model_set_scale(LauncherModel* model, int factor);
PSX_API void launcher_model_set_run_ahead(LauncherModel* model, int frames);
PSX_API void launcher_model_set_renderer(LauncherModel* model, int index);
PSX_API void launcher_model_set_vsync(LauncherModel* model, int mode);
PSX_API void launcher_model_set_fps(LauncherModel* model, int index);
PSX_API void launcher_model_set_fullscreen(LauncherModel* model, int mode);
PSX_API void launcher_model_set_shader_path(LauncherModel* model, const char* path);
PSX_API void launcher_model_clear_shader_path(LauncherModel* model);
PSX_API int launcher_model_volume_delta(LauncherModel* model, int step);
PSX_API int launcher_model_ws_cells_delta(LauncherModel* model, int step);

// Queries and labels.
PSX_API const char* launcher_model_scale_label(const LauncherModel* model);
PSX_API const char* launcher_model_scaling_filter_label(const LauncherModel* model);
PSX_API const char* launcher_model_texture_filter_label(const LauncherModel* model);
PSX_API const char* launcher_model_sprite_filter_label(const LauncherModel* model);
PSX_API const char* launcher_model_anisotropic_filtering_label(const LauncherModel* model);
PSX_API const char* launcher_model_fmv_filter_label(const LauncherModel* model);
PSX_API const char* launcher_model_aa_label(const LauncherModel* model);
// The label aa_label would give with aa_mode set to mode; the model is
// left as it is.
PSX_API const char* launcher_model_aa_label_for(const LauncherModel* model, int mode);
PSX_API int launcher_model_has_aa_modes(const LauncherModel* model);
PSX_API const char* launcher_model_supersampling_label(const LauncherModel* model);
PSX_API const char* launcher_model_window_size_label(const LauncherModel* model);
PSX_API const char* launcher_model_freq_label(const LauncherModel* model);
PSX_API const char* launcher_model_vsync_label(const LauncherModel* model);
PSX_API const char* launcher_model_fullscreen_label(const LauncherModel* model);
PSX_API const char* launcher_model_fps_label(const LauncherModel* model);
PSX_API int launcher_model_fps_count(void);
PSX_API const char* launcher_model_fps_label_at(int index);
PSX_API int launcher_model_fps_index(const LauncherModel* model);
PSX_API const char* launcher_model_rewind_depth_label(const LauncherModel* model);
PSX_API const char* launcher_model_rewind_interval_label(const LauncherModel* model);
PSX_API int launcher_model_renderer_count(const LauncherModel* model);
PSX_API const char* launcher_model_renderer_label_at(const LauncherModel* model, int index);
PSX_API const char* launcher_model_renderer_label(const LauncherModel* model);
PSX_API const char* launcher_model_screen_kind_label(const LauncherModel* model);
PSX_API const char* launcher_model_language_label(const LauncherModel* model);
PSX_API const char* launcher_model_display_layout_label(const LauncherModel* model);
PSX_API const char* launcher_model_ws_cells_label(const LauncherModel* model);
PSX_API const char* launcher_model_deadzone_pct_label(const LauncherModel* model);
PSX_API int launcher_model_geometry_correction_inert(const LauncherModel* model);
PSX_API int launcher_model_aspect_offered(const LauncherModel* model, int choice);
PSX_API const char* launcher_model_view_mode_label(const LauncherModel* model);
PSX_API const char* launcher_model_aspect_label(const LauncherModel* model);
// "None", "Keyboard" (+ " + Mouse"), or the name of the player's gamepad.
PSX_API const char* launcher_model_player_src_label(const LauncherModel* model, int player);
// The generic button names 0..11 and the hotkey names 0..15; "?" otherwise.
PSX_API const char* launcher_button_name(int index);
PSX_API const char* launcher_hotkey_name(int index);
