// BIOS selection against a registry of its own: a shipped OpenBIOS and the
// retail SCPH-1001 the player may supply.
#include <gtest/gtest.h>

#include "bios_registry_double.h"
#include "host/startup/boot/bios_selection.h"
#include "runtime/disc/boot/boot_media.h"
#include "startup_fixture.h"

using namespace startup_test;

namespace {

// Each test gets a scratch tree laid out like an installation: bin/bios for the shipped image and
// dumps/ for the player's files. The program itself is not written; its path only tells the
// selection where to find bios.cfg and the bios folder.
class BiosSelection : public testing::Test {
 protected:
  void SetUp() override {
    program = (dir / "bin/corvane").string();
    fs::create_directories(dir / "bin/bios");
    fs::create_directories(dir / "dumps");
    retail = bios_double::write_rom(dir / "dumps/scph1001.bin", bios_double::retail_rom());
    junk = bios_double::write_rom(dir / "dumps/junk.bin", bios_double::unknown_rom());
    CorvaneV4::BootMediaFacts facts;
    facts.game_name = "Orbit";
    CorvaneV4::boot_media_set_facts(facts);
  }

  // Runs one selection and returns the chosen path, empty when there is none, with the messages in
  // *err. An empty value stands for an option that was not given.
  std::string select(const std::string& value, bool prefer_builtin, std::string* err) {
    HostBiosRequest r;
    r.value = value;
    r.given = !value.empty();
    r.prefer_builtin = prefer_builtin;
    r.program_path = program.c_str();
    testing::internal::CaptureStderr();
    const std::string file = host_select_bios_file(r);
    *err = testing::internal::GetCapturedStderr();
    return file;
  }

  ScratchDir dir;
  std::string program;
  fs::path retail, junk;
};

// A named image, by option or by bios.cfg, wins over the shipped one even with prefer_builtin set.
// The shipped one serves when nothing is named or the named file does not match, and then only
// with prefer_builtin. A junk file is reported in both cases, whether or not the fallback follows.
TEST_F(BiosSelection, CandidatesAndFallbacks) {
  const fs::path shipped = dir / "bin/bios/openbios.bin";
  struct Case {
    const char* name;
    std::string value;
    std::string bios_cfg;  // empty: no bios.cfg
    bool shipped_present, prefer;
    std::string want;
    const char* active;  // image id, or null when nothing is activated
    const char* message; // the first line on standard error, "" for none
  } cases[] = {
      {"given retail", retail.string(), "", true, true, retail.string(), "SCPH-1001", ""},
      {"bios.cfg retail", "", retail.string(), true, true, retail.string(), "SCPH-1001", ""},
      {"given junk falls back", junk.string(), "", true, true, shipped.string(), "OPENBIOS", "BIOS Mismatch: "},
      {"given junk, no fallback", junk.string(), "", true, false, "", nullptr, "BIOS Mismatch: "},
      {"nothing named, shipped used", "", "", true, true, shipped.string(), "OPENBIOS", ""},
      {"nothing named, shipped missing", "", "", false, true, "", nullptr, "Bundled BIOS Missing: "},
      {"nothing named, not preferred", "", "", true, false, "", nullptr,
       "Orbit \u2014 PlayStation BIOS needed: Orbit requires a PlayStation BIOS."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "bin/bios.cfg");
    // The line break added here must not reach the result, which is compared with the bare path.
    if (!c.bios_cfg.empty()) dir.write("bin/bios.cfg", c.bios_cfg + "\n");
    fs::remove(shipped);
    if (c.shipped_present) bios_double::write_rom(shipped, bios_double::open_rom());
    // This pointer is global: without the reset, an image activated by the row before would still
    // be set when a row expects none.
    psx_bios_active = nullptr;
    std::string err;
    EXPECT_EQ(select(c.value, c.prefer, &err), c.want);
    if (c.active) {
      ASSERT_NE(psx_bios_active, nullptr);
      EXPECT_STREQ(psx_bios_active->image->image_id, c.active);
    } else {
      EXPECT_EQ(psx_bios_active, nullptr);
    }
    // Searching backwards from position 0 tests for a prefix, so a message may run on past the
    // text in the table. An empty prefix matches anything, hence the separate check that such rows
    // print nothing.
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    if (!*c.message) {
      EXPECT_EQ(err, "");
    }
  }
}

// With no value, no bios.cfg and prefer_builtin off, the selection has to ask the player. Both
// runs print the same opening text, and the headless flag decides only the tail.
TEST_F(BiosSelection, PromptNamesTheAcceptedImagesAndTheOption) {
  struct Case {
    bool headless;
    const char* tail;
  } cases[] = {
      {true,
       "corvane: headless \u2014 cannot prompt for 'Orbit \u2014 Step 1 of 2: select PlayStation BIOS (SCPH-1001 (512 "
       "KB))'.\n  Supply it on the command line:  --bios <path>   (or set it in game.toml).\n"},
      {false,
       "corvane: no graphical file picker on this platform \u2014 'Orbit \u2014 Step 1 of 2: select PlayStation BIOS "
       "(SCPH-1001 (512 KB))'\n  must be supplied on the command line:  --bios <path>\n"},
  };
  for (const Case& c : cases) {
    // Changing one field of the current facts keeps the game name from SetUp, which the expected
    // prompt contains.
    CorvaneV4::BootMediaFacts facts = CorvaneV4::boot_media_facts();
    facts.headless = c.headless;
    CorvaneV4::boot_media_set_facts(facts);
    std::string err;
    EXPECT_EQ(select("", false, &err), "");
    const std::string head =
        "Orbit \u2014 PlayStation BIOS needed: Orbit requires a PlayStation BIOS.\n\nStep 1 of 2 \u2014 PlayStation "
        "BIOS\n\nIn the next window, select your PlayStation BIOS dump. This build requires the exact image it was "
        "compiled from: SCPH-1001 (512 KB). Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own "
        "console or otherwise legally obtain it.\n\n(This is NOT the game disc \u2014 that is asked for next.)\n";
    EXPECT_EQ(err.substr(0, head.size()), head);
    EXPECT_EQ(err.substr(head.size(), std::string(c.tail).size()), c.tail);
  }
}

}  // namespace
