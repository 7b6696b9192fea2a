// Helpers of the package manager tests: package records made in memory,
// mods roots made from the fixture package folders, texts that show a
// manager's whole state (so one comparison shows every difference), and a
// forked child that runs without root's privileges.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "mods/packages/mod_package_manager.h"
#include "mods/packages/resolve/resolve.h"
#include "support/unprivileged.h"

namespace mod_test {

namespace fs = std::filesystem;
using namespace CorvaneV4;

// ---- records ----

inline ModFeature feature(const std::string& id, const std::string& name, bool default_enabled = false) {
  ModFeature f;
  f.id = id;
  f.name = name;
  f.default_enabled = default_enabled;
  return f;
}

inline ModOption integer_option(const std::string& feature, const std::string& id, const std::string& label,
                                int64_t min, int64_t max, const std::string& default_value) {
  ModOption o;
  o.feature = feature;
  o.id = id;
  o.label = label;
  o.type = ModOptionType::Integer;
  o.min = min;
  o.max = max;
  o.default_value = default_value;
  return o;
}

inline ModOption choice_option(const std::string& feature, const std::string& id, const std::string& label,
                               std::vector<std::string> values, const std::string& default_value) {
  ModOption o;
  o.feature = feature;
  o.id = id;
  o.label = label;
  o.type = ModOptionType::Choice;
  for (const std::string& v : values) o.choices.push_back({v, v});
  o.default_value = default_value;
  return o;
}

inline ModConstraint requires_feature(const std::string& owner, const std::string& required,
                                      const std::string& option = "", const std::string& value = "") {
  ModConstraint c;
  c.feature = owner;
  c.kind = ModConstraintKind::RequiresFeature;
  c.requires_feature = required;
  c.requires_option = option;
  c.requires_value = value;
  return c;
}

// A package with the given features; without any it is a legacy package.
inline ModPackage package(const std::string& id, const std::string& version, std::vector<ModFeature> features = {}) {
  ModPackage p;
  p.format_version = 9;
  p.id = id;
  p.version = version;
  p.name = "Name of " + id;
  p.targets.push_back({"orvandale", "", ""});
  if (features.empty()) {
    ModFeature legacy = feature("legacy", p.name);
    legacy.legacy = true;
    features.push_back(legacy);
  }
  p.features = std::move(features);
  return p;
}

inline void add(ModPackageManager& m, ModPackage p) {
  const std::string id = p.id, version = p.version;
  m.catalogue[id][version] = std::move(p);
}

// ---- texts of state ----

inline std::string map_text(const std::map<std::string, std::string>& map) {
  std::string out = "{";
  for (const auto& [k, v] : map) out += (out.size() > 1 ? "," : "") + k + "=" + v;
  return out + "}";
}

inline std::string selection_text(const ModSelection& s) {
  std::string out = std::string("enabled=") + (s.enabled ? "1" : "0") + " version=" + s.version +
                    " values=" + map_text(s.values);
  for (const auto& [id, f] : s.features) {
    out += " [" + id + " enabled=" + (f.enabled ? (*f.enabled ? "1" : "0") : "unset") + " values=" +
           map_text(f.values) + " resources=" + map_text(f.resources) + "]";
  }
  return out;
}

inline std::string selections_text(const ModPackageManager& m) {
  std::string out;
  for (const auto& [id, s] : m.selections) out += id + ": " + selection_text(s) + "\n";
  return out;
}

// Catalogue (with each record's origin and folder relative to the root),
// selections, trust records and warnings.
inline std::string manager_text(const ModPackageManager& m) {
  std::string out;
  for (const auto& [id, versions] : m.catalogue)
    for (const auto& [version, p] : versions) {
      out += "package " + id + "/" + version + (p.origin == ModPackageOrigin::Bundled ? " bundled " : " installed ") +
             p.root.lexically_relative(m.root).string() + "\n";
    }
  out += selections_text(m);
  for (const auto& [key, digest] : m.native_trust) out += "trust " + key.first + "/" + key.second + "=" + digest + "\n";
  for (const std::string& w : m.warnings) out += "warning " + w + "\n";
  return out;
}

// A write as "address:guard>replacement", or for a sparse write
// "address:guard offset=bytes ...".
inline std::string write_text(const ModResolution::Write& w) {
  std::string out = std::to_string(w.address) + ":" + mod_hex_bytes(w.expected);
  if (w.fields.empty()) return out + ">" + mod_hex_bytes(w.replacement);
  for (const auto& f : w.fields) {
    out += ' ';
    out += std::to_string(f.offset);
    out += '=';
    out += mod_hex_bytes(f.bytes);
  }
  return out;
}

// A plan's diagnostics, one a line: message | subject | package/feature |
// other package/feature.
inline std::vector<std::string> diagnostics_text(const ModResolution& plan) {
  std::vector<std::string> out;
  for (const auto& d : plan.diagnostics)
    out.push_back(d.message + " | " + d.subject + " | " + d.package_id + "/" + d.feature_id + " | " +
                  d.other_package_id + "/" + d.other_feature_id);
  return out;
}

// ---- mods roots on disk ----

inline fs::path fixture_folder(const std::string& name) {
  return fs::path(CORVANE_SOURCE_DIR) / "tests/mods/packages/fixtures" / name;
}

// Copies a fixture package folder to root/<where> (for instance
// "installed/alpha/1.0.0").
inline void place(const fs::path& root, const std::string& where, const std::string& fixture) {
  fs::create_directories(root / where);
  fs::copy(fixture_folder(fixture), root / where, fs::copy_options::recursive);
}

// The regular files under a folder with their contents, in path order.
inline std::string tree_text(const fs::path& folder) {
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = e.path().lexically_relative(folder).string();
    if (e.is_symlink()) lines.push_back(rel + " -> " + fs::read_symlink(e.path()).string());
    else if (e.is_regular_file()) lines.push_back(rel + ": " + read_file(e.path()));
    else lines.push_back(rel + "/");
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// ---- without privileges ----

using test_support::run_unprivileged;

}  // namespace mod_test
