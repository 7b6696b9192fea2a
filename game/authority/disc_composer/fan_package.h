// The fan content package: its movie bundle and its compositor. Neither is
// supported yet: both refuse, so a plan that needs them fails cleanly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/authority/disc_composer/indexed_disc.h"

namespace OrvandaleValeth {

struct FanFmvRawSector {
  uint32_t sector_address = 0;
  std::array<uint8_t, 32> stock_sha256{};
  std::array<uint8_t, 2352> raw_sector{};
};

struct FanFmvSubtitleFile {
  uint32_t table_index = 0;
  std::vector<uint8_t> bytes;
};

// The decoded movie bundle.
struct FanFmvBundle {
  uint32_t layout_variant = 0;
  std::vector<FanFmvRawSector> raw_sectors;
  std::vector<FanFmvSubtitleFile> subtitle_files;
  std::vector<uint8_t> executable_image;
};

bool decode_fmv_bundle(const std::vector<uint8_t>& bundle, FanFmvBundle& out, std::string* error);
// The compositor "orvandale-kfx-0.11.2" over one group's files.
bool compose_fan_package_group(uint32_t index, const std::vector<const IndexedFile*>& files,
                               const std::vector<uint8_t>& stock, std::vector<uint8_t>& composed, std::string* error);

}  // namespace OrvandaleValeth
