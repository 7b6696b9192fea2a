// game.toml frame and identity, disc and [netplay] stages: locating and parsing
// the file, addresses from the executable's header, the game id, discs and the
// netplay expectations.
#include "config/game_config.h"

#include "config/game_toml_fixture.h"
#include "runtime/disc/ps1_exe_fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using corvane_test::ErrorCase;
using corvane_test::game_toml;

namespace {

// Checks how game.toml is found and parsed, and how the loader settles the game's identity,
// addresses, discs and netplay expectations. Addresses can come from the file or from the header
// of the PS1 executable, so some tests write an executable into the temporary directory before
// loading and others rely on its absence. Failure cases compare messages, including ones that name
// the file or the resolved executable path. The success cases show which key wins when two compete
// and which values are normalized.
class GameTomlIdentity : public corvane_test::GameTomlTest {};

// Completes the hand-written [game] and [program] texts with the required block, so that its
// absence cannot be the reason for an error. It opens a new table, so keys meant for the identity
// table must come before it.
constexpr const char* kZud = "\n[zudeduiler]\nseeds = \"seeds.txt\"\n";

TEST_F(GameTomlIdentity, FailureTable) {
  // In the NUL row the string gets an explicit length of 6, because a plain C string would end
  // after 4 bytes and lose the NUL. Viewport values are lowered to small letters before the check,
  // which is why "Horizontal" is reported as 'horizontal'. An empty local_viewport counts as not
  // set, so an aspect beside it is refused.
  const ErrorCase cases[] = {
      {"syntax", "[game\nname = 1\n", "~TOML syntax error in {file}: "},
      // The library's recovery after a bad comment used to spin forever on
      // the comment lines that follow.
      {"bad byte in a comment", "# caf\xE9\n# more\n" + game_toml(), "~TOML syntax error in {file}: "},
      {"NUL in a comment", std::string("#\xFB\n#\x00\n", 6) + game_toml(), "~TOML syntax error in {file}: "},
      // ... and after a key-value pair inside a broken array, it stepped back
      // before the array and parsed the same text again, forever.
      {"pair inside a broken array", "e=[[\"\"[\n\"\"[=\n" + game_toml(), "~TOML syntax error in {file}: "},
      {"pair inside nested broken arrays", "e=[[s][" + std::string(40, '[') + "\"2\"[ = \n" + game_toml(),
       "~TOML syntax error in {file}: "},
      {"no identity table", std::string("[other]\nx = 1\n") + kZud, "{file}: missing [game] (or [program]) block"},
      {"no exe", std::string("[game]\nname = \"x\"\n") + kZud, "{file}: [game] missing 'exe' or 'rom' field"},
      {"no load_address, no header",
       std::string("[game]\nname = \"x\"\nexe = \"none.exe\"\ntext_size = \"1000\"\n") + kZud,
       "game.toml: missing 'load_address' in [game], and its exe {dir}/none.exe does not exist"},
      {"no text_size, no header",
       std::string("[game]\nname = \"x\"\nexe = \"none.exe\"\nload_address = \"80010000\"\n") + kZud,
       "game.toml: missing 'text_size' in [game], and its exe {dir}/none.exe does not exist"},
      {"bad local_viewport", game_toml("[netplay]\nlocal_viewport = \"Horizontal\"\n"),
       "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
      {"bad local_viewport_aspect",
       game_toml("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"\n"),
       "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '4:3'"},
      {"aspect without viewport", game_toml("[netplay]\nlocal_viewport_aspect = \"16:9\"\n"),
       "[netplay] local_viewport_aspect requires local_viewport"},
      {"aspect with empty viewport", game_toml("[netplay]\nlocal_viewport = \"\"\nlocal_viewport_aspect = \"21:9\"\n"),
       "[netplay] local_viewport_aspect requires local_viewport"},
      {"hex without digits",
       std::string("[game]\nname = \"x\"\nexe = \"a.exe\"\nload_address = \"zz\"\ntext_size = \"1000\"\n") + kZud,
       "config field 'game.load_address': expected hex string, got 'zz' (stoul)"},
      {"bad disc_crc", game_toml("", "disc_crc = \"xyz\"\n"),
       "config field 'game.disc_crc': expected hex string, got 'xyz' (stoul)"},
      {"name missing", std::string("[game]\nexe = \"a.exe\"\n") + kZud, "~key \"name\" not found"},
      {"name not a string", std::string("[game]\nname = 5\nexe = \"a.exe\"\n") + kZud, "~bad_cast to string"},
      {"address as an integer", std::string("[game]\nname = \"x\"\nexe = \"a.exe\"\nload_address = 5\n") + kZud,
       "~bad_cast to string"},
      {"netplay not a table", "netplay = 5\n" + game_toml(), "~bad_cast to table"},
      {"players beyond 64 bits", game_toml("", "players = 99999999999999999999\n"),
       "[game] players out of range (-9223372036854775808..9223372036854775807): 99999999999999999999"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(c.text, c.error);
  }
}

TEST_F(GameTomlIdentity, RejectsAnIdThatIsNotOneFileNameComponent) {
  for (const char* id : {"a/b", "..", ".", "a\\\\b", "/abs", "new\\nline", "nul\\u0000"}) {
    SCOPED_TRACE(id);
    expect_error(game_toml("", std::string("id = \"") + id + "\"\n"), "~: [game] id '");
  }
  // The control character is shown as the four printable characters \x01, so the message itself
  // contains no raw control byte.
  EXPECT_EQ(error_of(game_toml("", "id = \"x\\u0001y\"\n")),
            (dir_ / "game.toml").string() +
                ": [game] id 'x\\x01y' must be a single file-name component (no '/', '\\', '.', '..' or control "
                "characters)");
  // An empty id is allowed. "..x" passes because the whole name must equal ".." to be refused;
  // leading dots alone are harmless.
  for (const char* id : {"", "SLUS-01234", "game.v2", "..x", "my game"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(load(game_toml("", std::string("id = \"") + id + "\"\n")).id, id);
  }
}

TEST_F(GameTomlIdentity, MissingFileNamesTheAbsolutePath) {
  // The relative argument is reported joined to the working directory, so the expected text has to
  // be built at run time.
  const std::string expected = "game config not found: " + (fs::current_path() / "no-such-dir/game.toml").string();
  try {
    CorvaneV4::load_game_config("no-such-dir/game.toml");
    // Reached only when nothing was thrown. FAIL records the failure and returns; it throws
    // nothing that the handler below would have to tell apart.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), expected);
  }
  try {
    // A directory does exist, so this must get past the "not found" check and fail on reading,
    // with its own message.
    CorvaneV4::load_game_config(dir_.path());
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "game config could not be read: " + dir_.path().string() + ": Is a directory");
  }
}

TEST_F(GameTomlIdentity, IdentityAndPaths) {
  // The players value is 2^32 + 2. It fits TOML's 64-bit integer and is therefore cut to 2 without
  // an error, unlike the larger number in FailureTable.
  const CorvaneV4::GameConfig c = load(game_toml("", "id = \"SLUS\"\nregion = \"NTSC-U\"\nplayers = 4294967298\n"));
  EXPECT_EQ(c.config_path, dir_ / "game.toml");
  EXPECT_EQ(c.project_root, dir_.path());
  EXPECT_EQ(c.name, "Test Game");
  EXPECT_EQ(c.id, "SLUS");
  EXPECT_EQ(c.region, "NTSC-U");
  EXPECT_EQ(c.players, 2);  // low 32 bits
  EXPECT_EQ(c.exe_path, dir_ / "main.exe");
  EXPECT_EQ(c.load_address, 0x80010000u);
  EXPECT_EQ(c.entry_pc, 0x80010000u);
  EXPECT_EQ(c.text_size, 0x1000u);
  EXPECT_EQ(c.stack_base, 0x801FFFF0u);
}

TEST_F(GameTomlIdentity, ProgramTableAndRom) {
  // [program] and rom are accepted in place of [game] and exe, and hex values may be written with
  // or without 0x.
  const std::string program =
      "[program]\nname = \"P\"\nrom = \"rom.bin\"\nload_address = \"0x80020000\"\ntext_size = \"2000\"\n";
  const CorvaneV4::GameConfig p = load(program + kZud);
  EXPECT_EQ(p.name, "P");
  EXPECT_EQ(p.exe_path, dir_ / "rom.bin");
  EXPECT_EQ(p.load_address, 0x80020000u);
  EXPECT_EQ(p.entry_pc, 0x80020000u);  // no header: entry_pc follows load_address
  EXPECT_EQ(p.out_stem, "rom");
  // With both tables present [game] is used, so the name is not "P".
  const CorvaneV4::GameConfig both = load(std::string(corvane_test::kGameTable) + program + kZud);
  EXPECT_EQ(both.name, "Test Game");
  // exe wins over rom.
  EXPECT_EQ(load(game_toml("", "rom = \"other.bin\"\n")).exe_path, dir_ / "main.exe");
}

TEST_F(GameTomlIdentity, AddressesFromTheExecutableHeader) {
  corvane_test::ExeWords words;
  // Entry and load address differ on purpose, to show that entry_pc is read from its own header
  // word when a header exists.
  words.entry_pc = 0x80010010;
  words.load_address = 0x00010000;  // physical: the header gives its KSEG0 form
  // Not a page multiple, so it is rounded up to 0x2000. A text_size given in game.toml is not
  // rounded: "1234" stays 0x1234.
  words.text_size = 0x1801;
  words.initial_sp = 0x801FFF00;
  // The file must be in place before load, which reads the header to fill the addresses that
  // game.toml leaves out.
  corvane_test::write_file(dir_ / "main.exe", corvane_test::make_ps1_exe(words));
  const std::string head = "[game]\nname = \"x\"\nexe = \"main.exe\"\n";
  // Each key overrides its own header word and nothing else. In the second row load_address moves
  // to 0x80020000 while entry_pc stays at the header's 0x80010010; it follows load_address only
  // when there is no header.
  struct Case {
    std::string keys;
    uint32_t load, entry, size, stack;
  } cases[] = {
      {"", 0x80010000, 0x80010010, 0x2000, 0x801FFF00},
      {"load_address = \"80020000\"\n", 0x80020000, 0x80010010, 0x2000, 0x801FFF00},
      {"text_size = \"1234\"\nstack_base = \"801FFFF0\"\n", 0x80010000, 0x80010010, 0x1234, 0x801FFFF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const CorvaneV4::GameConfig g = load(head + c.keys + kZud);
    EXPECT_EQ(g.load_address, c.load);
    EXPECT_EQ(g.entry_pc, c.entry);
    EXPECT_EQ(g.text_size, c.size);
    EXPECT_EQ(g.stack_base, c.stack);
  }
  // A page multiple stays; a zero stack word gives the default stack.
  words.text_size = 0x2000;
  words.initial_sp = 0;
  corvane_test::write_file(dir_ / "main.exe", corvane_test::make_ps1_exe(words));
  const CorvaneV4::GameConfig g = load(head + kZud);
  EXPECT_EQ(g.text_size, 0x2000u);
  EXPECT_EQ(g.stack_base, 0x801FFFF0u);
  // A bad header counts as no header.
  words.magic = "NOT EXE!";
  corvane_test::write_file(dir_ / "main.exe", corvane_test::make_ps1_exe(words));
  // The header error is carried inside the message about the missing key, so the user sees both
  // what to add and why detection failed. This differs from the wording for an executable that
  // does not exist.
  expect_error(head + kZud,
               "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header ({dir}/main.exe: "
               "Invalid magic identifier. Expected 'PS-X EXE', got 'NOT EXE!')");
}

TEST_F(GameTomlIdentity, AllFourAddressesNeedNoExecutable) {
  // Guards the premise: if the fixture ever created main.exe, the load below would no longer prove
  // that the file is not needed.
  EXPECT_FALSE(fs::exists(dir_ / "main.exe"));
  EXPECT_EQ(load(game_toml()).exe_path, dir_ / "main.exe");
}

TEST_F(GameTomlIdentity, Discs) {
  // The presence of discs decides, not its content: an empty list still hides the disc key.
  // Relative entries are joined to the project directory and absolute ones are kept.
  struct Case {
    std::string keys;
    std::vector<fs::path> discs;
  } cases[] = {
      {"discs = [\"d1.cue\", \"/abs/d2.cue\"]\ndisc = \"ignored.cue\"\n", {dir_ / "d1.cue", "/abs/d2.cue"}},
      {"discs = []\ndisc = \"ignored.cue\"\n", {}},
      {"disc = \"one.chd\"\n", {dir_ / "one.chd"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(load(game_toml("", c.keys)).discs, c.discs);
  }
  const CorvaneV4::GameConfig g = load(
      game_toml("", "disc_serials = [\"SLUS-1\", \"SLUS-2\"]\ndisc_crc = \"0xDEADBEEF\"\ndisc_sha1 = \"ABCDEF12\"\n"));
  EXPECT_EQ(g.disc_serials, (std::vector<std::string>{"SLUS-1", "SLUS-2"}));
  // The flag tells a given CRC from an absent one, so code need not treat some CRC value as
  // "none".
  EXPECT_TRUE(g.has_disc_crc);
  EXPECT_EQ(g.disc_crc, 0xDEADBEEFu);
  // Lowered from "ABCDEF12", so later comparisons need only one letter case.
  EXPECT_EQ(g.disc_sha1, "abcdef12");
  EXPECT_FALSE(load(game_toml()).has_disc_crc);
}

TEST_F(GameTomlIdentity, Netplay) {
  const CorvaneV4::GameConfig g =
      load(game_toml("[netplay]\nrequire_cue = true\nrequired_tracks = 3\nrequired_leadout_lba = 250000\n"
                     "required_disc_fp = \"AB12\"\nrequired_disc_fps = [\"CD34\", \"ef56\"]\n"
                     "local_viewport = \"Vertical_Split\"\nlocal_viewport_aspect = \"ADAPTIVE\"\n"));
  EXPECT_TRUE(g.require_cue);
  EXPECT_EQ(g.required_tracks, 3);
  EXPECT_TRUE(g.has_required_leadout_lba);
  EXPECT_EQ(g.required_leadout_lba, 250000);
  // Both the single fingerprint and the list are lowered, and they stay in separate fields; "AB12"
  // is not added to the list.
  EXPECT_EQ(g.required_disc_fp, "ab12");
  EXPECT_EQ(g.required_disc_fps, (std::vector<std::string>{"cd34", "ef56"}));
  EXPECT_EQ(g.local_viewport, "vertical_split");
  EXPECT_EQ(g.local_viewport_aspect, "adaptive");

  // An empty viewport is valid as long as no aspect comes with it.
  const CorvaneV4::GameConfig empty = load(game_toml("[netplay]\nlocal_viewport = \"\"\n"));
  EXPECT_EQ(empty.local_viewport, "");
  EXPECT_FALSE(empty.has_required_leadout_lba);
}

}  // namespace
