// A launcher model of a PlayStation test record without a window, for the
// tests that only read and change the model. Its key-binding files
// (keybinds.ini and input.ini beside it) live in a temporary folder of its
// own, removed with the model.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/launcher_model.h"
#include "support/temp_path.h"

namespace launcher_test {

// The edit sets what the host offers and the settings it starts from.
struct BareModel {
  explicit BareModel(const std::function<void(ValethLauncherCHost&, ValethLauncherCSettings&)>& edit = nullptr) {
    std::string pattern = test_support::temp_path("corvane-bare-model-XXXXXX");
    if (const char* made = mkdtemp(pattern.data())) folder = made;
    keybinds = folder + "/keybinds.ini";
    g_launcher_keybinds_path = keybinds.c_str();
    host.platform_name = "PLAYSTATION";
    settings.aa_factor = 1;
    settings.volume = 50;
    if (edit) edit(host, settings);
    launcher_model_init(m.get(), &settings, &host, nullptr);
  }
  ~BareModel() {
    if (g_launcher_keybinds_path == keybinds.c_str()) g_launcher_keybinds_path = nullptr;
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  BareModel(const BareModel&) = delete;
  BareModel& operator=(const BareModel&) = delete;

  std::string folder, keybinds;
  ValethLauncherCHost host{};
  ValethLauncherCSettings settings{};
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
};

}  // namespace launcher_test
