// The program's directory and user paths (see paths.h). A rule whose
// absolute form cannot be computed gives way to the next one. Entries of any
// kind count as existing, dangling links included.
#include "host/startup/settings/paths.h"

#include <cstdlib>

#include "runtime/disc/image/disc_path.h"

namespace fs = std::filesystem;

namespace {

// Works out the program's directory and finds files the player names, trying the path as given,
// then the program's directory, then its ancestors. The existence test looks at the directory
// entry itself and ignores errors, so an entry that cannot be examined counts as absent. An empty
// path is the common answer for nothing found.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

fs::path parent_of(const char* file) {
  // An unset variable arrives here as null and gives an empty path, which moves the caller on to
  // its next rule.
  if (!file || !*file) return {};
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(file), ec);
  if (ec) return {};
  return absolute.parent_path();
}

}  // namespace

fs::path psx_executable_dir(const char* program_path) {
  // A program packed as an AppImage runs from a temporary mount, so the directory of the image
  // file has to be tried before the program path.
  if (fs::path dir = parent_of(std::getenv("APPIMAGE")); !dir.empty()) return dir;
  if (fs::path dir = parent_of(program_path); !dir.empty()) return dir;
  return ".";
}

fs::path psx_executable_relative_path(const char* program_path, const fs::path& name) {
  return psx_executable_dir(program_path) / name;
}

fs::path psx_find_ancestor_containing(const fs::path& start, const fs::path& name) {
  std::error_code ec;
  fs::path dir = fs::absolute(start, ec);
  // When the start has no absolute form, the search begins in the current directory.
  if (ec) dir = fs::current_path(ec);
  if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
  while (!dir.empty()) {
    if (entry_exists(dir / name)) return dir;
    const fs::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = parent;
  }
  return {};
}

fs::path psx_resolve_user_path(const fs::path& name, const char* program_path) {
  if (name.empty()) return {};
  std::error_code ec;
  if (entry_exists(name)) {
    const fs::path absolute = fs::absolute(name, ec);
    return ec ? name : absolute;
  }
  // A missing absolute path ends the search, because joining it to another directory would just
  // give the same path again.
  if (name.is_absolute()) return {};
  const fs::path program_dir = psx_executable_dir(program_path);
  if (entry_exists(program_dir / name)) return program_dir / name;
  const fs::path ancestor = psx_find_ancestor_containing(program_dir, name);
  return ancestor.empty() ? fs::path{} : ancestor / name;
}

fs::path psx_resolved_disc_path(const fs::path& path) { return CorvaneV4::resolve_disc_path(path).image; }
