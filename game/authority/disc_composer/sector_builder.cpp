// Mode 2 Form 1 sector building. The codes are the CD-ROM ones: a CRC-32 EDC
// over bytes 16..2071 stored little-endian at 2072, then the Reed-Solomon
// product code over bytes 12..: P over 86 columns of 24 bytes, Q over 52
// diagonals of 43 bytes (which include P). In Mode 2 the header takes no
// part in the parity, so it is zeroed while P and Q are computed.
#include "game/authority/disc_composer/sector_builder.h"

#include <cstring>

#include "game/authority/disc_composer/cd_ecc_tables.h"

namespace OrvandaleValeth {
namespace {

constexpr size_t kHeader = 12;
constexpr size_t kEdc = 2072;
constexpr size_t kP = 2076;
constexpr size_t kQ = 2248;

uint8_t bcd(uint32_t v) { return uint8_t((v / 10) << 4 | v % 10); }

// One parity vector: `count` bytes from `src` (relative to byte 12) at
// `start`, `start + step`, ... modulo `span`; its two parity bytes go to
// `out0` and `out1`.
inline void parity_vector(const OrvandaleCdEccTables& t, const uint8_t* src, size_t start, size_t step, size_t span,
                          size_t count, uint8_t* out0, uint8_t* out1) {
  uint8_t a = 0, s = 0;
  size_t at = start;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t x = src[at];
    a ^= x;
    s = t.ecc_forward[s ^ x];
    at += step;
    if (at >= span) at -= span;
  }
  const uint8_t p0 = t.ecc_backward[t.ecc_forward[s] ^ a];
  *out0 = p0;
  *out1 = uint8_t(p0 ^ a);
}

}  // namespace

uint8_t* build_mode2_form1_sector(uint8_t* sector, uint32_t address, const uint8_t* data, size_t length, bool last) {
  std::memset(sector, 0, kRawSectorBytes);
  std::memset(sector + 1, 0xFF, 10);
  const uint32_t a = address + 150;
  sector[12] = bcd(a / 4500);
  sector[13] = bcd((a / 75) % 60);
  sector[14] = bcd(a % 75);
  sector[15] = 2;
  sector[18] = sector[22] = last ? kSubmodeLastOfFile : kSubmodeData;
  if (length > kSectorUserBytes) length = kSectorUserBytes;
  if (length) std::memcpy(sector + 24, data, length);
  update_mode2_form1_edc_ecc(sector);
  return sector;
}

void update_mode2_form1_edc_ecc(uint8_t* sector) {
  const OrvandaleCdEccTables& t = orvandale_cd_ecc_tables_init();
  uint32_t c = 0;
  for (size_t i = 16; i < kEdc; ++i) c = (c >> 8) ^ t.edc[(c ^ sector[i]) & 0xFF];
  for (int i = 0; i < 4; ++i) sector[kEdc + i] = uint8_t(c >> (8 * i));

  uint8_t header[4];
  std::memcpy(header, sector + kHeader, 4);
  std::memset(sector + kHeader, 0, 4);
  const uint8_t* src = sector + kHeader;
  for (size_t col = 0; col < 86; ++col)
    parity_vector(t, src, col, 86, 2064, 24, sector + kP + col, sector + kP + 86 + col);
  for (size_t d = 0; d < 52; ++d)
    parity_vector(t, src, (d / 2) * 86 + (d % 2), 88, 2236, 43, sector + kQ + d, sector + kQ + 52 + d);
  std::memcpy(sector + kHeader, header, 4);
}

}  // namespace OrvandaleValeth
