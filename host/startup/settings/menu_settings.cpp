// The in-game menu's preferences (see menu_settings.h). Other keys the menu
// marks take effect through the normal start-up load of settings.toml.
#include "host/startup/settings/menu_settings.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <exception>
#include <filesystem>

#include "config/user_settings.h"
#include "game/authority/free_camera/free_camera.h"
#include "host/frame/present.h"
#include "host/osd/osd.h"
#include "host/runtime/video_settings.h"
#include "host/startup/settings/settings_phase.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "render/gl/native_view/gl_native_settings.h"
#include "render/gl/presentation/gl_post.h"
#include "render/native_gpu/native_settings.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {
// Moves the in-game menu's settings between the running program and settings.toml. A save takes a
// mask of changed settings, loads the file, reads the live value behind each marked bit from the
// video, audio, renderer or camera code and writes the whole record back. Start-up goes the other
// way for the keys that the general settings phase does not apply. The fast map load switch has
// its own path, which changes the CD-ROM policy first and records it afterwards. The functions
// share the path from host_settings_path, and exceptions from loading or saving are caught and
// reported here.
constexpr uint32_t kAspect = 0x000001;
constexpr uint32_t kWindowWidth = 0x000002;
constexpr uint32_t kFullscreen = 0x000004;
constexpr uint32_t kVsync = 0x000008;
constexpr uint32_t kSupersampling = 0x000010;
constexpr uint32_t kTextureFilter = 0x000020;
constexpr uint32_t kSpriteFilter = 0x000040;
constexpr uint32_t kAnisotropy = 0x000080;
constexpr uint32_t kAntialiasing = 0x000100;
constexpr uint32_t kAntialiasingFactor = 0x000200;
constexpr uint32_t kFrameRate = 0x000400;
constexpr uint32_t kDithering = 0x000800;
constexpr uint32_t kScreenModel = 0x001000;
constexpr uint32_t kZBuffer = 0x002000;
constexpr uint32_t kMipmaps = 0x004000;
constexpr uint32_t kWireframe = 0x008000;
constexpr uint32_t kDepthView = 0x010000;
constexpr uint32_t kBackdropStretch = 0x020000;
constexpr uint32_t kBackdropPercent = 0x040000;
constexpr uint32_t kVolume = 0x080000;
constexpr uint32_t kSpuHq = 0x100000;
constexpr uint32_t kHdTextures = 0x200000;
constexpr uint32_t kBarVisible = 0x400000;
constexpr uint32_t kCamera = 0x800000;
}  // namespace


namespace {

// The camera is stored as one group: a single bit marks it, and one flag, camera_present, tells
// the restore that the fields may be used. A field added here needs its counterpart in
// restore_camera, or it is saved but not applied at the next start.
void save_camera(CorvaneV4::UserSettings& s) {
  psx_free_camera_settings c{};
  psx_free_camera_get_settings(&c);
  s.camera_present = true;
  s.camera_enabled = c.enabled != 0, s.camera_fly_keys = c.fly_keys != 0, s.camera_capture_input = c.capture_input != 0;
  s.camera_mouse_look = c.mouse_look != 0, s.camera_invert_y = c.invert_y != 0;
  s.camera_wheel_dolly = c.wheel_dolly != 0, s.camera_pan = c.pan != 0;
  s.camera_fly_speed = c.fly_speed, s.camera_rotation_speed = c.rotation_speed;
  s.camera_look_sensitivity = c.look_sensitivity, s.camera_wheel_step = c.wheel_step;
  s.camera_pan_factor = c.pan_factor;
}

// Builds a complete camera record from the file and hands it over in one call, so a field left out
// here would reach the camera as zero.
void restore_camera(const CorvaneV4::UserSettings& s) {
  psx_free_camera_settings c{};
  c.enabled = s.camera_enabled, c.fly_keys = s.camera_fly_keys, c.capture_input = s.camera_capture_input;
  c.mouse_look = s.camera_mouse_look, c.invert_y = s.camera_invert_y;
  c.wheel_dolly = s.camera_wheel_dolly, c.pan = s.camera_pan;
  c.fly_speed = s.camera_fly_speed, c.rotation_speed = s.camera_rotation_speed;
  c.look_sensitivity = s.camera_look_sensitivity, c.wheel_step = s.camera_wheel_step;
  c.pan_factor = s.camera_pan_factor;
  psx_free_camera_set_settings(&c);
}

// Starts from what the file holds, so unmarked settings keep their stored values. Bits are tested
// independently, and one save can carry several of them.
bool save_marked(const std::filesystem::path& path, uint32_t changed, bool bar_visible) {
  CorvaneV4::UserSettings s = CorvaneV4::load_user_settings(path);
  if (s.parse_failed) return false;  // a damaged file is not replaced
  if (changed & kAspect) {
    // The stretch the player chose over the display's own aspect.
    int32_t num = 4, den = 3;
    // A stretch of 3:2 is shown over a 4:3 view, so saving the view's aspect would lose the
    // player's choice. The stored 3:2 is split into view and stretch again by the settings phase.
    // Without a usable stretch, meaning a failed call or a part of zero or less, the view's aspect
    // is stored.
    if (!psx_video_get_display_stretch(&num, &den) || num <= 0 || den <= 0) psx_video_get_aspect(&num, &den);
    s.aspect_ratio.set({num, den});
    // Written together with the ratio, so the file does not hold a freshly chosen aspect with
    // adaptive view still on.
    s.adaptive_view.set(false);
  }
  if (changed & kWindowWidth) s.window_width.set(psx_video_get_window_width());
  if (changed & kFullscreen) {
    SDL_Window* w = g_host_present_target.window;
    // Without a window the setting is stored as 0, not fullscreen.
    s.fullscreen.set(w && (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) ? 1 : 0);
  }
  if (changed & kVsync) s.vsync.set(psx_video_get_vsync());
  if (changed & kSupersampling) s.supersampling.set(psx_video_get_supersampling());
  if (changed & kTextureFilter) s.texture_filtering.set(gr_texture_filter());
  if (changed & kSpriteFilter) s.sprite_filtering.set(gl_renderer_sprite_filter());
  if (changed & kAnisotropy) s.anisotropic_filtering.set(gl_renderer_anisotropy());
  // The factor goes out with the mode even when its own bit is clear, so the pair in the file is
  // the pair in effect.
  if (changed & kAntialiasing) {
    s.antialiasing.set(psx_video_get_antialiasing());
    s.antialiasing_factor.set(psx_video_get_antialiasing_factor());
  }
  if (changed & kAntialiasingFactor) s.antialiasing_factor.set(psx_video_get_antialiasing_factor());
  if (changed & kFrameRate) s.fps.set(gl_renderer_native_interpolation_fps());
  if (changed & kDithering) s.dithering.set(gpu_dithering_enabled() != 0);
  if (changed & kScreenModel) s.crt_filter.set(psx_video_get_screen_model());
  if (changed & kZBuffer) s.z_buffer.set(psx_video_get_native_depth_test() != 0);
  if (changed & kMipmaps) s.texture_mipmaps.set(gl_renderer_debug_mipmaps() != 0);
  if (changed & kWireframe) s.wireframe.set(gl_renderer_native_wireframe() != 0);
  if (changed & kDepthView) s.depth_view.set(gl_renderer_native_depth_view());
  if (changed & kBarVisible) s.menu_bar_visible.set(bar_visible);
  if (changed & kBackdropStretch) s.backdrop_stretch.set(g_ws_bd_stretch_on != 0);
  if (changed & kBackdropPercent) s.backdrop_stretch_percent.set(g_ws_bd_stretch_pct);
  if (changed & kVolume) s.volume.set(host_volume_get());
  if (changed & kSpuHq) s.spu_hq.set(psx_audio_get_spu_hq() != 0);
  if (changed & kHdTextures) {
    // The record starts zeroed, so replacements count as off unless the call reports them enabled.
    HdTextureRuntimeStats hd{};
    hd_texture_runtime_stats(&hd);
    s.hd_texture_replacements.set(hd.enabled != 0);
  }
  if (changed & kCamera) save_camera(s);
  return CorvaneV4::save_user_settings(path, s);
}

}  // namespace

bool psx_runtime_menu_save_settings(uint32_t changed, bool bar_visible) {
  const auto& path = host_settings_path();
  if (path.empty()) return false;
  try {
    // The mask keeps the 24 bits declared above, up to 0x800000 for the camera; higher bits are
    // dropped. Exceptions end here and become a false result, so the caller sees one kind of
    // failure.
    return save_marked(path, changed & 0xFFFFFF, bar_visible);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane: cannot save menu settings: %s\n", e.what());
    return false;
  }
}

bool psx_runtime_menu_restore_settings(void) {
  const auto& path = host_settings_path();
  if (path.empty()) return true;
  try {
    // A damaged file reads as defaults with nothing present: nothing applies.
    const CorvaneV4::UserSettings s = CorvaneV4::load_user_settings(path);
    // These keys are not applied by the settings phase, so this is where they take effect. An
    // absent key makes no call and leaves the current state alone.
    if (s.z_buffer.present) psx_video_set_native_depth_test(s.z_buffer.value ? 1 : 0);
    if (s.texture_mipmaps.present) gl_renderer_set_debug_mipmaps(s.texture_mipmaps.value ? 1 : 0);
    if (s.wireframe.present) gl_renderer_set_native_wireframe(s.wireframe.value ? 1 : 0);
    if (s.depth_view.present) gl_renderer_set_native_depth_view(s.depth_view.value);
    if (s.backdrop_stretch.present) g_ws_bd_stretch_on = s.backdrop_stretch.value ? 1 : 0;
    if (s.backdrop_stretch_percent.present) g_ws_bd_stretch_pct = s.backdrop_stretch_percent.value;
    if (s.hd_texture_replacements.present) hd_texture_runtime_set_enabled(s.hd_texture_replacements.value ? 1 : 0);
    if (s.camera_present) restore_camera(s);
    // An absent key means a visible bar, whatever default the record carries.
    return s.menu_bar_visible.present ? s.menu_bar_visible.value : true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane: cannot restore menu settings: %s\n", e.what());
    return true;
  }
}

int psx_fast_map_load_set(int on) {
  if (!cdrom_data_read_policy_available()) return -1;
  // The policy changes before the file is touched, so a result of -2 still leaves the new policy
  // running for this session; just the stored value is missing.
  cdrom_set_data_read_policy_enabled(on ? 1 : 0);
  const auto& path = host_settings_path();
  if (path.empty()) return 0;  // nothing to record it in
  try {
    CorvaneV4::UserSettings s = CorvaneV4::load_user_settings(path);
    // As in save_marked, a file that did not parse is left as it is, since saving would replace
    // the player's text with defaults.
    if (s.parse_failed) return -2;
    s.fast_map_load.set(on != 0);
    return CorvaneV4::save_user_settings(path, s) ? 0 : -2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane: cannot save Fast map load: %s\n", e.what());
    return -2;
  }
}
