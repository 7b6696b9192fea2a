// Reads of the composed disc (see virtual_disc.h).
#include "mods/runtime/virtual_disc.h"

#include <cstring>

#include "mods/runtime/mod_state.h"

int mod_runtime_read_virtual_raw_sector(uint32_t lba, uint8_t* out, uint32_t size) {
  const CorvaneV4::ModRuntimeState& s = CorvaneV4::mod_runtime_state();
  if (!s.initialized || !out || size < 2352) return 0;
  const CorvaneV4::ModVirtualDisc& v = s.virtual_disc;
  const auto hit = v.replaced_sectors.find(lba);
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
  const uint32_t virtual_count = CorvaneV4::mod_runtime_state().virtual_disc.sector_count;
  return count > virtual_count ? count : virtual_count;
}
