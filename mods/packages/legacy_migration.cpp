// The legacy migration: packages/<id>/<version>/ of the old layout moves to
// installed/<id>/<version>/ at every scan. A version that bundled/ or
// installed/ already holds is deleted instead: those copies win.
//
// A version that cannot be renamed (another file system) is copied, but into
// a work folder under .staging/ first, and renamed into installed/ only when
// the copy is complete. A failed copy leaves nothing under installed/, so a
// later migration never takes a partial copy for the real one and deletes
// the legacy version. Versions are collected before any of them is moved, so
// the walk never lists a folder it is changing.
#include <stdlib.h>

#include <system_error>
#include <tuple>
#include <vector>

#include "mods/packages/mod_package_manager.h"
#include "mods/packages/package_walk.h"

namespace CorvaneV4 {

namespace fs = std::filesystem;

namespace {

// Copies `from` to `target` through a fresh work folder under `staging`,
// which is removed whatever happens.
bool copy_through_staging(const fs::path& from, const fs::path& target, const fs::path& staging) {
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return false;
  std::string work_name = (staging / "migrate-XXXXXX").string();
  if (!::mkdtemp(work_name.data())) return false;
  const fs::path work(work_name);
  const fs::path copy = work / target.filename();
  fs::copy(from, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (!ec) fs::rename(copy, target, ec);
  std::error_code cleanup;
  fs::remove_all(work, cleanup);
  return !ec;
}

}  // namespace

void ModPackageManager::migrate_legacy_root() {
  const fs::path legacy = root / "packages";
  std::error_code ec;
  if (fs::status(legacy, ec).type() == fs::file_type::not_found) return;
  const fs::path installed = installed_root();
  const fs::path bundled = root / "bundled";

  std::vector<std::tuple<std::string, std::string, fs::path>> versions;
  std::error_code walk_error;
  const bool walked = mod_walk_package_tree(
      legacy,
      [&](const std::string& id, const std::string& version, const fs::path& folder) {
        versions.emplace_back(id, version, folder);
      },
      walk_error);

  unsigned failures = 0;
  for (const auto& [id, version, folder] : versions) {
    std::error_code step;
    if (fs::exists(bundled / id / version, step) || fs::exists(installed / id / version, step)) {
      fs::remove_all(folder, step);
      continue;
    }
    const fs::path target = installed / id / version;
    fs::create_directories(target.parent_path(), step);
    if (step) {
      ++failures;
      continue;
    }
    fs::rename(folder, target, step);
    if (!step) continue;
    if (!copy_through_staging(folder, target, root / ".staging")) {
      ++failures;
      continue;
    }
    fs::remove_all(folder, step);
  }

  if (failures > 0 || !walked) {
    warnings.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                       " package version(s) to " + installed.string() + "; the old catalog was left in place");
    return;
  }
  fs::remove_all(legacy, ec);
}

}  // namespace CorvaneV4
