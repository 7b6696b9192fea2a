// The Mode 2 Form 1 sector builder against an independent check of its
// codes: the header, the subheader, random and empty user data, and a
// change of user data followed by an update.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "game/authority/disc_composer/sector_builder.h"
#include "game/disc_composer/sector_check.h"

using namespace OrvandaleValeth;

TEST(SectorBuilder, HeaderAndSubheaderFollowTheAddressAndLastFlag) {
  struct Case {
    uint32_t address;
    bool last;
    uint8_t header[4];
    uint8_t submode;
  };
  // Addresses count from 150 sectors after the start, at 75 to the second, in BCD: 0 becomes
  // 00:02:00, and 449848 becomes 449998, or 99:59:73. The submode is 0x89 on a file's last sector
  // and 0x08 elsewhere.
  const Case cases[] = {
      {0, false, {0x00, 0x02, 0x00, 0x02}, 0x08},
      {449848, true, {0x99, 0x59, 0x73, 0x02}, 0x89},
      {4349, false, {0x00, 0x59, 0x74, 0x02}, 0x08},  // 4499 after the lead-in: the last frame of minute 0
  };
  uint8_t sector[kRawSectorBytes];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // Any byte the builder fails to write keeps 0xAA and shows up in the comparisons.
    std::memset(sector, 0xAA, sizeof sector);
    build_mode2_form1_sector(sector, c.address, nullptr, 0, c.last);
    const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(0, std::memcmp(sector, sync, 12));
    EXPECT_EQ(0, std::memcmp(sector + 12, c.header, 4));
    // The four subheader bytes are stored twice.
    const uint8_t sub[8] = {0, 0, c.submode, 0, 0, 0, c.submode, 0};
    EXPECT_EQ(0, std::memcmp(sector + 16, sub, 8));
    EXPECT_EQ(std::vector<uint8_t>(2048, 0), std::vector<uint8_t>(sector + 24, sector + 2072));
    EXPECT_EQ("", mode2_form1_sector_problem(sector));
  }
}

TEST(SectorBuilder, CodesVerifyForRandomShortAndChangedData) {
  std::mt19937 rng(66);
  std::vector<uint8_t> data(2048);
  for (uint8_t& b : data) b = uint8_t(rng());
  uint8_t sector[kRawSectorBytes];
  // A full sector, the shortest data, one byte short of full and a middle length; the rest must be
  // zero.
  for (size_t length : {size_t(2048), size_t(1), size_t(2047), size_t(700)}) {
    SCOPED_TRACE(length);
    build_mode2_form1_sector(sector, 1234 + uint32_t(length), data.data(), length, length == 1);
    EXPECT_EQ(0, std::memcmp(sector + 24, data.data(), length));
    EXPECT_EQ(std::vector<uint8_t>(2048 - length, 0), std::vector<uint8_t>(sector + 24 + length, sector + 2072));
    EXPECT_EQ("", mode2_form1_sector_problem(sector));
  }

  build_mode2_form1_sector(sector, 200000, data.data(), 2048, false);
  uint8_t header[4];
  std::memcpy(header, sector + 12, 4);
  // Changes one byte of user data, which makes the stored codes stale.
  sector[24 + 1000] ^= 0x5A;
  EXPECT_NE("", mode2_form1_sector_problem(sector));  // the check notices the change
  update_mode2_form1_edc_ecc(sector);
  EXPECT_EQ("", mode2_form1_sector_problem(sector));
  // The parity counts the header bytes as zero, so an update that clears them for the calculation
  // has to put them back.
  EXPECT_EQ(0, std::memcmp(sector + 12, header, 4));
}
