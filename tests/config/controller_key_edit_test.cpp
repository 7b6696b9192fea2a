// The in-place [controller] key edit: before and after texts of game.toml.
#include <gtest/gtest.h>

#include "config/controller_key_edit.h"
#include "temp_dir.h"

using CorvaneV4::upsert_game_toml_controller_bool;
namespace fs = std::filesystem;

namespace {

// Runs upsert_game_toml_controller_bool on files in a temporary directory and compares the whole
// resulting text, so a disturbed neighbouring line fails just like a wrong value. The first test
// is a table of before and after texts that fixes how the [controller] header and the key are
// matched and where a new line goes. The others cover rejected keys, a file that does not exist
// yet and paths that cannot be read, where the call must return false and leave the path as it
// was.
TEST(ControllerKeyEdit, BeforeAndAfter) {
  // Matching is by literal text: [ controller ] and [[controller]] do not count as the table, so a
  // new one is appended after a blank line. A new key goes above the blank lines that end the
  // table, which keeps the gap before [audio].
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  } cases[] = {
      {"no table", "[game]\nid = \"x\"\n", "[game]\nid = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
      {"no final newline", "[game]\nid = \"x\"", "[game]\nid = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
      {"indented key with comment", "[controller]\n  multitap_analog=false # old\nlock_mode = 1\n",
       "[controller]\nmultitap_analog = true\nlock_mode = 1\n"},
      {"before trailing blank", "[controller]\nlock_mode = 1\n\n[audio]\nx = 1\n",
       "[controller]\nlock_mode = 1\nmultitap_analog = true\n\n[audio]\nx = 1\n"},
      {"empty table", "[controller]\n[audio]\n", "[controller]\nmultitap_analog = true\n[audio]\n"},
      {"header is last line", "[game]\n[controller]", "[game]\n[controller]\nmultitap_analog = true"},
      {"blank body", "[controller]\n\n\n[audio]\n", "[controller]\nmultitap_analog = true\n\n\n[audio]\n"},
      {"commented key", "[controller]\n# multitap_analog = false\n",
       "[controller]\n# multitap_analog = false\nmultitap_analog = true\n"},
      {"similar key", "[controller]\nmultitap_analog_x = false\n",
       "[controller]\nmultitap_analog_x = false\nmultitap_analog = true\n"},
      {"header with comment", "[controller] # pads\nmultitap_analog = false\n",
       "[controller] # pads\nmultitap_analog = true\n"},
      {"only the first table", "[controller]\na = 1\n[controller]\nmultitap_analog = false\n",
       "[controller]\na = 1\nmultitap_analog = true\n[controller]\nmultitap_analog = false\n"},
      {"crlf lines", "[controller]\r\nmultitap_analog = false\r\n[game]\r\n",
       "[controller]\nmultitap_analog = true\n[game]\n"},
      {"spaced header", "[ controller ]\nx = 1\n", "[ controller ]\nx = 1\n\n[controller]\nmultitap_analog = true\n"},
      {"array header", "[[controller]]\nx = 1\n",
       "[[controller]]\nx = 1\n\n[controller]\nmultitap_analog = true\n"},
      {"other spacing is another key", "[controller]\nmultitap_analog  = false\n",
       "[controller]\nmultitap_analog  = false\nmultitap_analog = true\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path p = dir.write("game.toml", c.before);
    // A false return ends the test here, because comparing the text of a failed edit would say
    // nothing; a text mismatch below lets the later rows run.
    ASSERT_TRUE(upsert_game_toml_controller_bool(p, "multitap_analog", true)) << c.name;
    EXPECT_EQ(read_file(p), c.after) << c.name;
  }
}

TEST(ControllerKeyEdit, FileProblems) {
  TempDir dir;
  fs::path p = dir.write("game.toml", "[game]\n");
  EXPECT_FALSE(upsert_game_toml_controller_bool(p, "", true));
  EXPECT_FALSE(upsert_game_toml_controller_bool(p, nullptr, true));
  EXPECT_EQ(read_file(p), "[game]\n");

  fs::path missing = dir / "new.toml";
  ASSERT_TRUE(upsert_game_toml_controller_bool(missing, "multitap_analog", false));
  // A missing file is edited like an empty text, so the blank separator line comes first.
  EXPECT_EQ(read_file(missing), "\n[controller]\nmultitap_analog = false\n");

  fs::create_directory(dir / "dir.toml");
  EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "dir.toml", "multitap_analog", true));
  EXPECT_TRUE(fs::is_directory(dir / "dir.toml"));
}

TEST(ControllerKeyEdit, UnreadableFileIsNotReplaced) {
  // Reading /proc/self/mem at offset 0 fails with EIO, for root as well; the
  // link must still point there afterwards, not at a new [controller] file.
  TempDir dir;
  fs::create_symlink("/proc/self/mem", dir / "game.toml");
  // A read error must not be mistaken for a missing file, which would be created.
  EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "game.toml", "multitap_analog", true));
  EXPECT_EQ(fs::read_symlink(dir / "game.toml"), "/proc/self/mem");
}

}  // namespace
