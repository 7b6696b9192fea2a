// The Camera and Mods menus: the free camera's controls, the fast map load
// and HD texture switches, and the selected packages' runtime features.
// The free camera and the feature list may be absent from a program, so
// they are weak and the menu checks them.
#include <imgui.h>

#include <string>
#include <vector>

#include "host/osd/osd.h"
#include "host/startup/settings/menu_settings.h"
#include "launcher/core/menu/runtime_menu_state.h"
#include "mods/runtime/builtin_features.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "state/netplay/netplay.h"

// The free camera's control panel (compact layout in this menu), when linked.
extern "C" bool psx_free_camera_draw_controls(bool compact) __attribute__((weak));

// Programs without the built-in features' library leave them undefined.
namespace CorvaneV4 {
std::vector<ModRuntimeFeature> mod_runtime_features() __attribute__((weak));
bool mod_runtime_set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled,
                                     std::string* error) __attribute__((weak));
}  // namespace CorvaneV4

namespace {

void features(bool netplay) {
  if (!&CorvaneV4::mod_runtime_features) return;
  for (const CorvaneV4::ModRuntimeFeature& f : CorvaneV4::mod_runtime_features()) {
    ImGui::PushID(f.package_id.c_str());
    ImGui::PushID(f.feature_id.c_str());
    if (ImGui::MenuItem(f.label.c_str(), f.live ? nullptr : "Restart required", f.enabled, f.live && !netplay)) {
      std::string error;
      if (!&CorvaneV4::mod_runtime_set_feature_enabled ||
          !CorvaneV4::mod_runtime_set_feature_enabled(f.package_id, f.feature_id, !f.enabled, &error))
        host_osd_push(error.c_str(), 3000);
    }
    ImGui::SetItemTooltip("%s", f.live ? f.description.c_str()
                                       : "Configure this feature in the launcher, then restart the game.");
    ImGui::PopID();
    ImGui::PopID();
  }
}

}  // namespace

void runtime_menu_camera() {
  if (!ImGui::BeginMenu("Camera")) return;
  if (&psx_free_camera_draw_controls && psx_free_camera_draw_controls(true)) runtime_menu_mark(kMenuChangedCamera);
  ImGui::EndMenu();
}

void runtime_menu_mods() {
  if (!ImGui::BeginMenu("Mods")) return;
  ImGui::TextDisabled("Changes apply immediately and are saved");
  const bool netplay = psx_netplay_active() != 0;
  if (netplay) ImGui::TextDisabled("Mods are locked during netplay");
  const bool fast = cdrom_data_read_policy_enabled() != 0;
  if (ImGui::MenuItem("Fast map load", nullptr, fast, cdrom_data_read_policy_available() && !netplay) &&
      psx_fast_map_load_set(fast ? 0 : 1) < 0)
    host_osd_push("Fast map load changed; could not save setting", 3000);
  HdTextureRuntimeStats hd{};
  hd_texture_runtime_stats(&hd);
  if (ImGui::MenuItem("HD texture replacements", nullptr, hd.enabled != 0, hd.active != 0 && !netplay)) {
    hd_texture_runtime_set_enabled(hd.enabled ? 0 : 1);
    runtime_menu_mark(kMenuChangedHdTextures);
  }
  ImGui::SetItemTooltip("Switch the texture packs loaded at launch on or off immediately.");
  ImGui::Separator();
  features(netplay);
  ImGui::EndMenu();
}
