// The map read range through the CD-ROM drive: with the game's file table in
// guest RAM, a map file's sectors arrive at 32 times the normal rate and the
// sector after the file at the drive's normal timing.
#include <gtest/gtest.h>

#include "cdrom_driver.h"
#include "game/authority/plugins/game_plugins.h"
#include "map_table_fixture.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/devices/zero_bios.h"

using namespace cdrom_test;

namespace {

CdromTimingRecord sector(uint64_t n) {
  CdromTimingRecord r{};
  EXPECT_EQ(cdrom_timing_record(n, &r), 1);
  return r;
}

TEST(MapReadDrive, AMapFilesSectorsArriveAt32TimesTheNormalRate) {
  memory_init(zero_bios_path().c_str());
  map_fixture::write_table(memory_get_ram_ptr());
  PsxCpuContext ctx{};
  fntrace_set_game_range(0x80010000, 0);
  fntrace_mark_game_started(&ctx);

  Driver d("data.cue");
  cdrom_set_data_read_policy(orvandale_map_read_range);
  fake_dma_active = 1;  // a transfer "running": no unacknowledged interrupt holds sectors back
  d.start_read(1010, 0x80, false);  // the 2,049-byte file at 1010 .. 1011, double speed
  d.run_sectors(4);
  struct Row {
    int32_t lba;
    uint64_t after_previous;
  } rows[] = {{1011, 564480 / 32}, {1012, 225792}, {1013, 225792}};
  for (uint64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sector(i).lba, 1010 + int32_t(i));
    EXPECT_EQ(sector(i + 1).lba, rows[i].lba);
    EXPECT_EQ(sector(i + 1).actual - sector(i).actual, rows[i].after_previous) << rows[i].lba;
  }
  fntrace_set_game_range(0, 0);
}

}  // namespace
