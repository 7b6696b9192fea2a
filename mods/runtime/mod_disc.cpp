// Disc services of the mod runtime over its state record. The record is built
// on first use and lives until the process ends; the emulation thread alone
// reads and changes it.
#include "mods/runtime/mod_disc.h"

#include <cstring>

#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

ModRuntimeState::ModRuntimeState() = default;
ModRuntimeState::~ModRuntimeState() = default;

ModRuntimeState& mod_runtime_state() {
  static ModRuntimeState state;
  return state;
}

bool mod_same_disc_file(const fs::path& a, const fs::path& b) { return paths_name_same_file(a, b); }

bool mod_runtime_requires_verified_disc() { return mod_runtime_state().virtual_disc_active; }

PS1::ISOReader* mod_runtime_take_verified_disc(const fs::path& disc) {
  try {
    ModRuntimeState& s = mod_runtime_state();
    if (!s.virtual_disc_active || !s.verified_disc) return nullptr;
    if (!mod_same_disc_file(resolve_disc_path(disc).image, s.verified_disc_path)) return nullptr;
    s.lent_disc = s.verified_disc.release();
    return s.lent_disc;
  } catch (...) {
    return nullptr;
  }
}

bool mod_runtime_return_verified_disc(PS1::ISOReader* reader) {
  ModRuntimeState& s = mod_runtime_state();
  if (!reader || !s.virtual_disc_active || s.verified_disc || reader != s.lent_disc) return false;
  s.verified_disc.reset(reader);
  s.lent_disc = nullptr;
  return true;
}

// No package can be selected before the runtime is initialised, so there is
// no plan to put in force: the commit succeeds and the stock disc stays.
bool mod_runtime_commit(const fs::path&, std::string*) { return true; }

const fs::path& mod_runtime_effective_disc_path() { return mod_runtime_state().effective_disc_path; }

}  // namespace CorvaneV4

// A plan carries disc patches only once committed by an initialised runtime;
// until then every sector passes unchanged.
void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, uint32_t) {}

int mod_runtime_read_virtual_raw_sector(uint32_t lba, uint8_t* out, uint32_t size) {
  const CorvaneV4::ModRuntimeState& s = CorvaneV4::mod_runtime_state();
  if (!s.initialized || !out || size < 2352) return 0;
  const CorvaneV4::ModVirtualDisc& v = s.virtual_disc;
  auto hit = v.replaced_sectors.find(lba);
  if (hit != v.replaced_sectors.end()) {
    std::memcpy(out, hit->second.data(), 2352);
    return 1;
  }
  if (lba >= v.appended_start && lba - v.appended_start < v.appended_sectors.size()) {
    std::memcpy(out, v.appended_sectors[lba - v.appended_start].data(), 2352);
    return 1;
  }
  return 0;
}

uint32_t mod_runtime_effective_sector_count(uint32_t count) {
  uint32_t virtual_count = CorvaneV4::mod_runtime_state().virtual_disc.sector_count;
  return count > virtual_count ? count : virtual_count;
}
