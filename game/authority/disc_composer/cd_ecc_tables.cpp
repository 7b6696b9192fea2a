// The CD sector code tables. The EDC table is the byte-at-a-time form of the
// sector CRC; the forward table multiplies by x in GF(2^8), and the backward
// table inverts multiplication by (1 + x), which the parity kernel needs to
// solve for its two parity bytes.
#include "game/authority/disc_composer/cd_ecc_tables.h"

namespace {

OrvandaleCdEccTables build_tables() {
  OrvandaleCdEccTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int step = 0; step < 8; ++step) c = (c >> 1) ^ ((c & 1) ? 0xD8018001u : 0u);
    t.edc[i] = c;
    const uint32_t f = (i << 1) ^ ((i & 0x80) ? 0x11Du : 0u);
    t.ecc_forward[i] = uint8_t(f);
    t.ecc_backward[uint8_t(i ^ f)] = uint8_t(i);
  }
  return t;
}

}  // namespace

const OrvandaleCdEccTables& orvandale_cd_ecc_tables_init() {
  static const OrvandaleCdEccTables tables = build_tables();
  return tables;
}
