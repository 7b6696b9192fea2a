// Raw CD sector building for fixtures.
#include "tools/disc/cd_sector.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace disc_tools {
namespace {

// Builds raw sectors in buffers the caller owns: a builder clears 2352 bytes, writes sync and
// header, copies in the user data and stores the EDC last, because the checksum reads bytes
// already placed. The image converter runs one builder per 2048-byte block and uses the block's
// index as its LBA. A sample pattern generator and plain file helpers stand beside them.
uint8_t bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }

void put_header(uint32_t lba, uint8_t mode, uint8_t* out) {
  static const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(out, kSync, 12);
  // Addresses count 75 sectors a second and start 150 sectors early, so LBA 0 becomes 00:02:00.
  uint32_t abs = lba + 150;
  out[12] = bcd(abs / 4500);
  out[13] = bcd((abs / 75) % 60);
  out[14] = bcd(abs % 75);
  out[15] = mode;
}

void put_le32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

}  // namespace

uint32_t cd_edc(const uint8_t* data, size_t length) {
  uint32_t edc = 0;
  for (size_t i = 0; i < length; ++i) {
    edc ^= data[i];
    for (int b = 0; b < 8; ++b) edc = (edc >> 1) ^ ((edc & 1) ? 0xD8018001u : 0);
  }
  return edc;
}

void make_mode1_sector(uint32_t lba, const uint8_t* user, uint8_t* out) {
  std::memset(out, 0, kRawSector);
  put_header(lba, 1, out);
  std::memcpy(out + 16, user, kUserSector);
  put_le32(out + 2064, cd_edc(out, 2064));
}

void make_mode2_form1_sector(uint32_t lba, const uint8_t* user, uint8_t* out) {
  std::memset(out, 0, kRawSector);
  put_header(lba, 2, out);
  static const uint8_t kSubheader[4] = {0x00, 0x00, 0x08, 0x00};  // file, channel, data, coding
  std::memcpy(out + 16, kSubheader, 4);
  std::memcpy(out + 20, kSubheader, 4);
  std::memcpy(out + 24, user, kUserSector);
  // This EDC starts at the subheader: 8 + 2048 = 2056 bytes, ending at 2072. The sector address
  // does not affect it, unlike in Mode 1.
  put_le32(out + 2072, cd_edc(out + 16, 2056));
}

std::vector<uint8_t> raw_from_iso(const std::vector<uint8_t>& iso, bool mode1) {
  // Rounds down, so a trailing partial block is dropped: 5000 bytes give 2 sectors.
  size_t sectors = iso.size() / kUserSector;
  std::vector<uint8_t> raw(sectors * kRawSector);
  for (size_t i = 0; i < sectors; ++i) {
    const uint8_t* user = iso.data() + i * kUserSector;
    uint8_t* out = raw.data() + i * kRawSector;
    if (mode1)
      make_mode1_sector(uint32_t(i), user, out);
    else
      make_mode2_form1_sector(uint32_t(i), user, out);
  }
  return raw;
}

std::vector<uint8_t> audio_sectors(size_t sectors) {
  std::vector<uint8_t> out(sectors * kRawSector);
  for (size_t i = 0; i < out.size(); i += 2) {
    // Frame i / 4 gives the left sample, and the right one adds 0x4000: frame 1 holds 37 and
    // 0x4025. Sums wrap at 16 bits.
    uint16_t sample = uint16_t((i / 4) * 37 + (i % 4 ? 0x4000 : 0));
    out[i] = uint8_t(sample);
    out[i + 1] = uint8_t(sample >> 8);
  }
  return out;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(f);
}

}  // namespace disc_tools
