// The enhancements built into the program as mod plugins (load
// acceleration, CD-ROM speed, PGXP precision, bezel artwork) and the
// in-game menu's list and switch of the selected packages' features. The
// packages that enable the plugins are ordinary packages (mods/bundled/).
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace CorvaneV4 {

struct ModRuntimeFeature {
  std::string package_id, feature_id, label, description;
  bool enabled, live;  // live: switchable while the game runs
};

// Every listed feature of the selected packages, in package id then
// declaration order.
std::vector<ModRuntimeFeature> mod_runtime_features();
// Switches a live feature now, stores and saves the choice; false with the
// reason when the feature is not live or the choice cannot be stored (then
// nothing changes).
bool mod_runtime_set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled,
                                     std::string* error);

}  // namespace CorvaneV4
