// The disc set when the run starts: the game's list taken over, the run's
// image placed by its serial, the disc number and savestate scope following,
// and disc.cfg rewritten at that one slot.
#include <gtest/gtest.h>

#include "disc_fixtures.h"
#include "runtime/disc/set/disc_set.h"
#include "runtime/disc/set/disc_set_run.h"

using namespace disc_test;
using namespace CorvaneV4;

namespace {

std::vector<int> g_scopes;
const fs::path g_no_path;

const DiscSetServices kScopeSpy = {
    [] { return 0; },
    [](const fs::path&, std::string*) { return true; },
    []() -> const fs::path& { return g_no_path; },
    [](const char*) { return 1; },
    [](int n) { g_scopes.push_back(n); },
    [](const char*, int) {},
};

TEST(DiscSetRun, PlacesTheRunsDiscAndRewritesItsLine) {
  TempDir dir;
  make_serial_disc(dir / "first.iso", "SLUS_111.11");
  make_serial_disc(dir / "second.iso", "SLUS_222.22");
  make_serial_disc(dir / "stranger.iso", "SLUS_999.99");
  const std::string program = (dir / "corvane").string();
  // Lines for every slot and one beyond them, which no slot reads but which
  // must survive the rewrite.
  const std::string cfg = "old-one.cue\r\nold-two.cue\n\nbeyond.cue\n";
  const std::vector<std::string> three = {"SLUS-11111", "SLUS-22222", "SLUS-33333"};

  struct Case {
    const char* name;
    std::vector<std::string> serials;
    std::vector<fs::path> discs;  // the game's list as start-up left it
    fs::path chosen;
    int selected;
    int slot, mounted;
    std::vector<int> scopes;
    std::string cfg_after;
    std::string disc2;
  };
  const Case cases[] = {
      {"the image is disc 1", three, {"", dir / "second.iso", ""}, dir / "first.iso", 3, 0, 1, {3, 1},
       (dir / "first.iso").string() + "\nold-two.cue\n\nbeyond.cue\n", (dir / "second.iso").string()},
      {"a short list gets one slot per serial", three, {dir / "first.iso"}, dir / "second.iso", 1, 1, 2, {1, 2},
       "old-one.cue\n" + (dir / "second.iso").string() + "\n\nbeyond.cue\n", (dir / "second.iso").string()},
      {"an image of another game", three, {"", "", ""}, dir / "stranger.iso", 2, -1, 2, {2}, cfg, ""},
      {"no image: the selected disc, clamped", three, {"", "", ""}, {}, 7, -1, 3, {3}, cfg, ""},
      {"a one-disc game", {"SLUS-11111"}, {dir / "first.iso"}, dir / "first.iso", 1, -1, 0, {0}, cfg, ""},
  };
  disc_set_set_services(&kScopeSpy);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(dir / "disc.cfg", cfg);
    g_scopes.clear();
    disc_set_build({{}, c.serials, {}, {}}, {});
    EXPECT_EQ(psx_disc_set_start_run(program.c_str(), c.discs, c.chosen, c.selected), c.slot);
    EXPECT_EQ(psx_disc_mounted(), c.mounted);
    EXPECT_EQ(g_scopes, c.scopes);
    EXPECT_EQ(read_text(dir / "disc.cfg"), c.cfg_after);
    EXPECT_EQ(fs::path(psx_disc_path(2)), fs::path(c.disc2));
    if (c.slot >= 0) EXPECT_EQ(fs::path(psx_disc_path(c.slot + 1)), c.chosen);
  }
  disc_set_set_services(nullptr);
  disc_set_build({}, {});
}

}  // namespace
