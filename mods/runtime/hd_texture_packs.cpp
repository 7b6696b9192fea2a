// The texture pack registry (see hd_texture_packs.h). It remembers its folder
// and holds no pack in this build, so activating has nothing to apply and
// deactivating nothing to switch off.
#include "mods/runtime/hd_texture_packs.h"

namespace CorvaneV4 {

namespace {

std::filesystem::path& registry_directory() {
  static std::filesystem::path directory;
  return directory;
}

}  // namespace

void hd_texture_packs_load(const std::filesystem::path& directory) { registry_directory() = directory; }

const std::filesystem::path& hd_texture_packs_directory() { return registry_directory(); }

bool hd_texture_packs_activate(std::string*) { return true; }

void hd_texture_packs_deactivate() {}

}  // namespace CorvaneV4
