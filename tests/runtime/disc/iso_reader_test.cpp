// The image reader over cue sheets and single files: sector geometry from the
// file sizes, segments laid end to end, track tables, user-data offsets and
// refusal of unusable input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disc_fixtures.h"
#include "runtime/disc/image/iso_reader.h"
#include "support/special_files.h"
#include "tools/disc/cd_sector.h"

using namespace disc_test;
using PS1::ISOReader;

namespace {

TEST(IsoReader, SectorSizeFollowsFileSize) {
  TempDir dir;
  struct Case {
    size_t bytes;
    uint32_t sectors;
    bool raw;
  } cases[] = {
      {2352 * 3, 3, true},
      {2352 * 3 + 1, (2352 * 3 + 1) / 2048, false},
      {2048 * 5, 5, false},
      {100, 0, false},  // opens, but holds no whole sector
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    write_bytes(dir / "image.bin", std::vector<uint8_t>(c.bytes, 0x5A));
    ISOReader r;
    ASSERT_TRUE(r.Open(dir / "image.bin"));
    EXPECT_EQ(r.GetSectorCount(), c.sectors);
    uint8_t raw[2352];
    for (uint32_t lba = 0; lba < c.sectors + 1; ++lba)
      EXPECT_EQ(r.ReadRawSector(lba, raw), c.raw && lba < c.sectors) << lba;
    uint8_t user[2048];
    EXPECT_FALSE(r.ReadSector(c.sectors, user));
  }
}

// A cue sheet's track mode names the sector size, so a track file with a
// few stray bytes at its end keeps its sectors; those bytes are counted. A
// mode that names no size the reader reads leaves the guess to the length.
TEST(IsoReader, CueTrackModeNamesTheSectorSize) {
  struct Case {
    const char* mode;
    size_t sectors, stray;
    uint32_t sector_bytes;  // what the file holds
    bool raw;
    uint32_t stray_counted;
  } cases[] = {
      {"MODE2/2352", 4, 100, 2352, true, 100},
      {"MODE2/2352", 4, 0, 2352, true, 0},
      {"MODE1/2048", 4, 7, 2048, false, 7},
      {"AUDIO", 3, 2351, 2352, true, 2351},
      {"CDG", 4, 0, 2352, true, 0},       // guessed from the length
      {"MODE2/2336", 4, 0, 2048, false, 0},  // no 2336-byte reading: guessed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " +" + std::to_string(c.stray));
    TempDir dir;
    std::vector<uint8_t> bytes =
        c.sector_bytes == 2352 ? tagged_raw_sectors(uint32_t(c.sectors), 500) : std::vector<uint8_t>(c.sectors * 2048, 1);
    bytes.resize(bytes.size() + c.stray, 0xEE);
    write_bytes(dir / "t.bin", bytes);
    write_text(dir / "t.cue", std::string("FILE \"t.bin\" BINARY\n  TRACK 01 ") + c.mode + "\n    INDEX 01 00:00:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(dir / "t.cue"));
    EXPECT_EQ(r.GetSectorCount(), c.sectors);
    uint8_t raw[2352];
    EXPECT_EQ(r.ReadRawSector(uint32_t(c.sectors - 1), raw), c.raw);
    if (c.raw) {
      uint8_t user[2048];
      ASSERT_TRUE(r.ReadSector(uint32_t(c.sectors - 1), user));
      EXPECT_EQ(sector_tag(user), 500 + c.sectors - 1);
    }
    const std::vector<const PS1::BinSegment*> tails = r.SegmentsWithStrayBytes();
    if (c.stray_counted) {
      ASSERT_EQ(tails.size(), 1u);
      EXPECT_EQ(tails[0]->path, (dir / "t.bin").string());
      EXPECT_EQ(tails[0]->stray_bytes, c.stray_counted);
    } else {
      EXPECT_TRUE(tails.empty());
    }
  }
}

TEST(IsoReader, SingleFileHasOneDataTrack) {
  ISOReader r;
  ASSERT_TRUE(r.Open(built("test_disc.bin")));
  ASSERT_EQ(r.TrackCount(), 1u);
  EXPECT_FALSE(r.TrackIsAudio(1));
  EXPECT_EQ(r.TrackStartLBA(1), 0u);
  EXPECT_EQ(r.TrackPregapLBA(1), 0u);
  EXPECT_EQ(r.TrackStartLBA(2), 0u);  // no such track
  EXPECT_EQ(r.GetBinPath(), built("test_disc.bin").string());
}

TEST(IsoReader, CueFilesFollowEachOther) {
  TempDir dir;
  write_bytes(dir / "a.bin", tagged_raw_sectors(10, 100));
  write_bytes(dir / "b.bin", tagged_raw_sectors(20, 200));
  write_bytes(dir / "c.bin", tagged_raw_sectors(5, 300));
  write_text(dir / "game.cue",
             "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
             "FILE \"b.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 00 00:00:00\n"
             "    INDEX 01 00:00:02\n"
             "FILE \"c.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
  ISOReader r;
  ASSERT_TRUE(r.Open(dir / "game.cue"));
  EXPECT_EQ(r.GetSectorCount(), 35u);
  EXPECT_EQ(r.GetBinPath(), (dir / "a.bin").string());
  struct Case {
    uint32_t lba;
    uint32_t tag;
    uint32_t segment_first;
  } cases[] = {{0, 100, 0}, {9, 109, 0}, {10, 200, 10}, {29, 219, 10}, {30, 300, 30}, {34, 304, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lba);
    uint8_t user[2048];
    ASSERT_TRUE(r.ReadSector(c.lba, user));
    EXPECT_EQ(sector_tag(user), c.tag);
    ASSERT_NE(r.SegmentForLBA(c.lba), nullptr);
    EXPECT_EQ(r.SegmentForLBA(c.lba)->first_lba, c.segment_first);
  }
  uint8_t user[2048];
  EXPECT_FALSE(r.ReadSector(35, user));
  EXPECT_EQ(r.SegmentForLBA(35), nullptr);

  ASSERT_EQ(r.TrackCount(), 3u);
  EXPECT_EQ(r.TrackStartLBA(2), 12u);
  EXPECT_EQ(r.TrackPregapLBA(2), 10u);
  EXPECT_EQ(r.TrackStartLBA(3), 30u);
  EXPECT_EQ(r.TrackPregapLBA(3), 30u);
  EXPECT_TRUE(r.TrackIsAudio(3));
  EXPECT_FALSE(r.TrackIsAudio(2));
}

// Runs of raw sectors hold what single reads deliver, stop at a file's end
// and at the first sector that cannot be read, and are empty for an image
// of user data only.
TEST(IsoReader, RawSectorRunsMatchSingleReads) {
  TempDir dir;
  write_bytes(dir / "a.bin", tagged_raw_sectors(10, 100));
  write_bytes(dir / "b.bin", tagged_raw_sectors(20, 200));
  write_text(dir / "game.cue",
             "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
             "FILE \"b.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n");
  ISOReader r;
  ASSERT_TRUE(r.Open(dir / "game.cue"));
  std::vector<uint8_t> run(30 * 2352), one(2352);
  struct Case {
    uint32_t lba, count, got;
  } cases[] = {{0, 30, 10}, {4, 3, 3}, {10, 30, 20}, {29, 5, 1}, {30, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lba);
    ASSERT_EQ(r.ReadRawSectors(c.lba, c.count, run.data()), c.got);
    for (uint32_t i = 0; i < c.got; ++i) {
      ASSERT_TRUE(r.ReadRawSector(c.lba + i, one.data()));
      EXPECT_TRUE(std::equal(one.begin(), one.end(), run.begin() + i * 2352)) << i;
    }
  }
  // b.bin cut inside its sixth sector after opening: five sectors come.
  fs::resize_file(dir / "b.bin", 5 * 2352 + 100);
  EXPECT_EQ(r.ReadRawSectors(10, 20, run.data()), 5u);

  write_bytes(dir / "user.iso", std::vector<uint8_t>(4 * 2048, 7));
  ISOReader iso;
  ASSERT_TRUE(iso.Open(dir / "user.iso"));
  EXPECT_EQ(iso.ReadRawSectors(0, 4, run.data()), 0u);
}

// Mode 1 sectors carry their user data at byte 16, Mode 2 Form 1 at byte 24;
// both forms of one ISO read back the same user data, also mixed in one sheet.
TEST(IsoReader, UserDataOffsetFollowsTheSectorMode) {
  std::vector<uint8_t> iso;
  ASSERT_TRUE(disc_tools::read_file(built("test_disc.iso").string(), iso));
  for (const char* name : {"test_disc.bin", "test_disc_mode1.bin", "test_disc.iso"}) {
    SCOPED_TRACE(name);
    ISOReader r;
    ASSERT_TRUE(r.Open(built(name)));
    ASSERT_EQ(r.GetSectorCount(), iso.size() / 2048);
    uint8_t user[2048];
    for (uint32_t lba : {0u, 16u, 17u, r.GetSectorCount() - 1}) {
      ASSERT_TRUE(r.ReadSector(lba, user));
      EXPECT_EQ(std::memcmp(user, iso.data() + size_t(lba) * 2048, 2048), 0) << lba;
    }
  }

  TempDir dir;
  write_bytes(dir / "m1.bin", tagged_raw_sectors(4, 10, true));
  write_bytes(dir / "m2.bin", tagged_raw_sectors(4, 20, false));
  write_bytes(dir / "user.iso", tagged_user_sectors(4, 30));
  write_text(dir / "mixed.cue",
             "FILE m1.bin BINARY\nTRACK 1 MODE1/2352\nINDEX 01 00:00:00\n"
             "FILE m2.bin BINARY\nTRACK 2 MODE2/2352\nINDEX 01 00:00:00\n"
             "FILE user.iso BINARY\nTRACK 3 MODE1/2048\nINDEX 01 00:00:00\n");
  ISOReader r;
  ASSERT_TRUE(r.Open(dir / "mixed.cue"));
  uint8_t user[2048];
  for (uint32_t lba = 0; lba < 12; ++lba) {
    ASSERT_TRUE(r.ReadSector(lba, user));
    EXPECT_EQ(sector_tag(user), 10 * (lba / 4 + 1) + lba % 4) << lba;
    EXPECT_EQ(user[100], uint8_t(10 * (lba / 4 + 1) + lba % 4)) << lba;
  }
  uint8_t raw[2352];
  EXPECT_TRUE(r.ReadRawSector(4, raw));
  EXPECT_FALSE(r.ReadRawSector(8, raw));  // the 2048-byte file has no raw sectors
}

TEST(IsoReader, RefusesUnusableImages) {
  TempDir dir;
  write_bytes(dir / "data.bin", tagged_raw_sectors(4, 0));
  write_bytes(dir / "empty.bin", {});
  write_text(dir / "wave.cue", "FILE data.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:00:00\n"
                               "FILE music.wav WAVE\nTRACK 2 AUDIO\nINDEX 01 00:00:00\n");
  write_bytes(dir / "music.wav", std::vector<uint8_t>(2352));
  write_text(dir / "missing.cue", "FILE data.bin BINARY\nFILE gone.bin BINARY\n");
  write_text(dir / "nofile.cue", "REM nothing here\nTRACK 1 MODE2/2352\n");
  write_text(dir / "empty.cue", "FILE empty.bin BINARY\n");
  fs::create_directory(dir / "folder.bin");
  write_text(dir / "folder.cue", "FILE folder.bin BINARY\n");
  write_text(dir / "far.cue", "FILE data.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 01 99999999:00:00\n");
  const char* refused[] = {"wave.cue",   "missing.cue", "nofile.cue", "empty.cue", "empty.bin",
                           "folder.bin", "folder.cue",  "gone.bin",   "far.cue"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    ISOReader r;
    EXPECT_FALSE(r.Open(dir / name));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.GetSectorCount(), 0u);
    EXPECT_EQ(r.TrackCount(), 0u);
  }
}

// Something other than a file where the reader opens one (the image, a
// cue sheet's track file, a CHD, the cue sheet, the SBI companion): a FIFO
// nobody writes to, a folder, a link to /dev/zero. Each is refused at once
// with the open error that names it; an open that waited on the FIFO would
// hang the test, so an alarm ends it instead.
TEST(IsoReader, SpecialFilesInPlaceOfImageFilesAreRefusedAtOnce) {
  alarm(60);
  TempDir dir;
  write_bytes(dir / "good.bin", tagged_raw_sectors(4, 0));
  write_text(dir / "good.cue", "FILE good.bin BINARY\n");
  write_text(dir / "track.cue", "FILE special BINARY\n");
  struct Place {
    const char* special;  // the name taken by something other than a file
    const char* opened;
    const char* error;
  } places[] = {
      {"special.bin", "special.bin", "special.bin is not a regular file"},
      {"special", "track.cue", "special is not a regular file"},
      {"special.chd", "special.chd", "special.chd is not a regular file"},
      {"special.cue", "special.cue", "the cue sheet special.cue cannot be read"},
      {"good.sbi", "good.cue", "good.sbi beside the image is not a valid SBI file"},
  };
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
    for (const Place& p : places) {
      SCOPED_TRACE(std::string(k.what) + " as " + p.special);
      ASSERT_TRUE(k.make(dir / p.special));
      ISOReader r;
      EXPECT_FALSE(r.Open(dir / p.opened));
      EXPECT_EQ(r.OpenError(), p.error);
      fs::remove(dir / p.special);
    }
  }
  ISOReader r;
  EXPECT_TRUE(r.Open(dir / "good.cue")) << r.OpenError();
}

// A disc in a drive is a block device, taken as an image: an unused loop
// device opens and holds no sectors.
TEST(IsoReader, ABlockDeviceIsAnImage) {
  const std::string device = test_support::openable_block_device();
  if (device.empty()) GTEST_SKIP() << "no block device to open here";
  ISOReader r;
  EXPECT_FALSE(r.Open(device));
  EXPECT_EQ(r.OpenError(), fs::path(device).filename().string() + " is empty (0 bytes)");
}

// Files so large that their sectors would not all have a 32-bit LBA (sparse,
// so they take no space) are refused rather than wrapped.
TEST(IsoReader, RefusesImagesBeyondThirtyTwoBitLbas) {
  TempDir dir;
  const off_t half = off_t(1) << 42;  // 2^31 sectors of 2048 bytes, + 1 byte
  for (const char* name : {"a.bin", "b.bin"}) {
    write_bytes(dir / name, {1});
    if (truncate((dir / name).c_str(), half + 1) != 0) GTEST_SKIP() << "no sparse files here";
  }
  write_text(dir / "huge.cue", "FILE a.bin BINARY\nFILE b.bin BINARY\nFILE a.bin BINARY\n");
  ISOReader r;
  EXPECT_FALSE(r.Open(dir / "huge.cue"));
  ASSERT_TRUE(r.Open(dir / "a.bin"));
  EXPECT_EQ(r.GetSectorCount(), uint32_t(1u << 31));
}

TEST(IsoReader, OpeningAgainReplacesTheImage) {
  TempDir dir;
  write_bytes(dir / "one.bin", tagged_raw_sectors(3, 1000));
  write_bytes(dir / "two.iso", tagged_user_sectors(7, 2000));
  ISOReader r;
  ASSERT_TRUE(r.Open(dir / "one.bin"));
  ASSERT_TRUE(r.Open(dir / "two.iso"));
  EXPECT_EQ(r.GetSectorCount(), 7u);
  uint8_t user[2048];
  ASSERT_TRUE(r.ReadSector(0, user));
  EXPECT_EQ(sector_tag(user), 2000u);
  EXPECT_FALSE(r.Open(dir / "none.bin"));
  EXPECT_FALSE(r.IsOpen());
  EXPECT_FALSE(r.ReadSector(0, user));
  EXPECT_FALSE(r.ReadSector(0, nullptr));
}

}  // namespace
