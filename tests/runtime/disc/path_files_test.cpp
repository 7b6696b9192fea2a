// bios.cfg and disc.cfg: line ends from other systems, empty first lines,
// the disc slots, and replacement that never truncates the old file in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "disc_fixtures.h"
#include "runtime/disc/boot/path_files.h"

using namespace disc_test;

namespace {

TEST(PathFiles, ReadsTheFirstLineOfBiosCfg) {
  struct Case {
    const char* text;  // null: no file
    const char* expected;
  } cases[] = {
      {"/roms/scph1001.bin\n", "/roms/scph1001.bin"},
      {"C:\\roms\\bios.bin\r\n", "C:\\roms\\bios.bin"},
      {"/roms/a.bin\r\r\n/roms/b.bin\n", "/roms/a.bin"},
      {"/roms/no-newline.bin", "/roms/no-newline.bin"},
      {"\n/roms/later.bin\n", ""},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(missing)");
    TempDir dir;
    const std::string program = (dir / "corvane").string();
    if (c.text) write_text(dir / "bios.cfg", c.text);
    EXPECT_EQ(psx_read_path_cfg(program.c_str(), "bios.cfg"), fs::path(c.expected));
  }
}

TEST(PathFiles, WritingReplacesTheFileThroughARename) {
  TempDir dir;
  const std::string program = (dir / "corvane").string();
  write_text(dir / "bios.cfg", "/old/bios.bin\n");
  // A reader that holds the old file open keeps seeing the old text: the new
  // one arrives as a new file renamed over it, never by truncating this one.
  const int old_fd = ::open((dir / "bios.cfg").c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);
  ASSERT_TRUE(psx_write_path_cfg(program.c_str(), "bios.cfg", "/new/bios.bin"));
  char buf[64] = {};
  EXPECT_EQ(::read(old_fd, buf, sizeof buf - 1), 14);
  EXPECT_STREQ(buf, "/old/bios.bin\n");
  ::close(old_fd);
  EXPECT_EQ(read_text(dir / "bios.cfg"), "/new/bios.bin\n");
  EXPECT_EQ(psx_read_path_cfg(program.c_str(), "bios.cfg"), fs::path("/new/bios.bin"));
  // Only the file itself is left: no temporary sibling.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PathFiles, DiscCfgKeepsInnerEmptySlotsAndRewritesOneSlot) {
  TempDir dir;
  const std::string program = (dir / "corvane").string();
  EXPECT_TRUE(psx_disc_cfg_read(program.c_str()).empty());

  write_text(dir / "disc.cfg", "a\r\n\nc\n\n\n");
  EXPECT_EQ(psx_disc_cfg_read(program.c_str()), (std::vector<fs::path>{"a", "", "c"}));

  ASSERT_TRUE(psx_disc_cfg_write(program.c_str(), 4, "e"));
  EXPECT_EQ(read_text(dir / "disc.cfg"), "a\n\nc\n\ne\n");
  ASSERT_TRUE(psx_disc_cfg_write(program.c_str(), 1, "b"));
  EXPECT_EQ(read_text(dir / "disc.cfg"), "a\nb\nc\n\ne\n");
  EXPECT_FALSE(psx_disc_cfg_write(program.c_str(), -1, "x"));
  EXPECT_EQ(read_text(dir / "disc.cfg"), "a\nb\nc\n\ne\n");

  // A missing file starts an empty list.
  fs::remove(dir / "disc.cfg");
  ASSERT_TRUE(psx_disc_cfg_write(program.c_str(), 1, "/discs/two.cue"));
  EXPECT_EQ(read_text(dir / "disc.cfg"), "\n/discs/two.cue\n");
}

TEST(PathFiles, UnreadableOrUnwritableFilesAreQuiet) {
  TempDir dir;
  const std::string program = (dir / "corvane").string();
  fs::create_directory(dir / "bios.cfg");  // a directory where the file belongs
  EXPECT_EQ(psx_read_path_cfg(program.c_str(), "bios.cfg"), fs::path());
  EXPECT_FALSE(psx_write_path_cfg(program.c_str(), "bios.cfg", "/x.bin"));
  EXPECT_TRUE(fs::is_directory(dir / "bios.cfg"));
  EXPECT_EQ(psx_quote_text("a b"), "\"a b\"");
}

}  // namespace
