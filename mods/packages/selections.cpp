// Selections: what the player chose for each package, and what that means.
// The effective selection of an id is its stored one or an empty one; the
// effective package is the catalogued package of the selected version (the
// newest when none is selected). Queries never insert into a map; the
// setters insert the entries they fill, and only when they succeed.
#include <system_error>

#include "config/toml_shape.h"
#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_error.h"
#include "mods/packages/mod_package_manager.h"
#include "mods/packages/mod_selection.h"
#include "mods/packages/mod_version.h"

namespace CorvaneV4 {

namespace fs = std::filesystem;

namespace {

const ModResource* find_resource(const ModPackage& package, const std::string& feature, const std::string& id) {
  for (const ModResource& r : package.resources)
    if (r.feature == feature && r.id == id) return &r;
  return nullptr;
}

}  // namespace

// A legacy feature has no switch of its own and follows the package-wide one. For other features a
// stored choice beats the default, so a stored false wins over default_enabled true. An entry
// whose `enabled` is unset, holding only values or resource paths, still follows the default.
bool mod_feature_active(const ModFeature& feature, const ModSelection& selection) {
  if (feature.legacy) return selection.enabled;
  const auto entry = selection.features.find(feature.id);
  if (entry != selection.features.end() && entry->second.enabled.has_value()) return *entry->second.enabled;
  return feature.default_enabled;
}

// One active feature is enough. A package without features is inactive even when its selection
// says enabled.
bool mod_package_active(const ModPackage& package, const ModSelection& selection) {
  for (const ModFeature& f : package.features)
    if (mod_feature_active(f, selection)) return true;
  return false;
}

// Tries the stored value, then the declared default. An empty result can mean an undeclared option
// or a value that is itself empty. Stored text is returned unchecked, so callers needing a number
// parse it themselves, as option_sum does.
std::string mod_option_value(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                             const std::string& option) {
  if (const ModFeature* f = package.find_feature(feature)) {
    const std::map<std::string, std::string>* values = nullptr;
    // Legacy values sit directly on the selection, the map set_option writes; other features have
    // a map each.
    if (f->legacy) {
      values = &selection.values;
    } else if (const auto entry = selection.features.find(feature); entry != selection.features.end()) {
      values = &entry->second.values;
    }
    if (values) {
      const auto stored = values->find(option);
      if (stored != values->end()) return stored->second;
    }
  }
  const ModOption* declared = package.find_option(feature, option);
  return declared ? declared->default_value : std::string();
}

// Returns a reference into `selections`, or to one shared empty record. Don't hold it across
// load_state, which clears the map.
const ModSelection& ModPackageManager::effective_selection(const std::string& id) const {
  static const ModSelection kNone;
  const auto stored = selections.find(id);
  return stored == selections.end() ? kNone : stored->second;
}

const ModPackage* ModPackageManager::selected_package(const std::string& id) const {
  return mod_find_package(catalogue, id, effective_selection(id).version);
}

const ModFeature* ModPackageManager::selected_feature(const std::string& id, const std::string& feature) const {
  const ModPackage* package = selected_package(id);
  return package ? package->find_feature(feature) : nullptr;
}

// False also when the package, its selected version or the feature is not found.
bool ModPackageManager::feature_enabled(const std::string& id, const std::string& feature) const {
  const ModFeature* f = selected_feature(id, feature);
  return f && mod_feature_active(*f, effective_selection(id));
}

std::string ModPackageManager::feature_option_value(const std::string& id, const std::string& feature,
                                                    const std::string& option) const {
  const ModPackage* package = selected_package(id);
  return package ? mod_option_value(*package, effective_selection(id), feature, option) : std::string();
}

// Gives back the path as stored, without looking at the disk again. Empty for a legacy feature and
// when no path was chosen.
fs::path ModPackageManager::feature_resource_path(const std::string& id, const std::string& feature,
                                                  const std::string& resource) const {
  const ModFeature* f = selected_feature(id, feature);
  if (!f || f->legacy) return {};
  const ModSelection& selection = effective_selection(id);
  const auto entry = selection.features.find(feature);
  if (entry == selection.features.end()) return {};
  const auto path = entry->second.resources.find(resource);
  return path == entry->second.resources.end() ? fs::path() : fs::path(path->second);
}

// Changes memory only, as the other setters do; the choice reaches state.toml through save_state.
bool ModPackageManager::set_enabled(const std::string& id, bool enabled, std::string* error) {
  if (!catalogue.contains(id)) return mod_fail(error, "package is not installed");
  const ModPackage* package = selected_package(id);
  if (!package) return mod_fail(error, "package/version is not installed");
  if (!mod_is_legacy_package(*package)) return mod_fail(error, "feature-style packages must be enabled per feature");
  selections[id].enabled = enabled;
  // Runs after the switch is stored, and only when turning on.
  if (enabled) disable_conflicts_with(*package);
  return true;
}

// Searches the catalogue directly instead of using selected_package, so a selection naming a
// version that is no longer installed can still be moved to one that is.
bool ModPackageManager::select_version(const std::string& id, const std::string& version, std::string* error) {
  const auto versions = catalogue.find(id);
  if (versions == catalogue.end()) return mod_fail(error, "package version is not installed");
  const auto chosen = versions->second.find(version);
  if (chosen == versions->second.end()) return mod_fail(error, "package version is not installed");
  ModSelection& selection = selections[id];
  selection.version = version;
  // Stored choices carry over, but defaults come from the new version: a feature with no stored
  // choice that is off by default in the old version and on in the new one becomes active here, so
  // conflicts are settled again.
  if (mod_package_active(chosen->second, selection)) disable_conflicts_with(chosen->second);
  return true;
}

bool ModPackageManager::set_option(const std::string& id, const std::string& option, const std::string& value,
                                   std::string* error) {
  const ModPackage* package = selected_package(id);
  if (!package) return mod_fail(error, "package/version is not installed");
  if (!mod_is_legacy_package(*package)) return mod_fail(error, "feature-style package options must name a feature");
  const ModOption* declared = package->find_option("legacy", option);
  if (!declared) return mod_fail(error, "unknown package option");
  // Checked against the selected version's declaration only; a later select_version does not check
  // the value again.
  if (!mod_option_accepts(*declared, value)) return mod_fail(error, "invalid option value");
  selections[id].values[option] = value;
  return true;
}

bool ModPackageManager::set_feature_resource_path(const std::string& id, const std::string& feature,
                                                  const std::string& resource, const fs::path& path,
                                                  std::string* error) {
  const ModFeature* f = selected_feature(id, feature);
  // A non-null f came from the same selected_package lookup, so the dereference cannot meet null.
  // Testing f first is what guarantees that.
  const ModResource* declared = f && !f->legacy ? find_resource(*selected_package(id), feature, resource) : nullptr;
  if (!declared) return mod_fail(error, "unknown feature resource");
  if (path.empty()) return mod_fail(error, "resource path is empty");
  // state.toml can hold only UTF-8 text; a path changed on its way there
  // would name another file.
  if (!toml_read::utf8_well_formed(path.native())) return mod_fail(error, "resource path is not valid UTF-8");
  const bool wants_folder = declared->format == "directory" || declared->format == "folder";
  // The error code keeps fs::status from throwing and is not read: a missing or unreadable path
  // yields a status that is neither directory nor regular file, so both checks below refuse it.
  // Symlinks are followed.
  std::error_code probe;
  const fs::file_status status = fs::status(path, probe);
  if (wants_folder && !fs::is_directory(status)) return mod_fail(error, "selected resource path is not a directory");
  if (!wants_folder && !fs::is_regular_file(status)) return mod_fail(error, "selected resource path is not a file");
  // May create the feature's entry with `enabled` unset, which leaves it on its default for now;
  // the next save writes that default out as a fixed choice.
  selections[id].features[feature].resources[resource] = path.native();
  return true;
}

}  // namespace CorvaneV4
