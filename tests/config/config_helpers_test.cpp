// Shared configuration helpers: project root, path resolution, pad modes, hex
// fields, aspect texts and image extensions.
#include "config/config_helpers.h"

#include "config/temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace fs = std::filesystem;
using namespace CorvaneV4;

namespace {

// The search starts in the file's own folder and counts it as the first of the eight. Without a
// marker in reach, that folder is the answer.
TEST(ConfigHelpers, FindProjectRootLooksUpAtMostEightDirectories) {
  TempDir dir;
  const fs::path deep = dir / "a/b/c/d/e/f/g/h/i";
  fs::create_directories(deep);
  struct Case {
    // The null case goes on above dir into the system's temporary folders, so it relies on them
    // holding no marker.
    const char* marker;  // made in `dir`, or null
    bool marker_is_dir;
    fs::path file;
    fs::path expected;
  } cases[] = {
      {nullptr, false, dir / "a/b/c/game.toml", dir / "a/b/c"},
      {".git", true, dir / "a/b/c/game.toml", dir.path()},
      {"CMakeLists.txt", false, dir / "a/b/c/game.toml", dir.path()},
      {".gitignore", false, dir / "game.toml", dir.path()},
      // a/b/c/d/e/f/g/h is eight directories up to and including a; dir is the ninth.
      {".git", true, dir / "a/b/c/d/e/f/g/h/game.toml", dir / "a/b/c/d/e/f/g/h"},
      {".git", true, dir / "a/b/c/d/e/f/g/game.toml", dir.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    // The cases share one tree, so the marker of the case before has to go first. Neither call
    // throws when its target is absent.
    fs::remove_all(dir / ".git");
    fs::remove(dir / "CMakeLists.txt");
    fs::remove(dir / ".gitignore");
    if (c.marker && c.marker_is_dir) fs::create_directory(dir / c.marker);
    if (c.marker && !c.marker_is_dir) dir.write(c.marker, "");
    EXPECT_EQ(find_project_root(c.file), c.expected);
  }
}

TEST(ConfigHelpers, HostResolve) {
  EXPECT_EQ(host_resolve("/p", "bios/x.bin"), fs::path("/p/bios/x.bin"));
  EXPECT_EQ(host_resolve("/p", "/q/x.bin"), fs::path("/q/x.bin"));
  // A relative base is itself resolved against the current directory, so the result is absolute.
  EXPECT_EQ(host_resolve("rel", "x.bin"), fs::current_path() / "rel/x.bin");
}

// The fallback 7 is neither mode's number, so a result of 7 shows that the fallback was used.
// "Hybrid" separates the two readers: the game one throws, and the settings one reads it as
// analog.
TEST(ConfigHelpers, PadModes) {
  struct Case {
    const char* text;
    int game;      // pad_mode_from_string with fallback 7; -1: refused
    int settings;  // pad_mode_from_settings_string with fallback 7
  } cases[] = {
      {"Analog", 1, 1}, {"DIGITAL", 2, 2}, {"digital", 2, 2}, {"joystick", 7, 7}, {"", 7, 7}, {"Hybrid", -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.game < 0) {
      EXPECT_THROW(pad_mode_from_string(c.text, 7), std::runtime_error);
    } else {
      EXPECT_EQ(pad_mode_from_string(c.text, 7), c.game);
    }
    EXPECT_EQ(pad_mode_from_settings_string(c.text, 7), c.settings);
  }
  EXPECT_STREQ(pad_mode_to_string(2), "digital");
  EXPECT_STREQ(pad_mode_to_string(1), "analog");
  // A number that is no known mode, such as 0, also prints as analog.
  EXPECT_STREQ(pad_mode_to_string(0), "analog");
}

// The accepted texts follow stoul in base 16: leading blanks, a sign and trailing text pass. The
// value is then cut to 32 bits, so "180010000" gives 0x80010000 and "-1" gives 0xFFFFFFFF. "0xg"
// reads as the 0 before the x.
TEST(ConfigHelpers, ParseHexField) {
  struct Case {
    const char* text;
    uint32_t value;
  } accepted[] = {
      {"80010000", 0x80010000},
      {"0x80010000", 0x80010000},
      {"0X80010000", 0x80010000},
      {"  80010000", 0x80010000},
      {"80010000zz", 0x80010000},
      {"0x80010000 # note", 0x80010000},
      {"-1", 0xFFFFFFFF},
      {"+10", 0x10},
      {"180010000", 0x80010000},
      {"0x", 0},
      {"0xg", 0},
      {"FFFFFFFFFFFFFFFF", 0xFFFFFFFF},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_hex_field("game.load_address", c.text), c.value);
  }
  // The last text is 2 to the 64th, one more than a 64-bit unsigned long holds. The others have no
  // digit where the number should start.
  for (const char* text : {"", "zz", "x10", "- 1", "10000000000000000"}) {
    SCOPED_TRACE(text);
    try {
      parse_hex_field("widescreen.sprite_tag_funcs", text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(
          std::string(e.what()),
          std::string("config field 'widescreen.sprite_tag_funcs': expected hex string, got '") + text + "' (stoul)");
    }
  }
}

// 100:50 is refused although its ratio of 2.0 lies between the accepted 4:3 and 32:9, so the ratio
// alone does not decide. A blank or plus sign before a number passes, but text after the second
// number does not.
TEST(ConfigHelpers, ParseAspectRatio) {
  struct Case {
    const char* text;
    bool ok;
    int width, height;
  } cases[] = {
      {"16:9", true, 16, 9}, {"4:3", true, 4, 3},     {"32:9", true, 32, 9},
      {"21:9", true, 21, 9}, {" 16:+9", true, 16, 9}, {"5:4", false, 0, 0},
      {"33:9", false, 0, 0}, {"100:50", false, 0, 0}, {"16:9x", false, 0, 0},
      {"16:", false, 0, 0},  {":9", false, 0, 0},     {"16/9", false, 0, 0},
      {"x:9", false, 0, 0},  {"16:9 ", false, 0, 0},  {"99999999999:9", false, 0, 0},
      {"0:0", false, 0, 0},  {"16:9:1", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from -1 shows that a refused text leaves both outputs unwritten.
    int w = -1, h = -1;
    EXPECT_EQ(parse_aspect_ratio(c.text, w, h), c.ok);
    EXPECT_EQ(w, c.ok ? c.width : -1);
    EXPECT_EQ(h, c.ok ? c.height : -1);
  }
}

// Removes a final .exe or .bin in either case and nothing else. "game.bin.iso" stays whole because
// its last extension is neither, and ".bin" becomes an empty string.
TEST(ConfigHelpers, StripImageExtension) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"MAIN.EXE", "MAIN"},     {"game.Bin", "game"}, {"game.bin", "game"}, {"a.exe", "a"},
               {"game.elf", "game.elf"}, {"exe", "exe"},       {".bin", ""},         {"game.bin.iso", "game.bin.iso"}};
  for (const Case& c : cases) EXPECT_EQ(strip_image_extension(c.in), c.out) << c.in;
}

}  // namespace
