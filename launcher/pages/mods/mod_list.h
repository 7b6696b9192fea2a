// The themed mods view's list: group headings, mod features, installed
// packages, toolbar actions and the failed-package notice, rebuilt from the
// mod provider on every frame it is drawn. Front-end thread.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/core/launcher_mod_provider.h"
#include "runtime/core/export.h"

struct LauncherModListEntry {
  static constexpr int32_t kind_heading = 0, kind_feature = 1, kind_action = 2, kind_package = 3,
                           kind_load_failures = 4;
  int32_t kind = kind_heading;
  std::string text;  // group, feature, package or action label, or the notice
  int32_t index = -1;  // the provider's feature or package index; -1 otherwise
  ValethLauncherCModFeature feature{};  // kind feature only
  ValethLauncherCModPackage package{};  // kind package only
  std::string hint;                     // an action's one-line description
  std::function<void()> action;         // what an action entry does
};

// One feature row with the provider index it came from.
struct LauncherModFeatureRow {
  int32_t index;
  ValethLauncherCModFeature row;
};

// The order every mods page lists features in: group, name, package id,
// feature id, each compared byte for byte (capitals before small letters).
PSX_API bool launcher_ui_mod_feature_less(const ValethLauncherCModFeature& a, const ValethLauncherCModFeature& b);
// Sorts rows in that order; rows equal on all four keys keep their order.
PSX_API void launcher_ui_mod_sort_features(std::vector<LauncherModFeatureRow>& rows);
// The provider offers the five operations the feature pages need.
PSX_API bool launcher_ui_mod_has_feature_ops(const ValethLauncherCModProvider* provider);

// Mode 0: the sorted, grouped feature list with the failed-package notice;
// any other mode, or a provider without the feature operations: the
// packages in the provider's order. A null provider gives an empty list.
PSX_API std::vector<LauncherModListEntry> launcher_ui_mod_list_build(const ValethLauncherCModProvider* provider,
                                                                     int mode);
