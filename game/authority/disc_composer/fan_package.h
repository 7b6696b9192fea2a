// The Keystone Folio fan content package: the decoder of its movie bundle
// "ODFMV112", the game's LZSS and packet-archive formats, and the compositor
// "orvandale-kfx-0.11.2" that merges the package's sub-packages targeting one
// indexed file (whole-file claims with a copy priority, battle edits inside
// LZSS files, packet edits, a music region, monster multipliers).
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

// Bundle layout: "ODFMV112", version 1, layout variant, counts R and S and
// the executable length X, R records of address + stock digest + raw sector,
// S subtitle files (index, length, bytes), the executable image.
inline constexpr size_t kFanFmvHeaderSize = 28;
inline constexpr size_t kFanFmvRawRecordSize = 4 + 32 + 2352;
inline constexpr uint32_t kFanFmvMaxRawSectors = 20000;
inline constexpr uint32_t kFanFmvMaxSubtitleFiles = 16;
inline constexpr uint32_t kFanFmvMaxExecutable = 1048576;
inline constexpr uint32_t kFanFmvMaxSubtitleLength = 67108864;

// On false `error` holds the message and `out` is not to be used.
bool decode_fmv_bundle(const std::vector<uint8_t>& bundle, FanFmvBundle& out, std::string* error);

// The game's LZSS: u32 decompressed size, then flag bytes (bit 0 first; 1 is
// a two-byte back-reference into a 4,096-byte ring starting at 0xFEE). A
// stream ending early leaves the rest of the output zero and succeeds.
bool lzss_expand(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out);

// Packet archive: u32 count, count + 1 u32 offsets (the last the total
// size), the packets.
bool split_packet_archive(const std::vector<uint8_t>& archive, std::vector<std::vector<uint8_t>>& packets);
bool build_packet_archive(const std::vector<std::vector<uint8_t>>& packets, std::vector<uint8_t>& archive);

// The compositor "orvandale-kfx-0.11.2" over one group's files in plan order;
// `composed` holds the result on true.
bool compose_fan_package_group(uint32_t index, const std::vector<const IndexedFile*>& files,
                               const std::vector<uint8_t>& stock, std::vector<uint8_t>& composed, std::string* error);

}  // namespace OrvandaleValeth
