// The mod package manager: the catalogue of the mods root's packages, the
// player's selections, the native-code trust records and the state file.
//
// Folder layout under `root`: bundled/<id>/<version>/ (packages that ship
// with the game), installed/<id>/<version>/ (the player's), packages/<id>/
// <version>/ (the legacy layout, moved into installed/ by every scan),
// .staging/ (short-lived work folders) and state.toml.
//
// Every operation runs on the calling thread and takes no lock: one caller at
// a time. Failures are reported as false plus one text in the optional error
// out-parameter (null allowed); no exception leaves a member. The setters
// change nothing when they fail and never write state.toml: saving is the
// caller's decision.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mods/packages/mod_package.h"
#include "mods/packages/mod_resolution.h"

namespace CorvaneV4 {

// What an archive holds, shown to the player before installing it.
struct ModArchiveInspection {
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string archive_sha256;  // of the whole archive file: what the player approves
  bool has_native_code = false;  // the manifest declares native modules
};

// (package id, version) -> the native digest the player trusted.
using ModTrustMap = std::map<std::pair<std::string, std::string>, std::string>;

class ModPackageManager {
 public:
  explicit ModPackageManager(std::filesystem::path root = {});

  std::filesystem::path root;
  // One text per package folder the last scan rejected, plus the warning of
  // a legacy migration that did not finish.
  std::vector<std::string> warnings;
  ModCatalogue catalogue;
  std::map<std::string, ModSelection> selections;
  ModTrustMap native_trust;
  // Features of the developer channel may be offered.
  bool developer_channel = true;

  // Reads one manifest.toml into `out` (reset to a fresh record first). On
  // failure returns false and sets `error` to the path exactly as given, ": "
  // and the message of the first broken rule; `out` is then partly filled.
  // Uses no manager state: the manifest and its payload files only.
  static bool read_manifest(const std::filesystem::path& path, ModPackage& out, std::string* error = nullptr);

  // Forgets the catalogue, selections and trust records of the old root;
  // keeps the warnings. Touches no file.
  void set_root(std::filesystem::path new_root);
  // root / "installed"; touches no file.
  std::filesystem::path installed_root() const;

  // Catalogue scan (catalogue_scan.cpp, legacy_migration.cpp).
  //
  // Rebuilds the catalogue and the warnings: migrates the legacy folder, then
  // scans bundled/ and installed/ (an installed record replaces a bundled one
  // of the same id and version). Fails only when a listing cannot be opened;
  // a failure under bundled/ leaves installed/ unscanned.
  bool scan(std::string* error = nullptr);
  // Adds the packages of one tree with `origin`. A missing tree is empty.
  bool scan_root(const std::filesystem::path& tree, ModPackageOrigin origin, std::string* error = nullptr);
  // Moves packages/<id>/<version> into installed/, dropping versions that
  // bundled/ or installed/ already hold. Problems end up in `warnings`.
  void migrate_legacy_root();

  // State file (state_file.cpp).
  //
  // Writes state.toml through state.toml.tmp and an atomic rename; the old
  // file stays as it was when anything fails.
  bool save_state(std::string* error = nullptr) const;
  // Replaces the selections and trust records with state.toml's (none when
  // the file is missing), then reconciles conflicts.
  bool load_state(std::string* error = nullptr);

  // Selections (selections.cpp). Queries never insert into a map.
  //
  // The stored selection of the id, or an empty one.
  const ModSelection& effective_selection(const std::string& id) const;
  // The catalogued package of the selected version (the newest when none is
  // selected), or null.
  const ModPackage* selected_package(const std::string& id) const;
  // The effective package's feature (the legacy one included), or null.
  const ModFeature* selected_feature(const std::string& id, const std::string& feature) const;
  bool feature_enabled(const std::string& id, const std::string& feature) const;
  std::string feature_option_value(const std::string& id, const std::string& feature, const std::string& option) const;
  // The chosen path; empty for the legacy feature and when nothing is chosen.
  std::filesystem::path feature_resource_path(const std::string& id, const std::string& feature,
                                              const std::string& resource) const;

  // Switches a legacy package; switching on switches its conflicts off.
  bool set_enabled(const std::string& id, bool enabled, std::string* error = nullptr);
  // Selects a catalogued version; when that version is active its conflicts
  // are switched off.
  bool select_version(const std::string& id, const std::string& version, std::string* error = nullptr);
  // An option of a legacy package.
  bool set_option(const std::string& id, const std::string& option, const std::string& value,
                  std::string* error = nullptr);
  // The file or folder chosen for a feature's resource; it must exist with
  // the type the resource's format asks for.
  bool set_feature_resource_path(const std::string& id, const std::string& feature, const std::string& resource,
                                 const std::filesystem::path& path, std::string* error = nullptr);

  // Conflicts and removal (conflicts.cpp).
  //
  // The display name of the first active package that conflicts with the
  // id's effective package, or empty.
  std::string conflict_blocker(const std::string& id) const;
  // Switches every feature of the id's effective package off in its
  // selection; values and resource paths stay.
  void disable_package(const std::string& id);
  // Switches off every other active package that conflicts with `package`.
  void disable_conflicts_with(const ModPackage& package);
  // Of each group of conflicting active packages keeps the first by id.
  void reconcile_conflicts();
  // Deletes one installed, inactive, unrequired version from disk and the
  // catalogue; drops (and saves) its trust record first.
  bool remove_version(const std::string& id, const std::string& version, std::string* error = nullptr);

  // Feature switching (feature_switching.cpp): the package's selection is
  // changed on a copy, which is stored whole only when every constraint
  // holds.
  bool set_feature_enabled(const std::string& id, const std::string& feature, bool enabled,
                           std::string* error = nullptr);
  bool set_feature_option(const std::string& id, const std::string& feature, const std::string& option,
                          const std::string& value, std::string* error = nullptr);

  // Archives (archive/archive_install.cpp). Both unpack into a private
  // folder under root/.staging and read the manifest from there.
  //
  // Fills `out` (reset first) from the archive's manifest; looks at no
  // catalogue and leaves no folder behind.
  bool inspect_archive(const std::filesystem::path& archive, ModArchiveInspection& out,
                       std::string* error = nullptr) const;
  // Publishes the archive's package as installed/<id>/<version> and adds it
  // to the catalogue. An archive with native modules installs only when
  // `trusted_sha256` is its exact digest; its native digest is then recorded
  // as trusted and state.toml saved. Any archive given a non-empty
  // `trusted_sha256` other than its own digest is refused. A failure leaves
  // the installed tree, the catalogue, the trust records and state.toml as
  // they were.
  bool install_archive(const std::filesystem::path& archive, std::string* id_out = nullptr,
                       std::string* version_out = nullptr, std::string* error = nullptr,
                       const std::string& trusted_sha256 = {});

  // Resolution (resolve/): the plan of the active packages for one game
  // image, given by its id and the SHA-256 texts of its executable and disc
  // (any may be empty). Reads payload files but changes nothing; every
  // problem is a message of the plan, which is then not ok.
  ModResolution resolve(const std::string& game_id, const std::string& exe_sha256,
                        const std::string& disc_sha256) const;
};

}  // namespace CorvaneV4
