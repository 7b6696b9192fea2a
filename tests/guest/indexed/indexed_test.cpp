// A guest program reads the indexed fixture disc through the CD-ROM drive:
// the primary table, file 4 by its entry, and the embedded copy of the
// table. Stock, it finds the stock file; with the disc composed for two
// replacements installed as the mod runtime's virtual disc, it finds the
// replacement in the extension and the rewritten entry in both tables.
#include <gtest/gtest.h>

#include <string>

#include "game/authority/disc_composer/indexed_disc.h"
#include "game/disc_composer/indexed_fixture.h"
#include "guest_harness.h"
#include "mods/runtime/mod_state.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "tools/disc/indexed_image.h"

namespace {

// Boots the program with the disc in the drive; what it printed.
std::string run_with_disc(const std::string& cue) {
  PsxCpuContext ctx;
  std::string error;
  EXPECT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  gpu_init();
  spu_init();
  dma_init();
  timers_init();
  cdrom_init(cue.c_str());
  EXPECT_TRUE(cdrom_has_disc());
  EXPECT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  guest::run_from_reset(ctx);
  return guest::console();
}

}  // namespace

TEST(IndexedDiscOnTheDrive, StockDiscGivesTheStockFile) {
  IndexedFixture fx("indexed_stock");
  CorvaneV4::mod_runtime_state().virtual_disc = CorvaneV4::ModVirtualDisc{};
  const std::string text = run_with_disc(fx.cue);
  const std::string want = "PASS indexed stock: entry 4 at " + std::to_string(fx.entry(4).start_sector) + ", 4700 bytes";
  EXPECT_NE(text.find(want), std::string::npos) << text;
}

TEST(IndexedDiscOnTheDrive, ComposedDiscGivesTheReplacementThroughBothTables) {
  IndexedFixture fx("indexed_stock");
  const std::vector<OrvandaleValeth::IndexedFile> plan = {fx.file(4, disc_tools::indexed_file_bytes(104, 6000)),
                                                          fx.file(6, disc_tools::indexed_file_bytes(106, 100))};
  CorvaneV4::ModVirtualDisc disc;
  std::string error;
  ASSERT_TRUE(OrvandaleValeth::build_indexed_disc(*fx.reader, plan, fx.sectors, disc, &error)) << error;
  CorvaneV4::ModRuntimeState& mods = CorvaneV4::mod_runtime_state();
  mods.initialized = true;
  mods.virtual_disc = std::move(disc);
  const std::string text = run_with_disc(fx.cue);
  mods.virtual_disc = CorvaneV4::ModVirtualDisc{};
  mods.initialized = false;
  const std::string want = "PASS indexed replaced: entry 4 at " + std::to_string(fx.sectors) + ", 6000 bytes";
  EXPECT_NE(text.find(want), std::string::npos) << text;
}
