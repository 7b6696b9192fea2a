// The PlayStation players' gamepad names (see psx_pad_sources.h).
#include "launcher/core/binds/psx_pad_sources.h"

#include <stdio.h>
#include <string.h>

#include "launcher/core/binds/bind_text.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/pad_binds.h"
#include "launcher/core/binds/pad_profiles.h"

namespace {

char s_input_ini[1024];

bool weak_name(const char* name) { return !name[0] || strcmp(name, "Gamepad") == 0; }

// "Controller", "Controller <guid>" or "Controller …<last 8 characters>".
void fallback_name(const char* guid, char* out, size_t size) {
  const size_t n = strlen(guid);
  if (n == 0)
    snprintf(out, size, "Controller");
  else if (n <= 7)
    snprintf(out, size, "Controller %s", guid);
  else
    snprintf(out, size, "Controller \xE2\x80\xA6%s", guid + n - 8);
}

}  // namespace

const char* launcher_binds_psx_input_ini(void) {
  const char* base = g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : "keybinds.ini";
  vui_pad_binds_sibling_path(base, "input.ini", s_input_ini, sizeof s_input_ini);
  return s_input_ini;
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
  if (!m || !m->platform_info || !m->platform_info->code || strcmp(m->platform_info->code, "psx") != 0) return;
  for (int i = 0; i < VALETH_LAUNCHER_PLAYERS; ++i) {
    const char* guid = m->settings_block.pad_guid[i];
    if (m->settings_block.source_kind[i] != 2 || !guid[0] || !weak_name(m->pad_name[i])) continue;
    vui_psx_pad_binds_name(launcher_binds_psx_input_ini(), guid, m->pad_name[i], sizeof m->pad_name[i]);
    if (weak_name(m->pad_name[i])) fallback_name(guid, m->pad_name[i], sizeof m->pad_name[i]);
  }
}
