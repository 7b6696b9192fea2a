// Reading indexed files of the stock disc and writing user data of stock
// sectors through a virtual disc's overrides.
#include <algorithm>
#include <cstring>

#include "game/authority/disc_composer/disc_bytes.h"
#include "game/authority/disc_composer/indexed_disc.h"
#include "runtime/core/util/checksum.h"
#include "runtime/disc/image/iso_reader.h"

namespace OrvandaleValeth {
// Copies or hashes a file that a table entry places at consecutive sectors from start_sector, and
// patches bytes of stock sectors into a virtual disc. Both readers walk the sectors the same way
// and give up at the first one that cannot be read. The writer keeps whole raw sectors in
// replaced_sectors, so a later write to a sector builds on the earlier one.
bool read_indexed_file(PS1::ISOReader& reader, const IndexedTableEntry& entry, std::vector<uint8_t>& out) {
  const uint32_t size = uint32_t(entry.size);
  out.resize(size);
  uint8_t sector[2048];
  // A size of 5000 takes 2048, 2048 and 904 bytes from three sectors; size 0 reads nothing and
  // succeeds.
  for (uint32_t done = 0, lba = entry.start_sector; done < size; ++lba) {
    if (!reader.ReadSector(lba, sector)) return false;
    const uint32_t take = std::min<uint32_t>(2048, size - done);
    std::memcpy(out.data() + done, sector, take);
    done += take;
  }
  return true;
}

bool indexed_file_sha256(PS1::ISOReader& reader, const IndexedTableEntry& entry, std::string& out) {
  const uint32_t size = uint32_t(entry.size);
  PsxSha256Context ctx;
  psx_sha256_init(&ctx);
  uint8_t sector[2048];
  for (uint32_t done = 0, lba = entry.start_sector; done < size; ++lba) {
    if (!reader.ReadSector(lba, sector)) return false;
    const uint32_t take = std::min<uint32_t>(2048, size - done);
    psx_sha256_update(&ctx, sector, take);
    done += take;
  }
  uint8_t digest[32];
  psx_sha256_final(&ctx, digest);
  out = orvandale_digest_hex(digest);
  return true;
}

bool iso_entry_overlaps_indexed_file(const PS1::ISOFileEntry& iso, const IndexedTableEntry& entry) {
  if (iso.is_directory) return false;
  const uint64_t a = iso.lba, s = entry.start_sector;
  // Both ranges are half-open: three sectors from 100 end at 103, so an entry starting at 103 does
  // not overlap.
  return s < a + disc_sectors_for(iso.size) && s + disc_sectors_for(uint32_t(entry.size)) > a;
}

bool write_stock_user_data(PS1::ISOReader& reader, uint32_t start_sector, uint32_t offset, const uint8_t* bytes,
                           size_t length, CorvaneV4::ModVirtualDisc& out, std::string* error,
                           const StockWriteMessages& messages) {
  for (size_t q = 0; q < length;) {
    const uint64_t at = uint64_t(offset) + q;
    // The offset may lie beyond the first sector: 5000 gives start_sector + 2 and byte 904 in it.
    const uint32_t lba = start_sector + uint32_t(at >> 11);
    const size_t in_sector = size_t(at & 2047);
    auto it = out.replaced_sectors.find(lba);
    if (it == out.replaced_sectors.end()) {
      it = out.replaced_sectors.emplace(lba, CorvaneV4::RawSector{}).first;
      if (!reader.ReadRawSector(lba, it->second.data())) {
        // Without the erase, the blank placeholder would stay behind as an override of a sector
        // that was not read.
        out.replaced_sectors.erase(it);
        if (error) *error = messages.read_failed;
        return false;
      }
    }
    const uint8_t* raw = it->second.data();
    // Form 1 needs mode byte 2, two equal subheader copies and a clear form bit (0x20).
    if (raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0 || (raw[18] & 0x20)) {
      if (error) *error = messages.not_form1;
      return false;
    }
    const size_t take = std::min(2048 - in_sector, length - q);
    std::memcpy(it->second.data() + 24 + in_sector, bytes + q, take);
    q += take;
  }
  return true;
}

}  // namespace OrvandaleValeth
