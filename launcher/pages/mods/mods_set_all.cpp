// Enable or disable all (see mods_set_all.h). The snapshot is taken before
// anything changes, so the rollback restores each switched row to the flag
// it had; the failing switch's error is kept before the rollback because
// every successful rollback switch clears the provider's error text.
#include "launcher/pages/mods/mods_set_all.h"

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/core/launcher_entry.h"
#include "launcher/pages/mods/mod_page_text.h"
#include "launcher/pages/mods/mod_status.h"

void launcher_ui_mods_set_all(LauncherModel* m, bool enable) {
  const ValethLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_at || !p->enable_feature) return;

  std::vector<ValethLauncherCModFeature> snapshot(size_t(std::max(0, p->feature_count(p->user))));
  for (size_t i = 0; i < snapshot.size(); ++i) {
    snapshot[i] = {};
    if (!p->feature_at(p->user, int(i), &snapshot[i])) {
      launcher_ui_mod_error_status(m);
      return;
    }
  }

  std::vector<size_t> switched;
  for (size_t i = 0; i < snapshot.size(); ++i) {
    const ValethLauncherCModFeature& f = snapshot[i];
    if (bool(f.enabled) == enable) continue;
    if (p->enable_feature(p->user, f.package_id, f.id, enable ? 1 : 0)) {
      switched.push_back(i);
      continue;
    }
    const char* error = launcher_ui_mod_provider_error(p);
    const std::string saved = error ? std::string(error).substr(0, 255) : std::string();
    for (auto it = switched.rbegin(); it != switched.rend(); ++it) {
      const ValethLauncherCModFeature& back = snapshot[*it];
      p->enable_feature(p->user, back.package_id, back.id, back.enabled ? 1 : 0);
    }
    if (!saved.empty()) snprintf(m->mod_status_text, sizeof m->mod_status_text, "%s", saved.c_str());
    else launcher_ui_mod_error_status(m);
    return;
  }
  snprintf(m->mod_status_text, sizeof m->mod_status_text, "%s",
           launcher_i18n_text(enable ? "All mod features enabled. Changes apply on PLAY."
                                     : "All mod features disabled. Changes apply on PLAY."));
}
