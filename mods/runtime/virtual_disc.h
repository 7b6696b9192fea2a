// A composed disc: the stock disc seen through replaced sectors, followed by
// appended ones, which an indexed-file handler builds during a commit and the
// CD-ROM reads through the sector services. LBA 0 .. S-1 are the stock
// sectors (replaced where an entry exists), LBA S .. sector_count-1 the
// appended sectors in order, S being the stock disc's sector count.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/export.h"

namespace PS1 {
class ISOReader;
}

namespace CorvaneV4 {

using RawSector = std::array<uint8_t, 2352>;

struct ModVirtualDisc {
  uint32_t sector_count = 0;  // 0: there is no virtual disc
  uint32_t appended_start = 0;
  std::map<uint32_t, RawSector> replaced_sectors;
  std::vector<RawSector> appended_sectors;
};

// Checks of a composed disc, which the commit makes around the indexed-file
// handler's call. The stock disc may be extended only when it ends in a data
// track (false with "indexed-file virtual extensions require a final data
// track").
bool mod_virtual_disc_extensible(PS1::ISOReader& stock, std::string* error);
// The rules a handler's disc must meet, S being the stock sector count, in
// their order; false with the text of the first one broken.
bool mod_virtual_disc_valid(const ModVirtualDisc& disc, uint32_t stock_sectors, std::string* error);
// The composed disc's identity under the plan's current fingerprint; it
// becomes the plan's new fingerprint, so log lines name the composed content.
std::string mod_virtual_disc_identity(const std::string& fingerprint, const ModVirtualDisc& disc);

}  // namespace CorvaneV4

// Copies the virtual disc's raw sector: 1 when it has that LBA, else 0 (also
// while the runtime is not initialised, for a null output or a size below
// 2352); the caller then reads the stock sector.
PSX_API int mod_runtime_read_virtual_raw_sector(uint32_t lba, uint8_t* out, uint32_t size);
// The larger of the stock count and the virtual disc's sector count.
PSX_API uint32_t mod_runtime_effective_sector_count(uint32_t count);
