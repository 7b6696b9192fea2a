// The CD sector tables built from eight threads at once are one set of
// tables, the right ones; also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "game/authority/disc_composer/cd_ecc_tables.h"
#include "game/authority/disc_composer/sector_builder.h"
#include "game/disc_composer/sector_check.h"

TEST(CdEccTablesThreads, FirstUseFromEightThreadsBuildsOneSet) {
  std::vector<const OrvandaleCdEccTables*> seen(8);
  std::vector<std::vector<uint8_t>> sectors(8, std::vector<uint8_t>(OrvandaleValeth::kRawSectorBytes));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      uint8_t data[16] = {uint8_t(i)};
      OrvandaleValeth::build_mode2_form1_sector(sectors[i].data(), uint32_t(i), data, sizeof data, false);
      seen[i] = &orvandale_cd_ecc_tables_init();
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(seen[0], seen[i]);
    EXPECT_EQ("", mode2_form1_sector_problem(sectors[i].data())) << i;
  }
  const OrvandaleCdEccTables& t = *seen[0];
  EXPECT_EQ(0xD8018001u, t.edc[0x80]);  // one bit reaching the end is the polynomial itself
  EXPECT_EQ(0x1D, t.ecc_forward[0x80]);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(i, t.ecc_backward[uint8_t(i ^ t.ecc_forward[i])]);
}
