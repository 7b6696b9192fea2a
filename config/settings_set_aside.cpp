// Setting a settings.toml aside that the reader could not read: the file (or
// whatever stands at its path) is renamed with ".bad" appended, replacing an
// older set-aside file, so the player's text survives and the next save can
// write a fresh settings.toml.
#include <system_error>

#include "config/user_settings.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

SettingsSetAside set_aside_settings_file(const fs::path& path) {
  SettingsSetAside r;
  r.kept_at = path;
  fs::path bad = path;
  bad += ".bad";
  std::error_code ec;
  fs::remove(bad, ec);
  fs::rename(path, bad, ec);
  if (!ec) {
    r.moved = true;
    r.kept_at = bad;
  }
  return r;
}

std::string settings_ignored_message(const SettingsSetAside& r) {
  std::string m =
      "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run "
      "(renderer, BIOS/disc paths, everything).\n\n";
  m += r.moved ? "The broken file was preserved as:\n" : "The broken file was left at:\n";
  m += r.kept_at.string();
  m += "\n\nFix the syntax error and restore the file, or set your options again from the launcher "
       "(a fresh settings.toml will be written).";
  return m;
}

}  // namespace CorvaneV4
