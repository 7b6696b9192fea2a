// Disc services of the mod runtime (see mod_disc.h).
#include "mods/runtime/mod_disc.h"

namespace CorvaneV4 {

// No plan is put in force yet: the commit succeeds and the stock disc stays.
bool mod_runtime_commit(const std::filesystem::path&, std::string*) { return true; }

}  // namespace CorvaneV4

// A plan carries disc patches only once committed; until then every sector
// passes unchanged.
void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, uint32_t) {}
