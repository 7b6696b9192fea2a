// Construction and the mods root of the package manager. Nothing here
// touches a file: the caller scans and loads the state afterwards.
#include "mods/packages/mod_package_manager.h"

namespace CorvaneV4 {

ModPackageManager::ModPackageManager(std::filesystem::path root_path) : root(std::move(root_path)) {}

void ModPackageManager::set_root(std::filesystem::path new_root) {
  root = std::move(new_root);
  catalogue.clear();
  selections.clear();
  native_trust.clear();
}

std::filesystem::path ModPackageManager::installed_root() const { return root / "installed"; }

}  // namespace CorvaneV4
