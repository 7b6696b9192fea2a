// A guest program reads a fixture disc composed with a fan movie bundle,
// installed as the mod runtime's virtual disc, through the CD-ROM drive: the
// subtitle file through its new table entry, the movie player with the
// rewritten rows of its embedded table, a replaced movie sector as Form 2.
#include <gtest/gtest.h>

#include <string>

#include "game/authority/disc_composer/indexed_disc.h"
#include "game/disc_composer/fan_movie_fixture.h"
#include "guest_harness.h"
#include "mods/runtime/mod_state.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"

TEST(FanDiscOnTheDrive, MovieSectorsSubtitlesAndThePlayerArriveComposed) {
  IndexedFixture fx("fan_movie_v1");
  const FanMovie movie = stock_fan_movie(fx, 1);
  CorvaneV4::ModVirtualDisc disc;
  std::string error;
  ASSERT_TRUE(OrvandaleValeth::build_indexed_disc(*fx.reader, {fan_movie_claim(movie)}, fx.sectors, disc, &error))
      << error;
  CorvaneV4::ModRuntimeState& mods = CorvaneV4::mod_runtime_state();
  mods.initialized = true;
  mods.virtual_disc = std::move(disc);

  PsxCpuContext ctx;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  gpu_init();
  spu_init();
  dma_init();
  timers_init();
  cdrom_init(fx.cue.c_str());
  ASSERT_TRUE(cdrom_has_disc());
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  guest::run_from_reset(ctx);
  const std::string text = guest::console();
  mods.virtual_disc = CorvaneV4::ModVirtualDisc{};
  mods.initialized = false;
  const std::string want = "PASS fan disc: subtitle at " + std::to_string(fx.sectors) + ", movie sector " +
                           std::to_string(fx.entry(4150).start_sector);
  EXPECT_NE(text.find(want), std::string::npos) << text;
}
