// A launcher model built from a PlayStation host record, for the tests of
// the model's parts: the host and the settings block may be changed before
// launcher_model_init runs.
#pragma once

#include <functional>

#include "launcher/core/launcher_model.h"

namespace launcher_test {

inline void init_psx_model(LauncherModel* model, const std::function<void(ValethLauncherCHost&)>& host_edit = nullptr,
                           const std::function<void(ValethLauncherCSettings&)>& settings_edit = nullptr,
                           const char* platform = "PLAYSTATION") {
  ValethLauncherCHost host{};
  host.platform_name = platform;
  ValethLauncherCSettings settings{};
  settings.aa_factor = 1;
  settings.rewind_depth = 100;
  settings.rewind_interval = 4;
  if (host_edit) host_edit(host);
  if (settings_edit) settings_edit(settings);
  launcher_model_init(model, &settings, &host, nullptr);
}

}  // namespace launcher_test
