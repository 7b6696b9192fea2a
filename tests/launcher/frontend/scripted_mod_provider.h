// A mod provider table for the mods page tests: features, packages,
// choices, options, resources, versions, findings and archive inspections
// the test scripts (options, resources and findings by "<package>
// <feature>", versions and package options by package id), every change recorded
// as a line ("enable <package> <feature> <0|1>", "install a.durodi", ...),
// and failures by key with the text last_error gives.
#pragma once

#include <stdio.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/launcher_mod_provider.h"
#include "launcher/pages/mods/mod_page_text.h"

namespace launcher_test {

// The table's entries are captureless lambdas, so they convert to plain C function pointers and
// find their object again through the user pointer. A test fills the containers and hands out
// &table, so the object must outlive that use. Row getters return 1 with the row filled, or 0 with
// the row untouched. Most changes are only recorded; enable_feature and add_texture_pack also
// alter the features.
struct ScriptedModProvider {
  // With ok false the inspection fails with fail_text and row is not handed out.
  struct Inspection {
    bool ok = true;
    ValethLauncherCModInspection row{};
  };
  ValethLauncherCModProvider table{};
  std::vector<ValethLauncherCModFeature> features;
  std::vector<ValethLauncherCModPackage> packages;
  // Both choice getters ignore the package, feature and option they are asked about and read this
  // one list.
  std::vector<ValethLauncherCModChoice> choices;  // of every option
  // Makes a hole without shortening the list: with three choices and {1} here, indexes 0 and 2 are
  // still given.
  std::set<int> missing_choices;                  // indexes whose fetch fails
  std::map<std::string, Inspection> inspections;  // by file name; absent: a plain package
  std::map<std::string, std::vector<ValethLauncherCModOption>> options;  // of a feature
  std::map<std::string, std::vector<ValethLauncherCModResource>> resources;
  std::map<std::string, std::vector<ValethLauncherCModNotice>> notices;
  std::map<std::string, std::vector<ValethLauncherCModVersion>> versions;
  std::map<std::string, std::vector<ValethLauncherCModOption>> package_options;
  // Keys are matched whole. "enable p f" fails both switching on and off, and "install a.durodi"
  // fails the trusted install as well. "option", "resource", "select", "uninstall",
  // "package-option", "package", "remove" and "texture" each fail every call of their kind.
  std::set<std::string> failing;  // "enable <package> <feature>", "install <file>", "option", "texture"
  std::vector<std::string> calls;
  // Set by a failed change or inspection and cleared by the next successful change. Row getters
  // that return 0 and inspections that succeed leave it as it was.
  std::string error;      // what last_error gives
  std::string fail_text = "scripted failure";
  // Independent of load_failures: a count above the rows given makes failed_package_at return 0
  // for the rest.
  int failed_packages = 0;  // what failed_package_count says
  std::vector<ValethLauncherCModLoadFailure> load_failures;

  ScriptedModProvider() {
    // Ties the table to this object's address, which a copied table would still point to; hence
    // the deleted copy operations below.
    table.user = this;
    // The pointer leads into error, so the text holds only until the next call that sets or clears
    // it.
    table.last_error_text = [](void* u) -> const char* { return self(u).error.c_str(); };
    table.package_count = [](void* u) { return int(self(u).packages.size()); };
    table.package_at = [](void* u, int i, ValethLauncherCModPackage* row) {
      auto& s = self(u);
      if (i < 0 || size_t(i) >= s.packages.size()) return 0;
      *row = s.packages[size_t(i)];
      return 1;
    };
    table.feature_count = [](void* u) { return int(self(u).features.size()); };
    table.feature_at = [](void* u, int i, ValethLauncherCModFeature* row) {
      auto& s = self(u);
      if (i < 0 || size_t(i) >= s.features.size()) return 0;
      *row = s.features[size_t(i)];
      return 1;
    };
    // The key is package and feature joined by one space, the same form the tests use to fill the
    // map.
    table.feature_option_at = [](void* u, const char* package, const char* feature, int i,
                                 ValethLauncherCModOption* row) {
      return fetch(self(u).options, std::string(package) + " " + feature, i, row);
    };
    table.resource_count = [](void* u, const char* package, const char* feature) {
      return count(self(u).resources, std::string(package) + " " + feature);
    };
    table.resource_at = [](void* u, const char* package, const char* feature, int i,
                           ValethLauncherCModResource* row) {
      return fetch(self(u).resources, std::string(package) + " " + feature, i, row);
    };
    // resources keeps its rows, so reading the resource again gives the old path unless the test
    // changes it.
    table.set_resource_path = [](void* u, const char* package, const char* feature, const char* id,
                                 const char* path) {
      return self(u).answer("resource " + std::string(package) + " " + feature + " " + id + " " + path, "resource");
    };
    table.feature_notice_count = [](void* u, const char* package, const char* feature) {
      return count(self(u).notices, std::string(package) + " " + feature);
    };
    table.feature_notice_at = [](void* u, const char* package, const char* feature, int i,
                                 ValethLauncherCModNotice* row) {
      return fetch(self(u).notices, std::string(package) + " " + feature, i, row);
    };
    table.version_count = [](void* u, const char* package) { return count(self(u).versions, package); };
    table.version_at = [](void* u, const char* package, int i, ValethLauncherCModVersion* row) {
      return fetch(self(u).versions, package, i, row);
    };
    // Selecting leaves the versions rows alone; a test that needs the new state must script it.
    table.select_package_version = [](void* u, const char* package, const char* version) {
      return self(u).answer("select " + std::string(package) + " " + version, "select");
    };
    table.remove_package_version = [](void* u, const char* package, const char* version) {
      return self(u).answer("uninstall " + std::string(package) + " " + version, "uninstall");
    };
    table.package_option_choice_at = [](void* u, const char*, const char*, int i, ValethLauncherCModChoice* row) {
      auto& s = self(u);
      if (i < 0 || size_t(i) >= s.choices.size() || s.missing_choices.count(i)) return 0;
      *row = s.choices[size_t(i)];
      return 1;
    };
    table.package_option_at = [](void* u, const char* package, int i, ValethLauncherCModOption* row) {
      return fetch(self(u).package_options, package, i, row);
    };
    // The text is the last part of the record and is taken as it comes, spaces included.
    table.set_package_option = [](void* u, const char* package, const char* option, const char* text) {
      return self(u).answer("package-option " + std::string(package) + " " + option + " " + text, "package-option");
    };
    table.feature_option_choice_at = [](void* u, const char*, const char*, const char*, int i,
                                        ValethLauncherCModChoice* row) {
      auto& s = self(u);
      if (i < 0 || size_t(i) >= s.choices.size() || s.missing_choices.count(i)) return 0;
      *row = s.choices[size_t(i)];
      return 1;
    };
    // The on value is in the record but not in the failure key: switching on "p f" records "enable
    // p f 1" and looks up "enable p f". A scripted failure returns before the rows are touched, so
    // the feature keeps its old state.
    table.enable_feature = [](void* u, const char* package, const char* feature, int on) {
      auto& s = self(u);
      const std::string key = std::string(package) + " " + feature;
      if (!s.answer("enable " + key + " " + std::to_string(on), "enable " + key)) return 0;
      // Every row with this package and id is updated. An unknown feature changes none, and the
      // call still succeeds.
      for (auto& f : s.features)
        if (key == std::string(f.package_id) + " " + f.id) f.enabled = uint32_t(on);
      return 1;
    };
    table.set_feature_option_value = [](void* u, const char* package, const char* feature, const char* option,
                                         const char* text) {
      return self(u).answer("option " + std::string(package) + " " + feature + " " + option + " " + text, "option");
    };
    // Only recorded: neither the package row nor its features change.
    table.set_package_enabled = [](void* u, const char* package, int on) {
      return self(u).answer("package " + std::string(package) + " " + std::to_string(on), "package");
    };
    table.remove_texture_pack = [](void* u, const char* package, const char* feature) {
      return self(u).answer("remove " + std::string(package) + " " + feature, "remove");
    };
    // The folder shows up in the record alone; the new row gets a generated id. The push may move
    // the rows, so references obtained from feature() earlier must not be used afterwards.
    table.add_texture_pack = [](void* u, const char* folder) {
      auto& s = self(u);
      if (!s.answer("texture " + std::string(folder), "texture")) return 0;
      ValethLauncherCModFeature pack{};
      // Numbered by the count before the push: with two features present the new one is "pack-2".
      snprintf(pack.id, sizeof pack.id, "pack-%zu", s.features.size());
      snprintf(pack.package_id, sizeof pack.package_id, "psx.hd-texture-packs");
      snprintf(pack.group, sizeof pack.group, "Texture Packs");
      pack.texture_pack = 1;
      s.features.push_back(pack);
      return 1;
    };
    // Does not go through answer: the failing set is not consulted, failure comes from the
    // scripted Inspection, and success leaves error alone.
    table.inspect_package = [](void* u, const char* path, ValethLauncherCModInspection* row) {
      auto& s = self(u);
      const std::string name = launcher_ui_mod_file_name(path);
      // Recorded before the lookup, so a failing inspection appears in calls too.
      s.calls.push_back("inspect " + name);
      const auto it = s.inspections.find(name);
      // A file without a script passes as a package with every field zero but the hash, so
      // native_code is 0.
      if (it == s.inspections.end()) {
        *row = {};
        snprintf(row->sha256, sizeof row->sha256, "plain");
        return 1;
      }
      if (!it->second.ok) {
        s.error = s.fail_text;
        return 0;
      }
      *row = it->second.row;
      return 1;
    };
    table.install_package = [](void* u, const char* path) {
      const std::string name = launcher_ui_mod_file_name(path);
      return self(u).answer("install " + name, "install " + name);
    };
    // Shares its failure key with install_package but records "trusted" and the hash, so a test
    // can tell which way a file was installed and with which hash.
    table.install_trusted_package = [](void* u, const char* path, const char* sha256) {
      const std::string name = launcher_ui_mod_file_name(path);
      return self(u).answer("trusted " + name + " " + sha256, "install " + name);
    };
    table.failed_package_count = [](void* u) { return self(u).failed_packages; };
    table.failed_package_at = [](void* u, int i, ValethLauncherCModLoadFailure* row) {
      auto& s = self(u);
      if (i < 0 || size_t(i) >= s.load_failures.size()) return 0;
      *row = s.load_failures[size_t(i)];
      return 1;
    };
  }
  // The table's user pointer would go on naming the source object.
  ScriptedModProvider(const ScriptedModProvider&) = delete;
  ScriptedModProvider& operator=(const ScriptedModProvider&) = delete;

  // Adds a row and returns it for further edits. The reference lasts only until features grows
  // again, by another call of this or by add_texture_pack, as the vector may then reallocate.
  // Texts longer than their fields are cut.
  ValethLauncherCModFeature& feature(const char* package, const char* id, const char* name, const char* group = "",
                                     bool enabled = false) {
    ValethLauncherCModFeature f{};
    snprintf(f.package_id, sizeof f.package_id, "%s", package);
    snprintf(f.id, sizeof f.id, "%s", id);
    snprintf(f.name, sizeof f.name, "%s", name);
    snprintf(f.group, sizeof f.group, "%s", group);
    f.enabled = enabled;
    features.push_back(f);
    return features.back();
  }
  // Scripts a native-code inspection for the file name. An entry already there is reused: its ok
  // flag and the fields not written here keep their values.
  void native(const char* file, const char* name, const char* version, const char* author, const char* sha) {
    Inspection& i = inspections[file];
    i.row.native_code = 1;
    snprintf(i.row.name, sizeof i.row.name, "%s", name);
    snprintf(i.row.version, sizeof i.row.version, "%s", version);
    snprintf(i.row.author, sizeof i.row.author, "%s", author);
    snprintf(i.row.sha256, sizeof i.row.sha256, "%s", sha);
  }
  // Swapping leaves calls empty, so the next take returns only what was recorded since this one.
  std::vector<std::string> take_calls() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

 private:
  static ScriptedModProvider& self(void* u) { return *static_cast<ScriptedModProvider*>(u); }
  // A key without an entry counts as 0, so tests need to script only the features and packages
  // that have rows.
  template <class Row>
  static int count(const std::map<std::string, std::vector<Row>>& rows, const std::string& key) {
    const auto it = rows.find(key);
    return it == rows.end() ? 0 : int(it->second.size());
  }
  // An unknown key, a negative index and one past the end all give 0 and leave the row as it was.
  template <class Row>
  static int fetch(const std::map<std::string, std::vector<Row>>& rows, const std::string& key, int i, Row* row) {
    const auto it = rows.find(key);
    if (it == rows.end() || i < 0 || size_t(i) >= it->second.size()) return 0;
    *row = it->second[size_t(i)];
    return 1;
  }
  // Records the call; fails with fail_text when its key is scripted to, and
  // clears the error on success as the real provider does.
  int answer(const std::string& call, const std::string& key) {
    // Recorded before the failure check, so refused attempts are listed as well.
    calls.push_back(call);
    if (failing.count(key)) {
      error = fail_text;
      return 0;
    }
    error.clear();
    return 1;
  }
};

// An option row: its id, "Option <id>" as its name, its type and value.
inline ValethLauncherCModOption option(const char* id, uint32_t type, const char* value) {
  // Starts from zeroes, so fields not set below are 0 or empty until the test fills them in.
  ValethLauncherCModOption o{};
  snprintf(o.id, sizeof o.id, "%s", id);
  snprintf(o.name, sizeof o.name, "Option %s", id);
  snprintf(o.value, sizeof o.value, "%s", value);
  o.type = type;
  return o;
}

}  // namespace launcher_test
