// A launcher model of a PlayStation test record without a window, for the
// tests that only read and change the model.
#pragma once

#include <functional>
#include <memory>

#include "launcher/core/launcher_model.h"

namespace launcher_test {

// The edit sets what the host offers and the settings it starts from.
struct BareModel {
  explicit BareModel(const std::function<void(ValethLauncherCHost&, ValethLauncherCSettings&)>& edit = nullptr) {
    host.platform_name = "PLAYSTATION";
    settings.aa_factor = 1;
    settings.volume = 50;
    if (edit) edit(host, settings);
    launcher_model_init(m.get(), &settings, &host, nullptr);
  }
  ValethLauncherCHost host{};
  ValethLauncherCSettings settings{};
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
};

}  // namespace launcher_test
