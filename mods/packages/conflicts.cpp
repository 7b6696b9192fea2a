// Conflicts and removal. No two active packages may conflict: switching a
// package on switches off the active packages it conflicts with, and after
// a state load the first package of each conflicting group (by id) stays on.
// Switching off changes selections in memory only; the caller saves.
// remove_version is the one operation here that touches the disk.
#include <algorithm>
#include <system_error>

#include "mods/packages/mod_error.h"
#include "mods/packages/mod_package_manager.h"
#include "mods/packages/mod_selection.h"
#include "mods/packages/mod_version.h"

namespace CorvaneV4 {

namespace fs = std::filesystem;

namespace {

bool lists(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// Conflict is symmetric: one side listing the other's id is enough. If a lists b and b lists
// nothing, both argument orders give true, so callers need not care which package declared it.
bool mod_packages_conflict(const ModPackage& a, const ModPackage& b) {
  return lists(a.conflicts, b.id) || lists(b.conflicts, a.id);
}

// Names the first active package in catalogue order that conflicts with the selected version of
// id, or gives an empty string when there is none or nothing is selected. The package itself need
// not be active, so this can be asked before switching it on.
std::string ModPackageManager::conflict_blocker(const std::string& id) const {
  const ModPackage* package = selected_package(id);
  if (!package) return {};
  for (const auto& [other_id, versions] : catalogue) {
    // A package that lists its own id never blocks itself.
    if (other_id == id) continue;
    const ModPackage* other = selected_package(other_id);
    if (other && mod_package_active(*other, effective_selection(other_id)) && mod_packages_conflict(*package, *other))
      return other->name;
  }
  return {};
}

void ModPackageManager::disable_package(const std::string& id) {
  const ModPackage* package = selected_package(id);
  if (!package) return;
  // Indexing creates the entry when the package has none yet, so the off state is recorded
  // explicitly.
  ModSelection& selection = selections[id];
  selection.enabled = false;
  // Only the enabled flags change; stored option values survive for when the feature is switched
  // on again.
  for (const ModFeature& f : package->features)
    if (!f.legacy) selection.features[f.id].enabled = false;
}

void ModPackageManager::disable_conflicts_with(const ModPackage& package) {
  std::vector<std::string> blocking;
  for (const auto& [other_id, versions] : catalogue) {
    if (other_id == package.id) continue;
    const ModPackage* other = selected_package(other_id);
    if (other && mod_package_active(*other, effective_selection(other_id)) && mod_packages_conflict(package, *other))
      blocking.push_back(other_id);
  }
  // Runs after the loop, so every package was judged against the selections as they stood before
  // the first switch-off.
  for (const std::string& other_id : blocking) disable_package(other_id);
}

void ModPackageManager::reconcile_conflicts() {
  std::vector<const ModPackage*> kept;
  for (const auto& [id, versions] : catalogue) {
    const ModPackage* package = selected_package(id);
    if (!package || !mod_package_active(*package, effective_selection(id))) continue;
    // Compares with kept packages only, so a package already switched off blocks nobody. With a, b
    // and c active, a against b and b against c, a stays, b goes off and c stays.
    const bool blocked = std::any_of(kept.begin(), kept.end(),
                                     [&](const ModPackage* k) { return mod_packages_conflict(*package, *k); });
    if (blocked) disable_package(id);
    else kept.push_back(package);
  }
}

bool ModPackageManager::remove_version(const std::string& id, const std::string& version, std::string* error) {
  const ModPackage* in_use = selected_package(id);
  // Other versions of an active package pass this test; only the selected one is held.
  if (in_use && in_use->version == version && mod_package_active(*in_use, effective_selection(id)))
    return mod_fail(error, "cannot remove an active package version");

  for (const auto& [other_id, versions] : catalogue) {
    if (other_id == id) continue;
    const ModPackage* other = selected_package(other_id);
    if (!other || !mod_package_active(*other, effective_selection(other_id))) continue;
    for (const ModRequirement& dependency : other->dependencies)
      if (dependency.id == id && mod_version_satisfies(version, dependency.version))
        return mod_fail(error, "cannot remove a version required by " + other_id);
  }

  const auto versions = catalogue.find(id);
  if (versions == catalogue.end()) return mod_fail(error, "package version is not installed");
  const auto found = versions->second.find(version);
  if (found == versions->second.end()) return mod_fail(error, "package version is not installed");
  if (found->second.origin == ModPackageOrigin::Bundled)
    return mod_fail(error, "cannot remove a bundled package; it ships with the game");

  // The trust entry goes, and is saved, before the files do, so saved trust cannot outlast a
  // deleted version. A failed save puts the digest back and leaves the folder untouched.
  const auto trusted = native_trust.find({id, version});
  if (trusted != native_trust.end()) {
    const std::string digest = trusted->second;
    native_trust.erase(trusted);
    if (!save_state(error)) {
      native_trust[{id, version}] = digest;
      return false;
    }
  }

  std::error_code ec;
  // Must precede the erase below, because the folder path lives in the catalogue entry. On failure
  // the entry stays catalogued.
  fs::remove_all(found->second.root, ec);
  if (ec) return mod_fail(error, "cannot remove package version: " + ec.message());
  versions->second.erase(found);
  // Keeps the catalogue free of ids with no versions.
  if (versions->second.empty()) catalogue.erase(versions);
  return true;
}

}  // namespace CorvaneV4
