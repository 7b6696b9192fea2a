// CHD images: track metadata to spans and tracks, pregaps stored or not, track
// padding, audio byte order, the hunk cache, and malformed containers.
#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixtures.h"
#include "runtime/disc/image/iso_reader.h"
#include "tools/disc/cd_sector.h"
#include "tools/disc/chd_writer.h"

using namespace disc_test;
using disc_tools::ChdOptions;
using disc_tools::ChdTrack;
using PS1::ISOReader;

namespace {

// Keeps the default track type. Tags count up from first_tag, so a sector read back tells which
// frame it came from: frame 3 of data_track(10, 5000) carries 5003.
ChdTrack data_track(uint32_t frames, uint32_t first_tag) {
  ChdTrack t;
  t.sectors = tagged_raw_sectors(frames, first_tag);
  return t;
}

// A pgtype that begins with V, in either case, says that the pregap frames are part of sectors;
// with the default they are not stored and only shift the disc addresses.
ChdTrack audio_track(std::vector<uint8_t> sectors, int pregap = 0, const char* pgtype = "MODE1") {
  ChdTrack t;
  t.type = "AUDIO";
  t.sectors = std::move(sectors);
  t.pregap = pregap;
  t.pgtype = pgtype;
  return t;
}

// A failed write is recorded as a test failure, but the open is still tried, and the return value
// is that of Open alone. Repeated calls in one test overwrite the same file and reopen the same
// reader.
bool open_chd(ISOReader& r, const TempDir& dir, const std::vector<ChdTrack>& tracks,
              const ChdOptions& o = {}) {
  EXPECT_TRUE(disc_tools::write_chd((dir / "disc.chd").string(), tracks, o));
  return r.Open(dir / "disc.chd");
}

// The build's CHD: the data track and a CD audio track behind a 150-frame
// pregap that the CHD does not store.
TEST(Chd, BuiltImageWithUnstoredPregapAndAudioTrack) {
  std::vector<uint8_t> bin, audio;
  ASSERT_TRUE(disc_tools::read_file(built("test_disc.bin").string(), bin));
  ASSERT_TRUE(disc_tools::read_file(built("audio.bin").string(), audio));
  uint32_t data_frames = uint32_t(bin.size() / 2352), audio_frames = uint32_t(audio.size() / 2352);

  ISOReader r;
  ASSERT_TRUE(r.Open(built("test_disc.chd")));
  EXPECT_EQ(r.GetBinPath(), built("test_disc.chd").string());
  // A CHD has no segment to offer, not even for sector 0, which reads normally below.
  EXPECT_EQ(r.SegmentForLBA(0), nullptr);
  EXPECT_EQ(r.GetVolumeID(), "MYDISC");
  // The 150 pregap frames count as disc sectors although the file does not hold them.
  EXPECT_EQ(r.GetSectorCount(), data_frames + 150 + audio_frames);
  ASSERT_EQ(r.TrackCount(), 2u);
  EXPECT_EQ(r.TrackStartLBA(1), 0u);
  EXPECT_EQ(r.TrackPregapLBA(2), data_frames);
  EXPECT_EQ(r.TrackStartLBA(2), data_frames + 150);
  EXPECT_TRUE(r.TrackIsAudio(2));

  uint8_t raw[2352];
  // The first sector, the ISO 9660 volume descriptor at 16, and the last one before the pregap.
  for (uint32_t lba : {0u, 16u, data_frames - 1}) {
    ASSERT_TRUE(r.ReadRawSector(lba, raw));
    EXPECT_EQ(std::memcmp(raw, bin.data() + size_t(lba) * 2352, 2352), 0) << lba;
  }
  // Both ends of the pregap. The bytes are ORed, so the result is zero only if all three are.
  for (uint32_t lba : {data_frames, data_frames + 149}) {
    ASSERT_TRUE(r.ReadRawSector(lba, raw));
    EXPECT_EQ(raw[0] | raw[1000] | raw[2351], 0) << lba;
  }
  // Sector data_frames + 150 + i must deliver audio frame i: the unstored pregap moves the disc
  // address but not the position in the stored data.
  for (uint32_t i : {0u, 1u, audio_frames - 1}) {
    ASSERT_TRUE(r.ReadRawSector(data_frames + 150 + i, raw));
    EXPECT_EQ(std::memcmp(raw, audio.data() + size_t(i) * 2352, 2352), 0) << i;
  }
  // The sector count is itself the first address past the disc.
  EXPECT_FALSE(r.ReadRawSector(r.GetSectorCount(), raw));
}

TEST(Chd, PregapStoredInTheTrackFrames) {
  TempDir dir;
  ISOReader r;
  // Of the 200 stored audio frames, the first 150 are the pregap. The disc therefore has 20 + 200
  // = 220 sectors, and the track proper starts at 20 + 150 = 170.
  ASSERT_TRUE(open_chd(r, dir, {data_track(20, 0), audio_track(disc_tools::audio_sectors(200), 150, "VAUDIO")}));
  EXPECT_EQ(r.GetSectorCount(), 220u);
  EXPECT_EQ(r.TrackPregapLBA(2), 20u);
  EXPECT_EQ(r.TrackStartLBA(2), 170u);

  // A pregap longer than the track is cut to the track.
  ASSERT_TRUE(open_chd(r, dir, {data_track(20, 0), audio_track(disc_tools::audio_sectors(10), 150, "vaudio")}));
  // 20 + min(150, 10) = 30, which is also the end of the disc.
  EXPECT_EQ(r.TrackStartLBA(2), 30u);
}

TEST(Chd, TracksArePaddedToFourFrames) {
  TempDir dir;
  ISOReader r;
  // The 1001 frames are padded to 1004 in the file, so the second track is stored from frame 1004
  // but begins at sector 1001. Using the disc address as the stored frame number would return
  // padding there.
  ASSERT_TRUE(open_chd(r, dir, {data_track(1001, 0), data_track(10, 5000)}));
  EXPECT_EQ(r.GetSectorCount(), 1011u);
  EXPECT_EQ(r.TrackStartLBA(2), 1001u);
  uint8_t user[2048];
  // The last sector of the first track, then the first and last of the second; sector 1010 must
  // carry 5000 + 1010 - 1001 = 5009.
  for (uint32_t lba : {1000u, 1001u, 1010u}) {
    ASSERT_TRUE(r.ReadSector(lba, user));
    EXPECT_EQ(sector_tag(user), lba < 1001 ? lba : 5000 + lba - 1001) << lba;
  }
}

TEST(Chd, AudioIsReturnedLittleEndian) {
  TempDir dir;
  // CHD audio samples are stored high byte first, so the stored pair 12 34 has to come back as 34
  // 12.
  std::vector<uint8_t> stored(2352, 0);
  stored[0] = 0x12;
  stored[1] = 0x34;
  ISOReader r;
  ASSERT_TRUE(open_chd(r, dir, {data_track(4, 0), audio_track(stored)}));
  uint8_t raw[2352];
  // Sector 4 is the only audio frame, right behind the four data frames.
  ASSERT_TRUE(r.ReadRawSector(4, raw));
  EXPECT_EQ(raw[0], 0x34);
  EXPECT_EQ(raw[1], 0x12);
}

TEST(Chd, UserDataOffsetFollowsTheTrackType) {
  TempDir dir;
  ChdTrack mode1;
  mode1.type = "MODE1_RAW";
  // The last argument selects the Mode 1 layout, where user data begins 16 bytes into the raw
  // sector; in Mode 2 Form 1 it begins at 24. A single offset for the whole disc would misread one
  // of the two tracks.
  mode1.sectors = tagged_raw_sectors(4, 70, true);
  ISOReader r;
  ASSERT_TRUE(open_chd(r, dir, {mode1, data_track(4, 80)}));
  uint8_t user[2048];
  ASSERT_TRUE(r.ReadSector(1, user));
  EXPECT_EQ(sector_tag(user), 71u);
  // Sector 5 is the second frame of the second track, hence tag 80 + 1.
  ASSERT_TRUE(r.ReadSector(5, user));
  EXPECT_EQ(sector_tag(user), 81u);
}

TEST(Chd, OlderTrackTagAndCompressedHunks) {
  std::vector<uint8_t> bin;
  ASSERT_TRUE(disc_tools::read_file(built("test_disc.bin").string(), bin));
  TempDir dir;
  ChdTrack old;
  old.sectors = bin;
  old.old_tag = true;
  ChdOptions zlib;
  zlib.zlib = true;
  // Small hunks make the loop below cross into another hunk at every fourth sector.
  zlib.hunk_frames = 4;
  ISOReader r;
  ASSERT_TRUE(open_chd(r, dir, {old}, zlib));
  ASSERT_EQ(r.TrackCount(), 1u);
  ASSERT_EQ(r.GetSectorCount(), bin.size() / 2352);
  uint8_t raw[2352];
  for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba) {
    // Assertions rather than expectations, so one fault does not repeat for every sector.
    ASSERT_TRUE(r.ReadRawSector(lba, raw));
    ASSERT_EQ(std::memcmp(raw, bin.data() + size_t(lba) * 2352, 2352), 0) << lba;
  }
}

TEST(Chd, RefusesBadTrackMetadata) {
  const uint32_t cht2 = disc_tools::chd_tag('C', 'H', 'T', '2');
  const uint32_t chtr = disc_tools::chd_tag('C', 'H', 'T', 'R');
  struct Case {
    const char* what;
    std::vector<disc_tools::ChdMeta> meta;
  } cases[] = {
      {"no tracks", {}},
      {"number skips", {{cht2, "TRACK:2 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}}},
      {"no frames", {{cht2, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:0 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}}},
      {"unknown type", {{cht2, "TRACK:1 TYPE:mode2_raw SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}}},
      {"short CHT2", {{cht2, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8"}}},
      {"short CHTR", {{chtr, "TRACK:1 TYPE:MODE2_RAW"}}},
      {"frames the CHD lacks", {{cht2, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:9 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}}},
      {"endless pregap", {{cht2, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:2000000000 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}}},
  };
  TempDir dir;
  // The rows are variations on one track of eight MODE2_RAW frames, the amount of data actually
  // written. The lower-case type row shows that type names are case-sensitive.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChdOptions o;
    // The metadata of the row replaces what the writer would derive from the track, so the two can
    // disagree.
    o.custom_meta = true;
    o.meta = c.meta;
    ISOReader r;
    // The helper also expects the write to succeed, so a false result comes from the reader
    // refusing the file.
    EXPECT_FALSE(open_chd(r, dir, {data_track(8, 0)}, o));
    EXPECT_FALSE(r.IsOpen());
    // A refused open must leave no partial track layout behind.
    EXPECT_EQ(r.GetSectorCount(), 0u);
  }
}

TEST(Chd, RefusesMalformedContainers) {
  TempDir dir;
  const std::vector<uint8_t> good = disc_tools::build_chd({data_track(24, 0)}, {});
  // Works on a copy, so good stays intact for the next row. The offsets are fields of the CHD
  // version 5 header, stored big-endian; the version at byte 12, for example, becomes 0, 0, 0, 6.
  auto patched = [&](size_t at, std::vector<uint8_t> with) {
    std::vector<uint8_t> b = good;
    std::copy(with.begin(), with.end(), b.begin() + long(at));
    return b;
  };
  ChdOptions odd;
  // A CHD frame is 2352 sector bytes plus 96 of subcode, 2448 in all. Eight frames and four bytes
  // make 19588, which no whole number of frames fills.
  odd.hunk_bytes = 2448 * 8 + 4;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"hunk not whole frames", disc_tools::build_chd({data_track(24, 0)}, odd)},
      {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
      {"not a CHD", std::vector<uint8_t>(4096, 0x41)},
      {"empty", {}},
      {"version 6", patched(12, {0, 0, 0, 6})},
      {"header length", patched(8, {0, 0, 0, 100})},
      {"zero hunk size", patched(56, {0, 0, 0, 0})},
      {"map past the end", patched(40, {0, 0, 0, 0x7F, 0, 0, 0, 0})},
      {"metadata past the end", patched(48, {0, 0, 0, 0x7F, 0, 0, 0, 0})},
      {"unknown codec", patched(16, {'x', 'y', 'z', 'w'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(dir / "bad.chd", c.bytes);
    ISOReader r;
    EXPECT_FALSE(r.Open(dir / "bad.chd"));
    EXPECT_FALSE(r.IsOpen());
  }
}

// Hunk map entries that would send libchdr to a parent CHD (there is none),
// to the hunk itself or along a chain of references are refused at open; a
// reference to an earlier stored hunk reads that hunk.
TEST(Chd, HunkMapReferencesAreChecked) {
  TempDir dir;
  ChdOptions zlib;
  zlib.zlib = true;
  zlib.hunk_frames = 4;
  std::vector<ChdTrack> tracks = {data_track(12, 0)};  // three hunks
  const std::vector<uint8_t> good = disc_tools::build_chd(tracks, zlib);
  // Map entries take 16 bytes each from byte 108: a big-endian 64-bit target first and the type in
  // the last byte. The entry of hunk 2 starts at 108 + 32 = 140, with its type at 155. Type 4
  // refers to a hunk of the same file and type 5 to one of a parent.
  auto with_entry = [](std::vector<uint8_t> b, uint32_t hunk, uint8_t type, uint64_t target) {
    size_t e = 108 + size_t(hunk) * 16;
    for (int i = 0; i < 8; ++i) b[e + size_t(i)] = uint8_t(target >> (56 - 8 * i));
    b[e + 15] = type;
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool opens;
  } cases[] = {
      {"parent hunk", with_entry(good, 1, 5, 0), false},
      {"itself", with_entry(good, 1, 4, 1), false},
      {"a later hunk", with_entry(good, 1, 4, 2), false},
      {"a chain", with_entry(with_entry(good, 1, 4, 0), 2, 4, 1), false},
      {"unknown type", with_entry(good, 2, 6, 0), false},
      {"an earlier stored hunk", with_entry(good, 2, 4, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(dir / "map.chd", c.bytes);
    ISOReader r;
    ASSERT_EQ(r.Open(dir / "map.chd"), c.opens);
    // Refused rows end here; only the valid reference has sectors to read.
    if (!c.opens) continue;
    uint8_t user[2048];
    // Sector 8 is the first frame of hunk 2, as 8 / 4 = 2.
    ASSERT_TRUE(r.ReadSector(8, user));
    EXPECT_EQ(sector_tag(user), 0u);  // hunk 2 reads as hunk 0
    // Hunk 1 kept its own entry and must be unaffected by the redirection.
    ASSERT_TRUE(r.ReadSector(5, user));
    EXPECT_EQ(sector_tag(user), 5u);
  }
}

// A hunk that does not decode (its deflated bytes garbled, or cut off with
// the end of the file) opens (the header and map are whole) and fails only
// the reads of its sectors, with a read error that names the image and the
// hunk; the other hunks read, and a sector past the disc fails with none.
TEST(Chd, DamagedHunksFailTheirReadsNamingTheImage) {
  ChdOptions zlib;
  zlib.zlib = true;
  zlib.hunk_frames = 4;
  std::vector<uint8_t> garbled = disc_tools::build_chd({data_track(24, 0)}, zlib);
  // Hunk 1 covers sectors 4 to 7, so the row reads sector 5 as damaged and sector 9, in hunk 2, as
  // good.
  ASSERT_TRUE(disc_tools::damage_chd_hunk(garbled, 1));
  std::vector<uint8_t> cut = disc_tools::build_chd({data_track(24, 0)}, {});
  // Takes four frames, 9792 bytes, off the end of the file, which leaves the last hunk incomplete;
  // sector 23, the last of the disc, lies in it.
  cut.resize(cut.size() - 2448 * 4);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t damaged_lba, hunk, good_lba;
  } cases[] = {
      {"garbled", garbled, 5, 1, 9},
      {"cut short", cut, 23, 2, 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir / "damaged.chd";
    write_bytes(path, c.bytes);
    ISOReader r;
    ASSERT_TRUE(r.Open(path));
    uint8_t user[2048];
    EXPECT_TRUE(r.ReadSector(0, user));
    EXPECT_FALSE(r.ReadSector(c.damaged_lba, user));
    const std::string head = path.string() + ": hunk " + std::to_string(c.hunk) + " is damaged (";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.ReadError().rfind(head, 0), 0u) << r.ReadError();
    // One character more than the prefix would be just the closing parenthesis, so a longer text
    // proves that a reason stands between the two.
    EXPECT_GT(r.ReadError().size(), head.size() + 1) << "libchdr's reason";
    EXPECT_TRUE(r.ReadError().ends_with(')')) << r.ReadError();
    uint8_t raw[2352];
    // A second attempt on the same hunk must fail again with the same report, not return leftover
    // buffer contents.
    EXPECT_FALSE(r.ReadRawSector(c.damaged_lba, raw));
    EXPECT_EQ(r.ReadError().rfind(head, 0), 0u) << r.ReadError();
    ASSERT_TRUE(r.ReadSector(c.good_lba, user));
    EXPECT_EQ(sector_tag(user), c.good_lba);
    // A successful read clears the earlier error.
    EXPECT_EQ(r.ReadError(), "");
    // Out of range is a failure without an error text, which lets a caller tell it from damage.
    EXPECT_FALSE(r.ReadSector(r.GetSectorCount(), user));
    EXPECT_EQ(r.ReadError(), "");
  }
}

}  // namespace
