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

// The EDC four bytes a step: slice k advances the CRC over a byte followed
// by k zero bytes, derived from the byte table.
struct EdcSlices {
  uint32_t t[4][256];
};

const EdcSlices& edc_slices(const OrvandaleCdEccTables& tables) {
  static const EdcSlices slices = [&] {
    EdcSlices e{};
    for (int i = 0; i < 256; ++i) {
      e.t[0][i] = tables.edc[i];
      for (int k = 1; k < 4; ++k) e.t[k][i] = (e.t[k - 1][i] >> 8) ^ tables.edc[e.t[k - 1][i] & 0xFF];
    }
    return e;
  }();
  return slices;
}

uint32_t edc_of(const OrvandaleCdEccTables& tables, const uint8_t* p, size_t length) {
  const EdcSlices& e = edc_slices(tables);
  uint32_t c = 0;
  for (; length >= 4; p += 4, length -= 4) {
    c ^= uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    c = e.t[3][c & 0xFF] ^ e.t[2][(c >> 8) & 0xFF] ^ e.t[1][(c >> 16) & 0xFF] ^ e.t[0][c >> 24];
  }
  for (; length; ++p, --length) c = (c >> 8) ^ tables.edc[(c ^ *p) & 0xFF];
  return c;
}

// The byte offsets (from byte 12) of the Q diagonals, element-major: entry
// 52m + d is element m of diagonal d, which starts at (d / 2) x 86 + d mod 2
// and steps 88 bytes, wrapping at 2236.
struct QOrder {
  uint16_t at[43 * 52];
  constexpr QOrder() : at() {
    for (uint32_t m = 0; m < 43; ++m)
      for (uint32_t d = 0; d < 52; ++d) at[52 * m + d] = uint16_t(((d / 2) * 86 + d % 2 + 88 * m) % 2236);
  }
};
constexpr QOrder kQOrder;

// The parity kernel's last step for N vectors whose running a and s were
// kept side by side (so their table-lookup chains overlap): p0 = b[f[s] ^ a]
// and p1 = p0 ^ a for each.
template <size_t N>
inline void finish_parity(const OrvandaleCdEccTables& t, const uint8_t (&a)[N], const uint8_t (&s)[N], uint8_t* out0,
                          uint8_t* out1) {
  for (size_t v = 0; v < N; ++v) {
    const uint8_t p0 = t.ecc_backward[t.ecc_forward[s[v]] ^ a[v]];
    out0[v] = p0;
    out1[v] = uint8_t(p0 ^ a[v]);
  }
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
  const uint32_t c = edc_of(t, sector + 16, kEdc - 16);
  for (int i = 0; i < 4; ++i) sector[kEdc + i] = uint8_t(c >> (8 * i));

  uint8_t header[4];
  std::memcpy(header, sector + kHeader, 4);
  std::memset(sector + kHeader, 0, 4);
  const uint8_t* src = sector + kHeader;
  // P: column c is bytes c, c + 86, ... of 24 rows; row by row no column
  // wraps.
  uint8_t pa[86] = {}, ps[86] = {};
  for (size_t row = 0; row < 24; ++row) {
    const uint8_t* x = src + 86 * row;
    for (size_t c = 0; c < 86; ++c) {
      pa[c] ^= x[c];
      ps[c] = t.ecc_forward[ps[c] ^ x[c]];
    }
  }
  finish_parity(t, pa, ps, sector + kP, sector + kP + 86);
  // Q, over bytes 12..2247 with P in place.
  uint8_t qa[52] = {}, qs[52] = {};
  for (size_t m = 0; m < 43; ++m) {
    const uint16_t* at = kQOrder.at + 52 * m;
    for (size_t d = 0; d < 52; ++d) {
      const uint8_t x = src[at[d]];
      qa[d] ^= x;
      qs[d] = t.ecc_forward[qs[d] ^ x];
    }
  }
  finish_parity(t, qa, qs, sector + kQ, sector + kQ + 52);
  std::memcpy(sector + kHeader, header, 4);
}

}  // namespace OrvandaleValeth
