// The disc set: slots from the configuration and disc.cfg, the run's disc,
// expected serials by file stem, and swapping with its refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixtures.h"
#include "runtime/disc/set/disc_set.h"

using namespace disc_test;
using namespace CorvaneV4;

namespace {

// Scripted answers and call records for the service table below. Its lambdas capture nothing, so
// what they share has to live in this one file-level object, which the fixture resets before each
// test.
struct Spy {
  int netplay = 0;
  bool commit_ok = true;
  // While this is empty the drive gets the disc's own path; when set, it gets this path instead.
  fs::path effective;
  int swap_result = 1;
  std::vector<std::string> committed, swapped, osd;
  std::vector<int> scopes;
} spy;

// The entries are matched to the members of DiscSetServices by position, so their order must
// follow the declaration.
const DiscSetServices kFake = {
    [] { return spy.netplay; },
    [](const fs::path& p, std::string* error) {
      // Recorded before the outcome is decided, so a failed commit appears in the list too.
      spy.committed.push_back(p.string());
      // The text is set on failure only; the swap appends it to its refusal, as in "mods cannot be
      // applied to disc 2: boom".
      if (!spy.commit_ok) *error = "boom";
      return spy.commit_ok;
    },
    []() -> const fs::path& { return spy.effective; },
    [](const char* p) {
      spy.swapped.push_back(p);
      return spy.swap_result;
    },
    [](int n) { spy.scopes.push_back(n); },
    [](const char* text, int ms) { spy.osd.push_back(std::string(text) + "/" + std::to_string(ms)); },
};

// The service table and the disc set outlive a single test, so the fixture installs the fakes
// first and afterwards restores the default services and an empty set.
struct DiscSet : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    spy = Spy{};
    disc_set_set_services(&kFake);
  }
  void TearDown() override {
    disc_set_set_services(nullptr);
    disc_set_build({}, {});
  }
  // Returns the message and drops the result code. A size of 0 passes a null buffer, and
  // "untouched" would show that nothing was written. The size must not exceed the 128 bytes of the
  // buffer.
  std::string swap(int n, size_t size = 128) {
    char msg[128] = "untouched";
    psx_disc_swap(n, size ? msg : nullptr, size);
    return msg;
  }
};

TEST_F(DiscSet, SingleDiscGame) {
  disc_set_build({{dir / "game.cue"}, {"SLUS-12345"}, {}, {}}, {});
  // A game with one disc counts as 0, not 1; its scope and mounted number are 0 too, and the
  // requested disc 3 is ignored.
  EXPECT_EQ(psx_disc_count(), 0);
  EXPECT_EQ(disc_set_choose(dir / "game.cue", 3), -1);
  EXPECT_EQ(spy.scopes, std::vector<int>{0});
  EXPECT_EQ(psx_disc_mounted(), 0);
  EXPECT_STREQ(psx_disc_path(1), (dir / "game.cue").c_str());
  // Disc numbers start at 1. Numbers outside the set give an empty string, not null.
  EXPECT_STREQ(psx_disc_path(0), "");
  EXPECT_STREQ(psx_disc_path(2), "");
  EXPECT_EQ(swap(1), "not a multi-disc title");
  EXPECT_EQ(disc_set_default_disc(), dir / "game.cue");
  // One serial: the image is not even identified, though it would match.
  make_serial_disc(dir / "game.iso", "SLUS_123.45");
  EXPECT_EQ(psx_disc_index_for_path((dir / "game.iso").c_str()), -1);
}

TEST_F(DiscSet, SwapRefusals) {
  write_text(dir / "d1.bin", "x");
  write_text(dir / "d2.bin", "x");
  // Two paths but four serials: the longer list decides the count, which leaves discs 3 and 4
  // without an image.
  disc_set_build({{dir / "d1.bin", dir / "d2.bin"}, {"A", "B", "C", "D"}, {}, {}}, {});
  EXPECT_EQ(psx_disc_count(), 4);
  // With no image the selected number decides, and 0 is raised to disc 1.
  disc_set_choose({}, 0);
  EXPECT_EQ(psx_disc_mounted(), 1);
  struct Case {
    int disc;
    const char* reason;
  } cases[] = {
      {1, "that disc is already in the drive"},
      {0, "no such disc"},
      {5, "no such disc"},
      {3, "disc 3 has not been located (set it in the launcher)"},
  };
  // Each refusal runs twice, first without a message buffer and then with one. Disc 5 is beyond
  // the four slots, while disc 3 has a slot but no path, hence the different reasons.
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_disc_swap(c.disc, nullptr, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("corvane: disc swap refused: ") + c.reason + "\n");
    EXPECT_EQ(swap(c.disc), c.reason);
  }
  EXPECT_EQ(swap(3, 8), "disc 3 ");  // the first seven characters
  // From here on disc 2 is a valid target and one service at a time refuses. Each is set back
  // before the next, so only one reason can apply.
  spy.netplay = 1;
  EXPECT_EQ(swap(2), "disc swap is disabled in netplay");
  spy.netplay = 0;
  spy.commit_ok = false;
  EXPECT_EQ(swap(2), "mods cannot be applied to disc 2: boom");
  spy.commit_ok = true;
  spy.swap_result = 0;
  EXPECT_EQ(swap(2), "cannot open " + (dir / "d2.bin").string());
  // Even a swap that got as far as the drive leaves the mounted disc, the scope and the display as
  // they were.
  EXPECT_EQ(psx_disc_mounted(), 1);
  EXPECT_EQ(spy.scopes, std::vector<int>{1});  // only the run's start
  EXPECT_TRUE(spy.osd.empty());
}

TEST_F(DiscSet, SuccessfulSwap) {
  write_text(dir / "d1.bin", "x");
  write_text(dir / "d2.bin", "x");
  disc_set_build({{dir / "d1.bin", dir / "d2.bin"}, {}, {}, {}}, {});
  disc_set_choose({}, 1);
  // Success is reported on stdout, refusals on stderr.
  testing::internal::CaptureStdout();
  char msg[64] = "x";
  EXPECT_EQ(psx_disc_swap(2, msg, sizeof msg), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "corvane: disc 2 inserted (" + (dir / "d2.bin").string() + ")\n");
  // Success empties the buffer, so an old message cannot be taken for a refusal.
  EXPECT_STREQ(msg, "");
  EXPECT_EQ(psx_disc_mounted(), 2);
  EXPECT_EQ(spy.committed, std::vector<std::string>{(dir / "d2.bin").string()});
  EXPECT_EQ(spy.swapped, std::vector<std::string>{(dir / "d2.bin").string()});
  EXPECT_EQ(spy.scopes, (std::vector<int>{1, 2}));
  EXPECT_EQ(spy.osd, std::vector<std::string>{"Disc 2 inserted/2000"});

  // A plan that derives a disc mounts the derived image instead.
  spy.effective = dir / "derived.bin";
  testing::internal::CaptureStdout();
  EXPECT_EQ(psx_disc_swap(1, nullptr, 0), 1);
  testing::internal::GetCapturedStdout();
  // The commit still gets the disc's own image; only the drive is given the derived one.
  EXPECT_EQ(spy.committed.back(), (dir / "d1.bin").string());
  EXPECT_EQ(spy.swapped.back(), (dir / "derived.bin").string());
}

TEST_F(DiscSet, SerialsByStem) {
  // None of these files exists: only the stems are compared, ignoring case, folder and extension.
  // Game_Disc2.BIN therefore matches game_disc2.cue and gets the second serial.
  disc_set_build({{dir / "game_disc1.cue", dir / "game_disc2.cue"}, {"SLUS-00001", "SLUS-00002"}, {}, {}}, {});
  EXPECT_EQ(psx_disc_serial_for_path(dir / "Game_Disc2.BIN", "DEF"), "SLUS-00002");
  EXPECT_EQ(psx_disc_serial_for_path("/elsewhere/GAME_DISC1.img", "DEF"), "SLUS-00001");
  EXPECT_EQ(psx_disc_serial_for_path(dir / "unknown.bin", "DEF"), "DEF");  // not identified

  disc_set_build({{dir / "game.cue"}, {"SLUS-12345"}, {}, {}}, {});
  EXPECT_EQ(psx_disc_serial_for_path(dir / "GAME.bin", "DEF"), "SLUS-12345");
  // With one configured disc, a file with another stem gets no serial at all. Without a configured
  // path, as below, there is no stem to compare and the default is returned.
  EXPECT_EQ(psx_disc_serial_for_path(dir / "other.bin", "DEF"), "");
  disc_set_build({{}, {"SLUS-12345"}, {}, {}}, {});
  EXPECT_EQ(psx_disc_serial_for_path(dir / "other.bin", "DEF"), "DEF");
}

TEST_F(DiscSet, NetplayExpectationByStem) {
  NetplayDiscExpect base{true, 2, true, 1234, "default-fp"};
  // A disc's own fingerprint replaces only that field of the base expectation. The empty entry for
  // b.cue keeps "default-fp".
  disc_set_build({{dir / "a.cue", dir / "b.cue"}, {}, {"fp-a", ""}, base}, {});
  NetplayDiscExpect a = psx_netplay_disc_expect_for_path(dir / "A.bin");
  EXPECT_EQ(a.required_disc_fp, "fp-a");
  EXPECT_TRUE(a.require_cue);
  EXPECT_EQ(a.required_tracks, 2);
  EXPECT_EQ(a.required_leadout_lba, 1234u);
  EXPECT_EQ(psx_netplay_disc_expect_for_path(dir / "b.cue").required_disc_fp, "default-fp");
}

TEST_F(DiscSet, DiscCfgAndTheRunsDiscFindTheirSlots) {
  make_serial_disc(dir / "first.iso", "SLUS_111.11");
  make_serial_disc(dir / "second.iso", "SLUS_222.22");
  write_text(dir / "unknown.iso", "x");
  DiscSetConfig config{{}, {"SLUS-11111", "SLUS-22222", "SLUS-33333"}, {}, {}};
  // Line 0 names disc 2 (found by its serial), line 1 a missing file, line 2
  // an image without a serial (kept on its own line).
  disc_set_build(config, {dir / "second.iso", dir / "gone.iso", dir / "unknown.iso"});
  EXPECT_EQ(psx_disc_count(), 3);
  EXPECT_STREQ(psx_disc_path(1), "");
  EXPECT_STREQ(psx_disc_path(2), (dir / "second.iso").c_str());
  EXPECT_STREQ(psx_disc_path(3), (dir / "unknown.iso").c_str());
  EXPECT_EQ(psx_disc_serial_for_path(dir / "second.iso", "DEF"), "SLUS-22222");
  // This index starts at 0, unlike disc numbers. first.iso is found by its serial although no slot
  // holds it yet, while unknown.iso fills slot 3 but has no serial and gives -1.
  EXPECT_EQ(disc_set_index_for_path(dir / "first.iso"), 0);
  EXPECT_EQ(disc_set_index_for_path(dir / "unknown.iso"), -1);
  make_serial_disc(dir / "lower.iso", "slus_222.22");  // compared upper-cased
  EXPECT_EQ(psx_disc_index_for_path((dir / "lower.iso").c_str()), 1);
  EXPECT_EQ(psx_disc_index_for_path((dir / "first.iso").c_str()), 0);
  EXPECT_EQ(psx_disc_index_for_path(""), -1);
  EXPECT_EQ(psx_disc_index_for_path(nullptr), -1);

  EXPECT_EQ(disc_set_choose({}, 9), -1);  // clamped to the last disc
  EXPECT_EQ(psx_disc_mounted(), 3);
  EXPECT_EQ(disc_set_choose(dir / "first.iso", 2), 0);
  EXPECT_EQ(psx_disc_mounted(), 1);
  EXPECT_STREQ(psx_disc_path(1), (dir / "first.iso").c_str());
  // The first call adds 3, for 9 clamped. The second adds the selected 2, then 1 once first.iso
  // has been placed by its serial.
  EXPECT_EQ(spy.scopes, (std::vector<int>{3, 2, 1}));
}

}  // namespace

// The host's on-screen display, standing in for the real one.
static std::vector<std::string> g_osd;
// The real services reach the display through this C name, so the function has to stand outside
// the unnamed namespace.
extern "C" void host_osd_push(const char* text, int duration_ms) {
  g_osd.push_back(std::string(text) + "/" + std::to_string(duration_ms));
}

namespace {

// With the real services: the drive opens the image through the disc access
// interface and refuses one that does not open.
TEST(DiscSetReal, SwapThroughTheDrive) {
  TempDir dir;
  // The file exists but is empty, so its slot has a path and the refusal comes from opening it.
  write_text(dir / "broken.bin", "");
  disc_set_set_services(nullptr);
  disc_set_build({{built("test_disc.bin"), built("test_disc.chd"), dir / "broken.bin"}, {}, {}, {}}, {});
  disc_set_choose({}, 1);
  g_osd.clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(psx_disc_swap(2, nullptr, 0), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_osd, std::vector<std::string>{"Disc 2 inserted/2000"});
  char msg[256];
  testing::internal::CaptureStderr();
  EXPECT_EQ(psx_disc_swap(3, msg, sizeof msg), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(msg), "cannot open " + (dir / "broken.bin").string());
  EXPECT_EQ(psx_disc_mounted(), 2);
  // This test has no fixture to clean up after it, so it empties the shared disc set itself.
  disc_set_build({}, {});
}

}  // namespace
