// The composed disc's checks, identity and reads (see virtual_disc.h).
#include "mods/runtime/virtual_disc.h"

#include <cstring>

#include "mods/runtime/disc_identity.h"
#include "mods/runtime/mod_state.h"
#include "runtime/disc/image/iso_reader.h"

namespace CorvaneV4 {

bool mod_virtual_disc_extensible(PS1::ISOReader& stock, std::string* error) {
  const size_t tracks = stock.TrackCount();
  // The track count serves as the number of the last track. An image that reports no tracks
  // passes.
  if (tracks > 0 && stock.TrackIsAudio(int32_t(tracks))) {
    if (error) *error = "indexed-file virtual extensions require a final data track";
    return false;
  }
  return true;
}

// With 1000 stock sectors and 3 appended ones, sector_count must be 1003, appended_start 1000 and
// the highest replaced LBA at most 999.
bool mod_virtual_disc_valid(const ModVirtualDisc& disc, uint32_t stock_sectors, std::string* error) {
  const auto fail = [&](const char* text) {
    if (error) *error = text;
    return false;
  };
  // Must stay first: the later subtraction of the stock count relies on it not to wrap.
  if (disc.sector_count < stock_sectors) return fail("indexed-file handler shortened the virtual disc");
  // The map is sorted by LBA, so testing its last key covers all of them.
  if (!disc.replaced_sectors.empty() && disc.replaced_sectors.rbegin()->first >= stock_sectors)
    return fail("indexed-file handler emitted an invalid stock override");
  // appended_start matters only when the disc grew; without an extension any value passes.
  if (disc.sector_count - stock_sectors != disc.appended_sectors.size() ||
      (disc.sector_count != stock_sectors && disc.appended_start != stock_sectors))
    return fail("indexed-file handler emitted an invalid contiguous extension");
  return true;
}

// Hashes the tag, the fingerprint, the layout numbers and then the sectors. Each list's size goes
// in before its contents, and the map is walked in ascending LBA order, so the order of insertion
// does not affect the result. Changing any of these steps changes every identity.
std::string mod_virtual_disc_identity(const std::string& fingerprint, const ModVirtualDisc& disc) {
  PsxSha256Context state;
  psx_sha256_init(&state);
  static const char kTag[] = "corvane-virtual-disc-v1";
  // The tag's closing NUL is left out.
  psx_sha256_update(&state, kTag, sizeof kTag - 1);
  psx_sha256_update(&state, fingerprint.data(), fingerprint.size());
  sha256_update_u32(state, disc.sector_count);
  sha256_update_u32(state, disc.appended_start);
  sha256_update_u32(state, uint32_t(disc.replaced_sectors.size()));
  for (const auto& [lba, sector] : disc.replaced_sectors) {
    sha256_update_u32(state, lba);
    psx_sha256_update(&state, sector.data(), sector.size());
  }
  sha256_update_u32(state, uint32_t(disc.appended_sectors.size()));
  for (const RawSector& sector : disc.appended_sectors) psx_sha256_update(&state, sector.data(), sector.size());
  return sha256_final_hex(state);
}

}  // namespace CorvaneV4

int mod_runtime_read_virtual_raw_sector(uint32_t lba, uint8_t* out, uint32_t size) {
  const CorvaneV4::ModRuntimeState& s = CorvaneV4::mod_runtime_state();
  if (!s.initialized || !out || size < 2352) return 0;
  const CorvaneV4::ModVirtualDisc& v = s.virtual_disc;
  const auto hit = v.replaced_sectors.find(lba);
  if (hit != v.replaced_sectors.end()) {
    std::memcpy(out, hit->second.data(), 2352);
    return 1;
  }
  // Comparing the offset instead of adding start and size avoids overflow. A default disc has
  // start 0 and no appended sectors, so no LBA passes.
  if (lba >= v.appended_start && lba - v.appended_start < v.appended_sectors.size()) {
    std::memcpy(out, v.appended_sectors[lba - v.appended_start].data(), 2352);
    return 1;
  }
  return 0;
}

uint32_t mod_runtime_effective_sector_count(uint32_t count) {
  // Without a virtual disc this is 0, so the stock count comes back unchanged.
  const uint32_t virtual_count = CorvaneV4::mod_runtime_state().virtual_disc.sector_count;
  return count > virtual_count ? count : virtual_count;
}
