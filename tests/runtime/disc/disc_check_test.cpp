// The host's disc check, the disc prompt and the launcher's disc verdict:
// what may be played, what only warns, what is printed and how often.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/util/checksum.h"
#include "runtime/disc/boot/boot_media.h"
#include "runtime/disc/boot/disc_check.h"
#include "runtime/disc/boot/launcher_checks.h"
#include "runtime/disc/boot/path_files.h"
#include "sbi_fixture.h"

using namespace disc_test;
using namespace CorvaneV4;

namespace {

// Runs the disc check, the prompt and the launcher's verdict on built images, a blank one and a
// revision that needs an SBI file, and compares both the results and the exact text on stderr.
// Small helpers capture that text around a single call. Game facts are process-wide, so a guard
// object sets them for a scope and clears them afterwards. The launcher also remembers what it
// last printed, which makes the order of calls matter in its tests.
constexpr const char* kWarningTail =
    "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.\n";

// Holds the global boot facts for one scope. The destructor puts the defaults back even when an
// ASSERT leaves the test early, so no game name or checksum reaches the next test. It has to be a
// named variable: a temporary would reset the facts at the end of its own statement.
struct Facts {
  explicit Facts(BootMediaFacts f) { boot_media_set_facts(f); }
  ~Facts() { boot_media_set_facts({}); }
};

// Leaves the remaining facts at their defaults; a test that needs a checksum sets it on the
// returned copy.
BootMediaFacts game(const std::string& id, const std::string& name = "") {
  BootMediaFacts f;
  f.game_id = id;
  f.game_name = name;
  return f;
}

struct Checked {
  bool ok;
  std::string err;
};

// The result is stored before the captured text is fetched, since fetching ends the capture.
// Captures cannot be nested, so a caller must not have one open already.
Checked check(const fs::path& image, const std::string& id) {
  testing::internal::CaptureStderr();
  const bool ok = psx_check_disc_image(image, id);
  return {ok, testing::internal::GetCapturedStderr()};
}

TEST(DiscCheck, OnlyAMissingImageOrSbiFileStopsPlay) {
  TempDir dir;
  // 64 sectors of 2048 bytes make 131072 bytes, which reaches past sector 16 in both the 2048-byte
  // and the 2352-byte layout. The header is therefore missing because of the content, not because
  // the file is short.
  write_bytes(dir / "blank.iso", std::vector<uint8_t>(64 * 2048, 0));
  const fs::path good = built("test_disc.bin");
  struct Case {
    fs::path image;
    const char* id;
    bool ok;
    std::string err;
  } cases[] = {
      {good, "SLUS-12345", true, ""},
      {good, "", true, ""},
      {good, "sces-99999", true,
       "Disc Image Warning: The disc header is readable, but it does not contain the expected game ID SCES-99999 in "
       "the early disc metadata." + std::string(kWarningTail)},
      {dir / "blank.iso", "", true,
       "Disc Image Warning: No ISO9660 CD001 header was found at the standard PS1 disc locations." +
           std::string(kWarningTail)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image.string() + " " + c.id);
    const Checked r = check(c.image, c.id);
    // A wrong serial or a missing header only prints a warning and still returns true. The
    // expected ID is printed in upper case, so sces-99999 shows up as SCES-99999.
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.err, c.err);
  }

  const Checked missing = check(dir / "gone.cue", "");
  EXPECT_FALSE(missing.ok);
  // rfind with position 0 can match only at the start, so this tests the beginning of the message
  // without fixing the rest.
  EXPECT_EQ(missing.err.rfind("Disc Image Not Found: ", 0), 0u) << missing.err;
  EXPECT_NE(missing.err.find("\n\nSelected path:\n" + (dir / "gone.cue").string() + "\n"), std::string::npos);

  SbiRevision rev;
  const Checked no_sbi = check(rev.cue(), "SLUS-12345");
  EXPECT_FALSE(no_sbi.ok);
  EXPECT_EQ(no_sbi.err.rfind("SBI file required: Test Revision (SLUS-12345) needs a matching SBI file.", 0), 0u)
      << no_sbi.err;
  // The image and the ID stay the same between the two calls; only the SBI file beside the cue
  // sheet turns the refusal into a pass.
  write_bytes(rev.sbi_beside_cue(), SbiRevision::sbi_bytes());
  EXPECT_TRUE(check(rev.cue(), "SLUS-12345").ok);
}

struct Prompted {
  fs::path image;
  std::string err;
};

// Goes through the whole choice of an image and returns it with the printed text. An empty path
// means that no source gave an image that may be played.
Prompted prompt(const fs::path& configured, const char* command_line, const std::string& id,
                const std::string& program) {
  testing::internal::CaptureStderr();
  fs::path image = psx_prompt_disc_image(configured, command_line, id, program.c_str());
  return {image, testing::internal::GetCapturedStderr()};
}

TEST(DiscPrompt, TriesTheCommandLineThenGameTomlThenDiscCfg) {
  TempDir tree;
  // Its cue sheet fails the check (no SBI file beside it); other bytes than
  // the good image, which would otherwise be the revision too.
  SbiRevision rev(std::vector<uint8_t>(2352 * 20, 7));
  const fs::path good = tree / "game.bin";
  fs::copy_file(built("test_disc.bin"), good);
  // The program sits two folders below the image, so the relative name game.bin can be found only
  // by walking up from the program's folder.
  fs::create_directories(tree / "app/bin");
  const std::string program = (tree / "app/bin/corvane").string();
  const std::string heading = "Corvane \u2014 game disc image needed: ";

  // The command line decides alone: a failing image gives nothing, without
  // the prompt, even though disc.cfg names a good one.
  psx_write_path_cfg(program.c_str(), "disc.cfg", good);
  // The configured disc and disc.cfg both name the good image here, so an empty result shows that
  // neither was used after the command line failed.
  Prompted p = prompt(good, rev.cue().c_str(), "SLUS-12345", program);
  EXPECT_EQ(p.image, fs::path());
  EXPECT_NE(p.err.find("SBI file required: "), std::string::npos);
  EXPECT_EQ(p.err.find(heading), std::string::npos);
  // No disc is configured here, and the command line image passes the check, so it is returned as
  // given.
  EXPECT_EQ(prompt({}, good.c_str(), "SLUS-12345", program).image, good);

  // game.toml's disc, relative, found in an ancestor of the program.
  EXPECT_EQ(prompt("game.bin", nullptr, "SLUS-12345", program).image, good);
  // A failing configured disc falls through to disc.cfg.
  EXPECT_EQ(prompt(rev.cue(), nullptr, "SLUS-12345", program).image, good);
  // disc.cfg naming the failing image: the prompt.
  psx_write_path_cfg(program.c_str(), "disc.cfg", rev.cue());
  // With disc.cfg now naming the failing image, no source is left. The output holds both the
  // reason for the refusal and the prompt heading, so the user learns why the saved image was not
  // taken.
  p = prompt({}, "", "SLUS-12345", program);
  EXPECT_EQ(p.image, fs::path());
  EXPECT_NE(p.err.find("SBI file required: "), std::string::npos);
  EXPECT_NE(p.err.find(heading), std::string::npos);
}

TEST(DiscPrompt, TellsHowToNameTheImage) {
  TempDir tree;
  // The new folder holds no disc.cfg and no image, so each call below runs through to the prompt
  // text.
  const std::string program = (tree / "corvane").string();
  const std::string step =
      " \u2014 game disc image needed: Step 2 of 2 \u2014 game disc image\n\nIn the next window, select your ";
  const std::string formats =
      " disc image ripped from your own disc.\n\nAccepted formats: .cue (preferred, with its .bin next to it), .bin, "
      ".img, .iso, .car (Steam), or .chd.\n\n(This is NOT the BIOS \u2014 the BIOS was already chosen.)\n";
  {
    // The inner block clears these facts before the headless ones are set, so the name Orbit
    // cannot appear in the second message.
    Facts f(game("SLUS-12345", "Orbit"));
    EXPECT_EQ(prompt({}, nullptr, "SLUS-12345", program).err,
              "Orbit" + step + "Orbit (SLUS-12345)" + formats +
                  "corvane: no graphical file picker on this platform \u2014 'Orbit \u2014 Step 2 of 2: select Orbit "
                  "disc image (.cue / .bin / .img / .iso / .car / .chd)'\n"
                  "  must be supplied on the command line:  --disc <path>\n"
                  "  Example:  ./<game-exe> --game game.toml --bios /path/to/SCPH1001.BIN --disc /path/to/game.cue\n"
                  "  (or set the path in game.toml). See the game's README, \"Building From Source\".\n");
  }
  BootMediaFacts headless;
  // Headless mode changes only the closing part of the message. Without a game name the text falls
  // back to the program's own name, and without an ID the parentheses are left out.
  headless.headless = true;
  Facts f(headless);
  EXPECT_EQ(prompt({}, nullptr, "", program).err,
            "Corvane" + step + "Corvane" + formats +
                "corvane: headless \u2014 cannot prompt for 'Corvane \u2014 Step 2 of 2: select Corvane disc image "
                "(.cue / .bin / .img / .iso / .car / .chd)'.\n"
                "  Supply it on the command line:  --disc <path>   (or set it in game.toml).\n");
}

// Takes the checksum over all bytes of the file as stored, which is the value the launcher
// compares for a plain BIN image.
uint32_t crc_of(const fs::path& p) {
  const std::string bytes = read_text(p);
  return crc32_compute(bytes.data(), bytes.size());
}

TEST(LauncherDiscCheck, Verdicts) {
  TempDir dir;
  write_bytes(dir / "blank.iso", std::vector<uint8_t>(64 * 2048, 0));
  const fs::path good = built("test_disc.bin");
  // Computed from the built image instead of written down, so the rows stay right when the image
  // is built anew. Flipping one bit with crc ^ 1 gives a value that is sure to differ.
  const uint32_t crc = crc_of(good);
  struct Case {
    fs::path image;
    const char* id;
    bool has_crc;
    uint32_t crc;
    int verdict;
    const char* serial;
    const char* region;
    int iso_header;
  } cases[] = {
      {good, "SLUS-12345", false, 0, VALETH_DISC_VERIFIED, "SLUS-12345", "NTSC-U", 1},
      {good, "SLUS-12345", true, crc, VALETH_DISC_VERIFIED, "SLUS-12345", "NTSC-U", 1},
      {good, "SLUS-12345", true, crc ^ 1, VALETH_DISC_VERIFIED_WITH_WARNINGS, "SLUS-12345", "NTSC-U", 1},
      {good, "SCES-99999", false, 0, VALETH_DISC_FAILED, "SLUS-12345", "NTSC-U", 1},
      {dir / "blank.iso", "", false, 0, VALETH_DISC_FAILED, "", "", 0},
      {dir / "blank.iso", "SCES-00001-LONGER-ID", false, 0, VALETH_DISC_FAILED, "SCES-00001-LONG", "PAL", 0},
      {dir / "gone.bin", "SLUS-12345", false, 0, VALETH_DISC_FAILED, "SLUS-12345", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image.string() + " " + c.id);
    BootMediaFacts facts = game(c.id);
    facts.has_disc_crc = c.has_crc;
    facts.disc_crc = c.crc;
    Facts f(facts);
    // Marked valid beforehand so that the check at the end of the loop shows the call clearing it.
    boot_media_lobby_fingerprint() = {"ab", true};
    ValethLauncherCDiscCheck out;
    // Filling the struct with a non-zero pattern exposes any compared field that the call leaves
    // unwritten.
    std::memset(&out, 0x5A, sizeof out);
    ASSERT_EQ(psx_launcher_disc_check(c.image.c_str(), &out, nullptr, 0), 1);
    // A checksum mismatch only lowers the verdict to verified with warnings, while a wrong serial
    // or a missing header fails.
    EXPECT_EQ(out.verdict, c.verdict);
    // The serial read from the disc wins over the expected one. When none can be read, the
    // expected one is shown, cut to 15 characters: SCES-00001-LONGER-ID becomes SCES-00001-LONG.
    EXPECT_STREQ(out.serial, c.serial);
    EXPECT_STREQ(out.region, c.region);
    EXPECT_EQ(out.iso_header, c.iso_header);
    EXPECT_EQ(out.sbi_status, VALETH_SBI_NOT_NEEDED);
    EXPECT_EQ(out.netplay_match, 1);
    EXPECT_EQ(out.track_count, 0);
    EXPECT_STREQ(out.toc_fingerprint, "");
    EXPECT_STREQ(out.netplay_note, "");
    EXPECT_FALSE(boot_media_lobby_fingerprint().valid);
  }

  ValethLauncherCDiscCheck untouched;
  std::memset(&untouched, 0x5A, sizeof untouched);
  const ValethLauncherCDiscCheck before = untouched;
  EXPECT_EQ(psx_launcher_disc_check(nullptr, &untouched, nullptr, 0), 0);
  EXPECT_EQ(psx_launcher_disc_check("", &untouched, nullptr, 0), 0);
  // A refused call returns 0 and must leave the caller's struct as it was, byte for byte.
  EXPECT_EQ(std::memcmp(&before, &untouched, sizeof before), 0);
  EXPECT_EQ(psx_launcher_disc_check(good.c_str(), nullptr, nullptr, 0), 0);
}

TEST(LauncherDiscCheck, SbiExplanationIsPrintedOncePerText) {
  SbiRevision rev;
  Facts f(game("SLUS-12345"));
  // Returns only what this one call printed, so silence on a repeated call can be told from text
  // left by an earlier one.
  const auto run = [&](ValethLauncherCDiscCheck& out) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_launcher_disc_check(rev.cue().c_str(), &out, nullptr, 0), 1);
    return testing::internal::GetCapturedStderr();
  };
  ValethLauncherCDiscCheck out;
  const std::string first = run(out);
  EXPECT_EQ(out.verdict, VALETH_DISC_FAILED);
  EXPECT_EQ(out.sbi_status, VALETH_SBI_NEEDED_FAILING);
  EXPECT_EQ(first.rfind("SBI file required: Test Revision (SLUS-12345) needs a matching SBI file.", 0), 0u) << first;
  EXPECT_EQ(run(out), "");  // the launcher repeats the check: said once
  // Another text is said at once.
  write_text(rev.sbi_beside_cue(), "other");
  // The file now exists but its bytes are wrong, which gives a different explanation from the one
  // for a missing file.
  EXPECT_NE(run(out).find("does not match this supported revision"), std::string::npos);

  // Correct bytes turn the verdict and the SBI status around without a restart, so the file is
  // read again on each check.
  write_bytes(rev.sbi_beside_cue(), SbiRevision::sbi_bytes());
  EXPECT_EQ(run(out), "");
  EXPECT_EQ(out.verdict, VALETH_DISC_VERIFIED);
  EXPECT_EQ(out.sbi_status, VALETH_SBI_NEEDED_MATCHING);

  // A check that passed forgets the last text, so the same failure is said again.
  fs::remove(rev.sbi_beside_cue());
  EXPECT_EQ(run(out), first);
}

}  // namespace
