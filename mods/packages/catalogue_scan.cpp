// The catalogue scan: bundled/ and then installed/ under the mods root, each
// a tree of <id>/<version>/manifest.toml. A version folder is catalogued only
// when its manifest reads and declares exactly the folder's id and version;
// every other manifest leaves one warning. Only a listing that cannot be
// opened fails the scan.
//
// Entry types are probed with the non-throwing status query that follows
// symbolic links. An entry whose type or manifest cannot be probed is
// skipped like any entry that is not a package folder; an error while
// stepping to the next entry of an open listing ends that listing as if it
// were complete, since the listing cannot step past it. Neither gives a
// warning or fails the scan: only the listing that cannot be opened at all
// does.
#include <system_error>

#include "mods/packages/mod_package_manager.h"
#include "mods/packages/package_walk.h"

namespace CorvaneV4 {

namespace fs = std::filesystem;

namespace {

bool is_directory_followed(const fs::path& path) {
  std::error_code probe;
  return fs::is_directory(fs::status(path, probe));
}

// Visits the directories of one listing; false when it cannot be opened.
template <typename Visit>
bool each_folder(const fs::path& folder, std::error_code& error, Visit&& visit) {
  fs::directory_iterator it(folder, error);
  if (error) return false;
  for (const fs::directory_iterator end; it != end;) {
    if (is_directory_followed(it->path()) && !visit(it->path())) return false;
    std::error_code step;
    it.increment(step);
    if (step) break;
  }
  return true;
}

}  // namespace

bool mod_walk_package_tree(const fs::path& tree, const ModVersionFolderVisit& visit, std::error_code& error) {
  return each_folder(tree, error, [&](const fs::path& id_folder) {
    const std::string id = id_folder.filename().string();
    return each_folder(id_folder, error, [&](const fs::path& version_folder) {
      visit(id, version_folder.filename().string(), version_folder);
      return true;
    });
  });
}

bool ModPackageManager::scan(std::string* error) {
  catalogue.clear();
  warnings.clear();
  migrate_legacy_root();
  if (!scan_root(root / "bundled", ModPackageOrigin::Bundled, error)) return false;
  return scan_root(root / "installed", ModPackageOrigin::Installed, error);
}

bool ModPackageManager::scan_root(const fs::path& tree, ModPackageOrigin origin, std::string* error) {
  std::error_code status_error;
  if (!fs::exists(fs::status(tree, status_error))) return true;

  std::error_code listing_error;
  const bool complete = mod_walk_package_tree(
      tree,
      [&](const std::string& id, const std::string& version, const fs::path& folder) {
        const fs::path manifest = folder / "manifest.toml";
        std::error_code probe;
        if (!fs::exists(manifest, probe)) return;
        ModPackage package;
        std::string read_error;
        if (!read_manifest(manifest, package, &read_error)) {
          warnings.push_back(manifest.string() + ": " + read_error);
          return;
        }
        if (package.id != id || package.version != version) {
          warnings.push_back(manifest.string() + ": package path does not match manifest id/version");
          return;
        }
        package.origin = origin;
        catalogue[id][version] = std::move(package);
      },
      listing_error);
  if (complete) return true;
  if (error) *error = "cannot scan packages: " + listing_error.message();
  return false;
}

}  // namespace CorvaneV4
