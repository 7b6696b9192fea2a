// The mod package manager: the catalogue of the mods root's packages, the
// player's selections and the state file. Every operation runs on the
// calling thread and reports failure as false plus one message.
#pragma once

#include <filesystem>
#include <string>

#include "mods/packages/mod_package.h"

namespace CorvaneV4 {

class ModPackageManager {
 public:
  // Reads one manifest.toml into `out` (reset to a fresh record first). On
  // failure returns false and sets `error` to the path exactly as given, ": "
  // and the message of the first broken rule; `out` is then partly filled.
  // Uses no manager state: the manifest and its payload files only.
  static bool read_manifest(const std::filesystem::path& path, ModPackage& out, std::string* error = nullptr);
};

}  // namespace CorvaneV4
