// Setting a settings.toml aside that the reader could not read: the file (or
// whatever stands at its path) is renamed with ".bad" appended, or, when an
// earlier set-aside copy already holds that name, ".bad.1", ".bad.2" and so
// on, the first free one. A set-aside copy is never replaced or removed, so
// every broken text the player had survives, and the next save can write a
// fresh settings.toml.
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "config/user_settings.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

constexpr int kMaxCopies = 1000;

// Renames from to to unless to exists: 0, or the errno of the failure
// (EEXIST when the name is taken).
int rename_unless_taken(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without no-replace renames: look first.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) return EEXIST;
  fs::rename(from, to, ec);
  return ec ? ec.value() : 0;
}

}  // namespace

SettingsSetAside set_aside_settings_file(const fs::path& path) {
  SettingsSetAside r;
  r.kept_at = path;
  for (int n = 0; n < kMaxCopies; ++n) {
    fs::path bad = path;
    bad += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
    const int err = rename_unless_taken(path, bad);
    if (err == EEXIST) continue;
    if (err == 0) {
      r.moved = true;
      r.kept_at = bad;
    }
    break;
  }
  return r;
}

std::string settings_ignored_message(const SettingsSetAside& r, const std::string& problem) {
  std::string m =
      "settings.toml could not be read, so ALL settings in it were ignored this run "
      "(renderer, BIOS/disc paths, everything).\n\nReason: ";
  m += problem;
  m += r.moved ? "\n\nThe broken file was preserved as:\n" : "\n\nThe broken file was left at:\n";
  m += r.kept_at.string();
  m += "\n\nFix the file and restore it, or set your options again from the launcher "
       "(a fresh settings.toml will be written).";
  return m;
}

}  // namespace CorvaneV4
