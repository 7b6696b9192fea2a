// The in-game menu's preferences (see menu_settings.h). Other keys the menu
// marks take effect through the normal start-up load of settings.toml.
#include "host/startup/menu_settings.h"

#include "config/user_settings.h"
#include "host/osd/osd.h"
#include "host/startup/settings_phase.h"
#include "render/gl/gl_post.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {
// Copies the live renderer, backdrop and volume values that a bit mask marks as changed into the
// settings file, and puts the backdrop values back at start. Saving loads the file first and
// overwrites just the marked keys, so the other values it read are written out again with them.
// Both functions ask host_settings_path for the file, so that path has to be set before either can
// do any work.
constexpr uint32_t kTextureFilter = 0x000020;
constexpr uint32_t kSpriteFilter = 0x000040;
constexpr uint32_t kDithering = 0x000800;
constexpr uint32_t kBackdropStretch = 0x020000;
constexpr uint32_t kBackdropPercent = 0x040000;
constexpr uint32_t kVolume = 0x080000;
constexpr uint32_t kBarVisible = 0x400000;
}  // namespace

bool psx_runtime_menu_save_settings(uint32_t changed, bool bar_visible) {
  const auto& path = host_settings_path();
  if (path.empty()) return false;
  CorvaneV4::UserSettings s = CorvaneV4::load_user_settings(path);
  if (changed & kTextureFilter) s.texture_filtering.set(gr_texture_filter());
  if (changed & kSpriteFilter) s.sprite_filtering.set(gl_renderer_sprite_filter());
  if (changed & kDithering) s.dithering.set(gpu_dithering_enabled() != 0);
  if (changed & kBarVisible) s.menu_bar_visible.set(bar_visible);
  if (changed & kBackdropStretch) s.backdrop_stretch.set(g_ws_bd_stretch_on != 0);
  if (changed & kBackdropPercent) s.backdrop_stretch_percent.set(g_ws_bd_stretch_pct);
  if (changed & kVolume) s.volume.set(host_volume_get());
  return CorvaneV4::save_user_settings(path, s);
}

// A backdrop global is touched only when its key is present, so an absent key leaves the value it
// already had. With no settings path the bar is reported visible.
bool psx_runtime_menu_restore_settings(void) {
  const auto& path = host_settings_path();
  if (path.empty()) return true;
  const CorvaneV4::UserSettings s = CorvaneV4::load_user_settings(path);
  if (s.backdrop_stretch.present) g_ws_bd_stretch_on = s.backdrop_stretch.value ? 1 : 0;
  if (s.backdrop_stretch_percent.present) g_ws_bd_stretch_pct = s.backdrop_stretch_percent.value;
  return s.menu_bar_visible.value;
}
