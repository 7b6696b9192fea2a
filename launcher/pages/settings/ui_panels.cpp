/*
 * Holds the fixed table that ties a panel's name to its group, column kind, availability test and
 * draw function, and the lookups over it. A view normally goes through
 * launcher_ui_find_available_panel, which checks the platform's name list, then the table, then
 * the panel's test, and gives null if any of them fails. The tests read only the model and are
 * asked again at each lookup, so a panel can come and go as the model changes.
 */
#include "launcher/pages/settings/ui_panels.h"

#include <string.h>

#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_model.h"
#include "launcher/pages/settings/panel_pages.h"
#include "launcher/pages/settings/small_pages.h"

// The host record carries no online identity: the panel is never offered.
int launcher_ui_identity_available(const LauncherModel*) { return 0; }

int launcher_ui_save_available(const LauncherModel* m) {
  if (!m || !m->platform_info) return 0;
  const int kind = m->platform_info->save_kind;
  // Kind 2 is enough alone, kind 1 also needs the host's import support, and any other kind hides
  // the panel.
  return kind == 2 || (kind == 1 && m->has_sram_import);
}

int launcher_ui_tpak_available(const LauncherModel* m) { return m && m->transfer_pak_ports > 0; }

int launcher_ui_input_available(const LauncherModel* m) {
  return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
         launcher_model_virtual_stylus_available(m);
}

int launcher_ui_system_available(const LauncherModel* m) { return m && m->has_bios_select; }
int launcher_ui_solar_available(const LauncherModel* m) { return m && m->has_solar; }

namespace {

// Columns are name, group, kind, test and draw function. The scan stops at the null name, so new
// rows go above the last one; if a name appeared twice, the first row would win.
const LauncherPanel k_panels[] = {
    {"game", 0, 0, nullptr, launcher_ui_game_panel},
    {"controller", 0, 1, nullptr, launcher_ui_controller_panel},
    {"identity", 0, 1, launcher_ui_identity_available, launcher_ui_identity_page},
    {"save", 0, 2, launcher_ui_save_available, launcher_ui_save_panel},
    {"tpak", 0, 2, launcher_ui_tpak_available, launcher_ui_tpak_panel},
    {"video", 1, 0, nullptr, launcher_ui_video_panel},
    {"audio", 1, 1, nullptr, launcher_ui_audio_panel},
    {"input", 1, 1, launcher_ui_input_available, launcher_ui_input_page},
    {"system", 1, 1, launcher_ui_system_available, launcher_ui_system_panel},
    {"solar", 1, 1, launcher_ui_solar_available, launcher_ui_solar_panel},
    {"hotkeys", 1, 2, nullptr, launcher_ui_hotkeys_page},
    {"controller_config", 2, 2, nullptr, launcher_ui_controller_config_panel},
    {nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

const char* launcher_backend_name(void) { return "Dear ImGui"; }

const LauncherPanel* launcher_panels_all(void) { return k_panels; }

const LauncherPanel* launcher_panel_find(const char* name) {
  if (!name) return nullptr;
  for (const LauncherPanel* p = k_panels; p->name; ++p)
    if (strcmp(p->name, name) == 0) return p;
  return nullptr;
}

// Accepts null and reports it as unavailable, so the result of launcher_panel_find can be passed
// straight in.
bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model) {
  if (!panel) return false;
  return !panel->available || panel->available(model) != 0;
}

const LauncherPanel* launcher_ui_find_available_panel(const char* const* names, const char* name,
                                                      const LauncherModel* model) {
  if (!names || !name) return nullptr;
  bool listed = false;
  // The loop ends at the first match or at the list's null. A panel that is in the table but not
  // in this list is refused.
  for (const char* const* n = names; *n && !listed; ++n) listed = strcmp(*n, name) == 0;
  if (!listed) return nullptr;
  const LauncherPanel* p = launcher_panel_find(name);
  // A listed name without a table row makes p null, which the availability check turns into a null
  // result.
  return launcher_panel_available(p, model) ? p : nullptr;
}
