// ISO9660 lookup on the build's image (made by xorriso) and on hand-made
// layouts for the edge cases: empty sectors, loops, malformed records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "disc_fixtures.h"
#include "runtime/disc/image/iso_reader.h"

using namespace disc_test;
using PS1::ISOFileEntry;
using PS1::ISOReader;

namespace {

std::vector<std::string> names(const std::vector<ISOFileEntry>& entries) {
  std::vector<std::string> out;
  for (const ISOFileEntry& e : entries) out.push_back(e.name);
  return out;
}

struct BuiltDisc : ::testing::TestWithParam<const char*> {
  ISOReader r;
  void SetUp() override { ASSERT_TRUE(r.Open(built(GetParam()))); }
};

TEST_P(BuiltDisc, VolumeAndLookups) {
  EXPECT_EQ(r.GetVolumeID(), "MYDISC");
  EXPECT_NE(r.GetRootDirectory().lba, 0u);
  struct Case {
    const char* path;
    const char* found;  // null when not found
  } cases[] = {
      {"system.cnf", "SYSTEM.CNF"},
      {"SYSTEM.CNF;1", nullptr},
      {"/SYSTEM.CNF", "SYSTEM.CNF"},
      {"\\SYSTEM.CNF", "SYSTEM.CNF"},
      {"\\DATA\\TEXT5000.TXT", nullptr},
      {"DATA\\TEXT5000.TXT", "TEXT5000.TXT"},
      {"data/text5000.txt", "TEXT5000.TXT"},
      {"DATA/TEXT5000.TXT/X", nullptr},
      {"DATA", "DATA"},
      {"SLUS_123.45", "SLUS_123.45"},
      {"NOPE", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ISOFileEntry e;
    ASSERT_EQ(r.FindFile(c.path, e), c.found != nullptr);
    if (c.found) {
      EXPECT_EQ(e.name, c.found);
    }
  }
  ISOFileEntry data;
  ASSERT_TRUE(r.FindFile("DATA", data));
  EXPECT_TRUE(data.is_directory);
  EXPECT_TRUE(r.ListFiles("SYSTEM.CNF").empty());
  EXPECT_EQ(names(r.ListFiles("data")), std::vector<std::string>{"TEXT5000.TXT"});
  EXPECT_EQ(r.GetFileSize("DATA/TEXT5000.TXT"), 5000u);
  EXPECT_EQ(r.GetFileSize("NOPE"), 0u);
}

TEST_P(BuiltDisc, ReadFileStopsAtTheSmallerOfSizeAndMaximum) {
  std::string expected;
  for (int i = 0; i < 500; ++i) expected += "0123456789";
  std::vector<uint8_t> buf(10000, 0xEE);
  EXPECT_EQ(r.ReadFile("DATA/TEXT5000.TXT", buf.data(), 100), 100u);
  EXPECT_EQ(buf[100], 0xEE);
  ASSERT_EQ(r.ReadFile("DATA/TEXT5000.TXT", buf.data(), buf.size()), 5000u);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 5000), expected);
  EXPECT_EQ(buf[5000], 0xEE);
  EXPECT_EQ(r.ReadFile("DATA/TEXT5000.TXT", nullptr, 100), 0u);
  EXPECT_EQ(r.ReadFile("NOPE", buf.data(), 100), 0u);
  ASSERT_GT(r.ReadFile("SYSTEM.CNF", buf.data(), 4096), 0u);
  EXPECT_EQ(std::memcmp(buf.data(), "BOOT = cdrom:\\SLUS_123.45;1", 27), 0);
}

TEST_P(BuiltDisc, RecursiveListingHoldsEveryEntry) {
  std::vector<std::string> all = names(r.ListFilesRecursive());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"DATA", "SLUS_123.45", "SYSTEM.CNF", "TEXT5000.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Images, BuiltDisc,
                         ::testing::Values("test_disc.iso", "test_disc.bin", "test_disc_mode1.bin",
                                           "test_disc.chd"));

// Root at 18; SUB at 21 (4096 bytes, its second sector starts with a zero
// byte), holding B.TXT and BACK (the root again); BAD at 23 (two sectors)
// with malformed records; HUGE claims a size past the end of the disc.
struct HandMade : ::testing::Test {
  TempDir dir;
  IsoImage img{26};
  ISOReader r;

  void SetUp() override {
    img.put_pvd("MY DISC", 18, 2048);
    size_t o = 0;
    o += img.put_record(18, o, std::string(1, '\0'), 18, 2048, true);
    o += img.put_record(18, o, std::string(1, '\1'), 18, 2048, true);
    o += img.put_record(18, o, "A.TXT;1", 20, 10, false);
    o += img.put_record(18, o, "SUB", 21, 4096, true);
    o += img.put_record(18, o, "BAD", 23, 4096, true);
    o += img.put_record(18, o, "HUGE", 25, 0xFFFFF000, true);
    o += img.put_record(18, o, "ABC.;1", 20, 10, false);
    std::memcpy(img.sector(20), "0123456789", 10);
    o = 0;
    o += img.put_record(21, o, std::string(1, '\0'), 21, 4096, true);
    o += img.put_record(21, o, "B.TXT;1", 20, 10, false);
    o += img.put_record(21, o, "BACK", 18, 2048, true);
    img.put_record(22, 100, "HIDDEN.TXT;1", 20, 10, false);  // after a zero byte at 0
    // BAD, first sector: a good record, one whose name runs past its record,
    // then zero padding up to the next sector.
    o = 0;
    o += img.put_record(23, o, "OK1.TXT;1", 20, 10, false);
    size_t bad = img.put_record(23, o, "LONGNAME.TXT", 20, 10, false);
    img.sector(23)[o + 32] = 200;
    o += bad;
    img.put_record(23, o + 2, "SKIPPED.TXT;1", 20, 10, false);  // behind the padding
    // Second sector: a good record, short records (skipped) up to byte 2040,
    // then a record that would run past the sector.
    o = img.put_record(24, 0, "OK2.TXT;1", 20, 10, false);
    for (; o + 32 <= 2026; o += 32) img.sector(24)[o] = 32;
    img.sector(24)[o] = uint8_t(2040 - o);
    img.put_record(24, 2040, "PAST.TXT;1", 20, 10, false);
    write_bytes(dir / "hand.iso", img.bytes);
    ASSERT_TRUE(r.Open(dir / "hand.iso"));
  }
};

TEST_F(HandMade, NamesAndDirectoryEnds) {
  EXPECT_EQ(r.GetVolumeID(), "MYDISC");
  EXPECT_EQ(names(r.ListFiles("")),
            (std::vector<std::string>{"A.TXT", "SUB", "BAD", "HUGE", "ABC."}));
  EXPECT_EQ(names(r.ListFiles("sub")), (std::vector<std::string>{"B.TXT", "BACK"}));
  EXPECT_EQ(names(r.ListFiles("BAD")), (std::vector<std::string>{"OK1.TXT", "OK2.TXT"}));
  EXPECT_TRUE(r.ListFiles("HUGE").empty());  // a size past the end of the disc
  ISOFileEntry e;
  EXPECT_TRUE(r.FindFile("SUB/B.TXT", e));
  EXPECT_FALSE(r.FindFile("SUB/HIDDEN.TXT", e));
  EXPECT_FALSE(r.FindFile("BAD/PAST.TXT", e));
}

TEST_F(HandMade, RecursiveListingVisitsAnExtentOnce) {
  std::vector<std::string> all = names(r.ListFilesRecursive());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"A.TXT", "ABC.", "B.TXT", "BACK", "BAD", "HUGE",
                                           "OK1.TXT", "OK2.TXT", "SUB"}));
}

TEST(Iso9660, WithoutAVolumeEverythingIsEmpty) {
  TempDir dir;
  write_bytes(dir / "plain.iso", tagged_user_sectors(30, 0));
  ISOReader r;
  ASSERT_TRUE(r.Open(dir / "plain.iso"));
  EXPECT_EQ(r.GetVolumeID(), "");
  EXPECT_EQ(r.GetRootDirectory().lba, 0u);
  EXPECT_EQ(r.GetRootDirectory().size, 0u);
  EXPECT_TRUE(r.ListFiles("").empty());
  EXPECT_TRUE(r.ListFilesRecursive().empty());
  ISOFileEntry e;
  EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
  r.Close();
  EXPECT_TRUE(r.ListFilesByLBA(18, 2048).empty());
}

}  // namespace
