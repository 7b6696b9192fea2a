// The game image and the disc set: hashing of cartridge images against the
// host's expectations, the disc set's selection and sibling fill, SBI
// choices through the host's import, the disc verdict, and the selection
// files with the host's save callbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "digest_text.h"
#include "launcher/core/patching/launcher_checksums.h"
#include "launcher/core/launcher_image.h"
#include "launcher_files_fixture.h"

using launcher_test::FilesTest;
namespace fs = std::filesystem;

namespace {

// The product i * 7 repeats every 256 bytes, so i >> 9 adds one per 512-byte block to tell the
// blocks apart. With seed 1, byte 0 is 1 and byte 512 is 3584 + 1 + 1, which is 2 modulo 256.
std::string pattern(size_t size, uint8_t seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char(uint8_t(i * 7 + seed + (i >> 9)));
  return s;
}

// Hashes what is left after the first skip bytes, which is the value a host would list for an
// image without its header.
uint32_t crc_of(const std::string& s, size_t skip) { return valethui_crc32_compute(s.data() + skip, s.size() - skip); }

class LauncherImage : public FilesTest {
 protected:
  LauncherModel m;
  ValethLauncherCHost host{};
  ValethLauncherCSettings settings{};
  // Tests fill host and settings before they call this, and call it again after changing them, so
  // one test can put the same model through several hosts.
  void init(const char* platform = "PLAYSTATION", const char* image = nullptr) {
    host.platform_name = platform;
    launcher_model_init(&m, &settings, &host, image);
  }
};

// The copier image is 131,072 bytes plus a 512-byte header, and the iNES image 40,960 plus 16. The
// iNES header is dropped under the Super Nintendo platform name too, and the 16-byte file without
// the magic is hashed whole. The size text fits the full file: 131,584 / 1,048,576 is 0.1255,
// shown as 0.13.
TEST_F(LauncherImage, CartridgeImagesAreHashedWithoutTheirHeaders) {
  std::string ines = pattern(40976, 3);
  // The pattern does not start with the iNES magic, so it is written over the first four bytes;
  // the rest of the header stays pattern bytes.
  std::memcpy(ines.data(), "NES\x1A", 4);
  const struct {
    const char* name;
    std::string bytes;
    size_t skip;
    const char* size_text;
  } cases[] = {
      {"copier.sfc", pattern(131584, 1), 512, "0.13 MB (1 Mbit)"},
      {"game.nes", ines, 16, "0.04 MB (0 Mbit)"},
      {"tiny.bin", pattern(16, 9), 0, "0.00 MB (0 Mbit)"},
      {"whole.sfc", pattern(262144, 5), 0, "0.25 MB (2 Mbit)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.name, c.bytes);
    // The expected CRC leaves out exactly skip bytes, so a match proves that the launcher dropped
    // the same header and no more.
    host.expected_crc = crc_of(c.bytes, c.skip);
    host.expected_crc_present = 1;
    init("SUPER NINTENDO", path.c_str());
    EXPECT_STREQ(m.size_text, c.size_text);
    EXPECT_EQ(m.crc_matched, 1);
    EXPECT_EQ(launcher_model_rom_verified(&m), 1);
    EXPECT_EQ(m.verdict.verdict, 0);  // no disc verdict for cartridges
  }
}

// A listed digest outranks the CRC: in "SHA-256 missed" the CRC is right and the image still
// counts as unverified. With no expectations at all it is unverified too.
TEST_F(LauncherImage, ExpectationsMatchedAndMissed) {
  const std::string bytes = pattern(4096, 2);
  const std::string path = write("game.sfc", bytes);
  uint8_t good_sha256[1][32], bad_sha256[1][32] = {};
  valethui_sha256_compute(bytes.data(), bytes.size(), good_sha256[0]);
  std::string upper = sha1_text(bytes);
  for (char& ch : upper) ch = char(toupper(ch));
  // The first 39 digits of the right digest, so a comparison that accepted a matching prefix would
  // wrongly verify the image.
  const std::string short_text = upper.substr(0, 39);
  // The right digest stands second, so the search has to go on after an entry that misses.
  const char* good_sha1[] = {"0000000000000000000000000000000000000000", upper.c_str()};
  const char* bad_sha1[] = {short_text.c_str()};
  struct Case {
    const char* name;
    int crc;  // 0 none, 1 right, 2 wrong
    const uint8_t (*sha256)[32];
    const char* const* sha1;
    uint64_t sha1_count;
    int verified;
  } cases[] = {
      {"no expectations", 0, nullptr, nullptr, 0, 0},
      {"CRC matched", 1, nullptr, nullptr, 0, 1},
      {"CRC missed", 2, nullptr, nullptr, 0, 0},
      {"SHA-256 matched", 0, good_sha256, nullptr, 0, 1},
      {"SHA-256 missed", 1, bad_sha256, nullptr, 0, 0},
      {"SHA-1 matched in upper case", 1, nullptr, good_sha1, 2, 1},
      {"SHA-1 of 39 digits", 0, nullptr, bad_sha1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from an empty host so that no expectation of the case before carries over.
    host = ValethLauncherCHost{};
    host.expected_crc_present = c.crc != 0;
    // Adding one for case 2 gives a CRC that is sure to differ from the file's.
    host.expected_crc = crc_of(bytes, 0) + (c.crc == 2);
    host.known_sha256 = c.sha256;
    host.known_sha256_count = c.sha256 ? 1 : 0;
    host.known_sha1 = c.sha1;
    host.known_sha1_count = c.sha1_count;
    init("SUPER NINTENDO", path.c_str());
    EXPECT_EQ(launcher_model_rom_verified(&m), c.verified);
    // The SHA-1 text is filled only when the host lists SHA-1 digests; in the other cases it stays
    // empty.
    EXPECT_EQ(std::string(m.image_sha1), c.sha1 ? sha1_text(bytes) : "");
  }
  // A file that cannot be read shows "--" as its size, while no image at all shows "(none)" as its
  // name. Neither counts as verified.
  init("SUPER NINTENDO", (dir / "missing.sfc").c_str());
  EXPECT_STREQ(m.size_text, "--");
  EXPECT_EQ(launcher_model_rom_verified(&m), 0);
  init("SUPER NINTENDO", nullptr);
  EXPECT_STREQ(m.disc_file_name, "(none)");
  EXPECT_EQ(launcher_model_rom_verified(&m), 0);
}

// Disc 2 and 3 are found by changing the number in the chosen file's name. In the "Vol Disc 10
// DISC 1" case only the last marker may change: the file with "Disc 20" is there to catch a
// replacement that also touches the first.
TEST_F(LauncherImage, SiblingDiscsFollowTheNamingPattern) {
  const struct {
    std::vector<const char*> files;  // the first is chosen as disc 1
    int discs;
    std::vector<std::string> filled;  // "" for a disc left empty
  } cases[] = {
      {{"g/Game (Disc 1).cue", "g/Game (Disc 2).cue", "g/Game (Disc 3).cue"}, 3,
       {"g/Game (Disc 2).cue", "g/Game (Disc 3).cue"}},
      {{"g/Game CD1.bin", "g/Game CD2.bin"}, 2, {"g/Game CD2.bin"}},
      {{"g/Vol Disc 10 DISC 1.cue", "g/Vol Disc 10 DISC 2.cue", "g/Vol Disc 20 DISC 2.cue"}, 2,
       {"g/Vol Disc 10 DISC 2.cue"}},
      {{"g/Game (Disc 1).cue"}, 2, {""}},  // disc 2 does not exist
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files[0]);
    // Files of the case before must go, or the last case would find the first one's "Game (Disc
    // 2).cue" and fill a disc that should stay empty.
    fs::remove_all(dir / "g");
    for (const char* f : c.files) write(f, "cue");
    static const ValethLauncherCDisc rows[3] = {{1, nullptr, ""}, {2, nullptr, ""}, {3, nullptr, ""}};
    host.discs = rows;
    host.disc_count = c.discs;
    // The rows have no default paths, so the image matches none of them and becomes the path of
    // the selected first disc.
    init("PLAYSTATION", (dir / c.files[0]).c_str());
    EXPECT_STREQ(launcher_model_disc_path(&m, 0), (dir / c.files[0]).c_str());
    int want = 0;
    for (const std::string& f : c.filled) want += !f.empty();
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&m), want);
    for (size_t i = 0; i < c.filled.size(); ++i)
      EXPECT_EQ(launcher_model_disc_path(&m, int(i) + 1), c.filled[i].empty() ? "" : (dir / c.filled[i]).string());
    // The chosen disc 1 is ready as well, hence one more than the number filled in.
    EXPECT_EQ(launcher_model_discs_ready_count(&m), want + 1);
  }
}

TEST_F(LauncherImage, ImageSelectsItsDiscByPathOrStem) {
  const std::string d1 = write("g/game_d1.bin", "1"), d2 = write("g/game_d2.bin", "2");
  const std::string other = write("g/other.cue", "3");
  // A disc number of 0 falls back to the row's position, so these rows count as discs 1 and 2. A
  // null label becomes "Disc 1" in the same way.
  const ValethLauncherCDisc rows[2] = {{0, nullptr, d1.c_str()}, {0, "Second", d2.c_str()}};
  host.discs = rows;
  host.disc_count = 2;
  init("PLAYSTATION", d1.c_str());
  EXPECT_EQ(launcher_model_disc_selected(&m), 0);
  // The setting holds the disc's number, counted from one, while launcher_model_disc_selected
  // gives the row, counted from zero.
  EXPECT_EQ(m.settings_block.selected_disc, 1);

  // No such file was written: the match comes from the lower-case stem, "game_d2", which equals
  // that of the second row's default path.
  launcher_model_set_rom(&m, (dir / "g/GAME_D2.CUE").c_str());
  EXPECT_EQ(launcher_model_disc_selected(&m), 1);
  EXPECT_EQ(m.settings_block.selected_disc, 2);
  EXPECT_STREQ(m.disc_paths[1], "");  // matched by its stem: the row keeps its default

  // An image that matches no disc becomes the selected disc's own path.
  launcher_model_set_rom(&m, other.c_str());
  EXPECT_EQ(launcher_model_disc_path(&m, 1), other);
  // Choosing the image has already written the list, without a separate save. The first line is
  // the first row's default and the second is the path just set.
  EXPECT_EQ(read(dir / "cwd/disc.cfg"), d1 + "\n" + other + "\n");

  launcher_model_select_disc(&m, 0);
  EXPECT_EQ(std::string(m.disc_path), d1);
  EXPECT_EQ(m.settings_block.selected_disc, 1);
  EXPECT_STREQ(launcher_model_disc_label(&m, 0), "Disc 1");
  EXPECT_STREQ(launcher_model_disc_label(&m, 1), "Second");
  // A row outside the set gives an empty label rather than null, and below its number is 0.
  EXPECT_STREQ(launcher_model_disc_label(&m, 2), "");
  // The suggested name comes from the row's default path, even though the disc's own path is now
  // other.cue.
  EXPECT_STREQ(launcher_model_disc_suggested_name(&m, 1), "game_d2.bin");
  EXPECT_EQ(launcher_model_disc_number(&m, 1), 2);
  EXPECT_EQ(launcher_model_disc_number(&m, 5), 0);
  EXPECT_EQ(launcher_model_disc_count(nullptr), 0);
  // Without a model the answer is -1, since 0 would name the first row.
  EXPECT_EQ(launcher_model_disc_selected(nullptr), -1);
}

// The host's SBI import of the tests: "good.sbi" imports beside the disc.
std::string g_import_args;
// Records its arguments together with both buffer sizes, then follows the callback's contract: 1
// with the new disc path in out, or 0 with a text in error.
int test_import(const char* disc, const char* sbi, char* out, size_t out_size, char* error, size_t error_size) {
  g_import_args = std::string(disc) + "|" + sbi + "|" + std::to_string(out_size) + "|" + std::to_string(error_size);
  if (std::strstr(sbi, "good.sbi")) {
    std::snprintf(out, out_size, "%s.imported.cue", disc);
    return 1;
  }
  std::snprintf(error, error_size, "%s", "The SBI file does not belong to this disc.");
  return 0;
}

TEST_F(LauncherImage, SbiChoicesGoThroughTheHostsImport) {
  host.sbi_import = test_import;
  init("PLAYSTATION", nullptr);
  EXPECT_EQ(launcher_model_set_rom(&m, "/d/good.SBI"), 0);
  EXPECT_STREQ(m.setup_error, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_EQ(m.disc_loaded, 0);
  // Only test_import writes this string, so its being empty shows that the import is not called
  // while no disc is loaded.
  EXPECT_EQ(g_import_args, "");

  launcher_model_set_rom(&m, "/d/game.cue");
  launcher_model_set_rom(&m, "/d/bad.sbi");
  EXPECT_STREQ(m.setup_error, "The SBI file does not belong to this disc.");
  // A refused import leaves the loaded disc in place; only the error text changes.
  EXPECT_STREQ(m.disc_path, "/d/game.cue");
  launcher_model_set_rom(&m, "/d/good.sbi");
  // The import gets the disc loaded at that moment, with room for 512 characters of path and 256
  // of error, each including the NUL.
  EXPECT_EQ(g_import_args, "/d/game.cue|/d/good.sbi|512|256");
  EXPECT_STREQ(m.disc_path, "/d/game.cue.imported.cue");
  EXPECT_STREQ(m.setup_error, "");

  host.sbi_import = nullptr;
  // Without an import callback the same message appears even though a disc is loaded, and the disc
  // stays.
  init("PLAYSTATION", "/d/game.cue");
  EXPECT_EQ(launcher_model_set_rom(&m, "/d/good.sbi"), 0);
  EXPECT_STREQ(m.disc_path, "/d/game.cue");
  EXPECT_STREQ(m.setup_error, "Select a supported disc first, then select its matching SBI file.");

  // Per disc of a set: the disc's path goes to the import.
  static const ValethLauncherCDisc rows[2] = {{1, nullptr, "/d/one.cue"}, {2, nullptr, ""}};
  host.discs = rows;
  host.disc_count = 2;
  host.sbi_import = test_import;
  init("PLAYSTATION", nullptr);
  // The second row has no path to import against, so this fails; the first row's default path is
  // enough for the next call.
  launcher_model_set_disc_path(&m, 1, "/d/good.sbi");
  EXPECT_STREQ(m.setup_error, "Select a supported disc first, then select its matching SBI file.");
  launcher_model_set_disc_path(&m, 0, "/d/good.sbi");
  EXPECT_STREQ(launcher_model_disc_path(&m, 0), "/d/one.cue.imported.cue");
  // A row outside the set gives an empty string, not null, so callers can use the result as text.
  EXPECT_EQ(launcher_model_disc_path(&m, 9), std::string());
}

// A disc check of the tests: answers with the status in the path's name
// ("status2.cue"), 0 for "unknown.cue".
int g_check_reserved = -1;
// These two record what the launcher passed. The reserved value starts at -1, so a 0 seen later
// must have come from a call.
const LauncherPlatformProfile* g_check_profile;
int test_disc_check(const char* path, ValethLauncherCDiscCheck* out, const LauncherPlatformProfile* profile,
                    int reserved) {
  g_check_profile = profile;
  g_check_reserved = reserved;
  const ValethLauncherCDiscCheck zero{};
  EXPECT_EQ(std::memcmp(out, &zero, sizeof zero), 0);  // zeroed for the host
  // Returning 0 means that the check cannot judge the disc; the launcher then uses the build's
  // default verdict.
  if (std::strstr(path, "unknown")) return 0;
  const char* digit = std::strstr(path, "status");
  std::memset(out->serial, 'S', sizeof out->serial);  // unterminated: cut to 15
  std::snprintf(out->region, sizeof out->region, "%s", "NTSC-J");
  out->iso_header = 1;
  // "status" has six letters, so digit[6] is the character after it: "status2.cue" gives '2' -
  // '0', which is 2. A path without the word gets 1.
  out->verdict = digit ? digit[6] - '0' : 1;
  out->netplay_match = 1;
  std::memset(out->toc_fingerprint, 'f', sizeof out->toc_fingerprint);
  std::snprintf(out->netplay_note, sizeof out->netplay_note, "%s", "detail");
  out->sbi_status = 2;
  return 1;
}

TEST_F(LauncherImage, DiscVerdictFromTheHostsCheckOrTheDefault) {
  host.disc_check = test_disc_check;
  for (int status : {1, 2, 3}) {
    SCOPED_TRACE(status);
    init("PLAYSTATION", ("/d/status" + std::to_string(status) + ".cue").c_str());
    EXPECT_EQ(m.verdict.verdict, status);
    EXPECT_EQ(std::string(m.verdict.serial), std::string(15, 'S'));
    EXPECT_STREQ(m.verdict.region, "NTSC-J");
    // The host filled this field to its end without a NUL, and the model still holds a terminated
    // text of 64 characters.
    EXPECT_EQ(std::string(m.verdict.toc_fingerprint), std::string(64, 'f'));
    EXPECT_STREQ(m.verdict.netplay_note, "detail");
    EXPECT_EQ(m.verdict.sbi_status, 2);
    EXPECT_EQ(g_check_profile, m.platform_info);
    EXPECT_EQ(g_check_reserved, 0);
  }
  // A check that cannot judge, and no check: the build's default verdict.
  const struct {
    ValethLauncherDiscCheckFn check;
    const char* subtitle;
    const char* region;
  } defaults[] = {{test_disc_check, "(Europe)", "(Europe"}, {nullptr, nullptr, "NTSC-U"}};
  // Both ways lead to the same default serial and verdict. The region comes from the subtitle when
  // there is one, cut to seven characters, so "(Europe)" loses its closing bracket; otherwise it
  // is "NTSC-U".
  for (const auto& d : defaults) {
    host.disc_check = d.check;
    host.subtitle = d.subtitle;
    init("PLAYSTATION", "/d/unknown.cue");
    EXPECT_EQ(std::strlen(m.verdict.serial), 10u);
    EXPECT_STREQ(m.verdict.serial, CORVANE_LAUNCHER_DEFAULT_SERIAL);
    EXPECT_STREQ(m.verdict.region, d.region);
    EXPECT_EQ(m.verdict.iso_header, 1);
    EXPECT_EQ(m.verdict.verdict, 1);
  }
  // The default verdict needs an image: with none chosen the verdict stays 0 and the serial empty.
  init("PLAYSTATION", nullptr);
  EXPECT_EQ(m.verdict.verdict, 0);
  EXPECT_STREQ(m.verdict.serial, "");
}

struct Saved {
  std::vector<std::string> args;
};
// Holds the last save callback's arguments as text, so that one comparison covers their values,
// number and order.
Saved g_saved;
// Returns 7 where the disc-set callback returns 8, so the result of launcher_save_selection tells
// which of the two ran.
int test_save_selection(void* user, const char* rom, const char* bios) {
  g_saved.args = {std::to_string(*static_cast<int*>(user)), rom, bios};
  return 7;
}
int test_save_disc_set(void* user, const char* const* paths, int count, const char* bios) {
  g_saved.args = {std::to_string(*static_cast<int*>(user)), std::to_string(count)};
  for (int i = 0; i < count; ++i) g_saved.args.push_back(paths[i]);
  g_saved.args.push_back(bios);
  return 8;
}

TEST_F(LauncherImage, SelectionFilesInTheThreeFolders) {
  int user = 41;
  host.save_selection = test_save_selection;
  host.save_disc_set = test_save_disc_set;
  // One user pointer serves both callbacks. Each reads 41 through it, which shows that it is
  // handed on unchanged.
  host.save_selection_user = &user;
  host.bios_select_offered = 1;
  const std::string image = write("g/game.cue", "c");
  std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", "/b/bios.bin");
  init("PLAYSTATION", image.c_str());
  // The folder of the built game is the third place the files go to, beside the current folder and
  // the executable's.
  std::snprintf(m.built_game_path, sizeof m.built_game_path, "%s", (dir / "built/game").c_str());
  fs::create_directories(dir / "built");
  // Both callbacks are set, but without a disc set the single-image one runs. The image is then
  // written to disc.cfg as well as rom.cfg.
  EXPECT_EQ(launcher_save_selection(&m), 7);
  EXPECT_EQ(g_saved.args, (std::vector<std::string>{"41", image, "/b/bios.bin"}));
  for (const char* folder : {"cwd", "exe", "built"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(read(dir / folder / "rom.cfg"), image + "\n");
    EXPECT_EQ(read(dir / folder / "disc.cfg"), image + "\n");
    EXPECT_EQ(read(dir / folder / "bios.cfg"), "/b/bios.bin\n");
  }
  // The default BIOS and no image: the files go.
  m.settings_block.bios_path[0] = '\0';
  launcher_model_set_rom(&m, nullptr);
  EXPECT_EQ(launcher_save_selection(&m), 7);
  EXPECT_EQ(g_saved.args, (std::vector<std::string>{"41", "", ""}));
  for (const char* folder : {"cwd", "exe", "built"})
    for (const char* file : {"rom.cfg", "disc.cfg", "bios.cfg"}) EXPECT_FALSE(fs::exists(dir / folder / file));

  // A disc set: the list in disc.cfg and the host's disc-set callback.
  const std::string d2 = write("g/two.cue", "2");
  const ValethLauncherCDisc rows[3] = {{1, nullptr, image.c_str()}, {2, nullptr, d2.c_str()}, {3, nullptr, ""}};
  host.discs = rows;
  host.disc_count = 3;
  // The settings still name the BIOS, because clearing m.settings_block above changed only the
  // model's copy. That is why "/b/bios.bin" is expected again below.
  init("PLAYSTATION", image.c_str());
  EXPECT_EQ(launcher_save_selection(&m), 8);
  EXPECT_EQ(g_saved.args, (std::vector<std::string>{"41", "3", image, d2, "", "/b/bios.bin"}));
  // The third disc has no path but keeps its line, so later discs would not move up; hence the two
  // newlines at the end.
  EXPECT_EQ(read(dir / "cwd/disc.cfg"), image + "\n" + d2 + "\n\n");
  EXPECT_EQ(read(dir / "exe/rom.cfg"), image + "\n");

  // Without a model the current and the executable's folder are cleared.
  launcher_save_selection(nullptr);
  for (const char* folder : {"cwd", "exe"})
    for (const char* file : {"rom.cfg", "disc.cfg", "bios.cfg"}) EXPECT_FALSE(fs::exists(dir / folder / file));
}

TEST_F(LauncherImage, DiscListGivesUpAtItsLimit) {
  const std::string first = write("g/one.cue", "1");
  // Two paths and their newline: 4,159 characters fit with the NUL, 4,160 do not.
  const std::string base = (dir / "g/").string();
  for (const size_t total : {size_t(4159), size_t(4160)}) {
    SCOPED_TRACE(total);
    // Removes the list written in the round before, since the longer list must leave no file
    // rather than a shortened one.
    fs::remove(dir / "cwd/disc.cfg");
    // Pads the second path until first, one newline and second add up to total. This path names no
    // file, but the first disc opens, and one that opens is enough for the list to be written.
    const std::string second = base + std::string(total - first.size() - 1 - base.size(), 'x');
    const ValethLauncherCDisc rows[2] = {{1, nullptr, first.c_str()}, {2, nullptr, second.c_str()}};
    host.discs = rows;
    host.disc_count = 2;
    init("PLAYSTATION", nullptr);
    launcher_save_disc_list(&m);
    EXPECT_EQ(fs::exists(dir / "cwd/disc.cfg"), total == 4159);
  }
  // No disc's file opens: nothing is written.
  const ValethLauncherCDisc absent[2] = {{1, nullptr, "/none/a.cue"}, {2, nullptr, "/none/b.cue"}};
  host.discs = absent;
  init("PLAYSTATION", nullptr);
  launcher_save_disc_list(&m);
  EXPECT_FALSE(fs::exists(dir / "cwd/disc.cfg"));
}

// The extension test ignores case and needs the dot, so "/d/sbi" is no SBI file. The stem loses
// only its last extension, accepts backslashes as separators, and keeps a leading dot: ".sbi" is
// an SBI file whose stem is still ".sbi".
TEST_F(LauncherImage, FileHelpers) {
  const struct {
    const char* path;
    int sbi;
    const char* stem;
  } names[] = {
      {"/d/Game.SBI", 1, "game"}, {"C:\\d\\x.sBi", 1, "x"}, {".sbi", 1, ".sbi"},  {"/d/sbi", 0, "sbi"},
      {"/d/a.b.CUE", 0, "a.b"},    {"/d/.hidden", 0, ".hidden"}, {"/d/", 0, ""},
  };
  for (const auto& n : names) {
    EXPECT_EQ(launcher_path_is_sbi(n.path), n.sbi) << n.path;
    char stem[128];
    launcher_stem_lower(n.path, stem, sizeof stem);
    EXPECT_STREQ(stem, n.stem) << n.path;
  }
  char stem[128];
  // A long name is cut to fit: 128 bytes hold 127 letters and the NUL.
  launcher_stem_lower(("/d/" + std::string(300, 'A') + ".cue").c_str(), stem, sizeof stem);
  EXPECT_EQ(std::string(stem), std::string(127, 'a'));

  EXPECT_EQ(launcher_write_text_file((dir / "g").c_str(), "t.txt", "text"), 1);
  EXPECT_EQ(read(dir / "g/t.txt"), "text\n");
  // An empty text removes the file and still reports success, which is how a cleared selection
  // loses its files. A slash at the end of the folder is accepted.
  EXPECT_EQ(launcher_write_text_file((dir / "g/").c_str(), "t.txt", ""), 1);
  EXPECT_FALSE(fs::exists(dir / "g/t.txt"));
  // A folder name of 1,100 characters is refused with 0.
  EXPECT_EQ(launcher_write_text_file(std::string(1100, 'd').c_str(), "t.txt", "x"), 0);

  uint8_t* data = nullptr;
  // Starts at 9 so that the size of 0 must have been written by the call.
  size_t size = 9;
  ASSERT_EQ(launcher_read_whole_file(write("empty", "").c_str(), &data, &size), 1);
  EXPECT_EQ(size, 0u);
  // An empty file still gives a buffer, which the caller owns and releases with free.
  EXPECT_NE(data, nullptr);
  free(data);
  EXPECT_EQ(launcher_read_whole_file((dir / "none").c_str(), &data, &size), 0);

  // Neighbouring 512-byte blocks of the pattern differ, so a block copied twice or out of order
  // would show in the comparison.
  const std::string big = pattern(20000, 4);
  ASSERT_EQ(launcher_copy_file(write("big", big).c_str(), (dir / "copy").c_str()), 1);
  EXPECT_EQ(read(dir / "copy"), big);
  EXPECT_EQ(launcher_copy_file((dir / "none").c_str(), (dir / "copy2").c_str()), 0);
}

}  // namespace
