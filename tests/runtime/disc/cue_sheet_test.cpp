// Cue sheet parsing: FILE/TRACK/INDEX lines, leniency, name resolution and the
// case-insensitive extension test.
#include <gtest/gtest.h>

#include "disc_fixtures.h"
#include "runtime/disc/image/cue_sheet.h"

using namespace CorvaneV4;
using disc_test::TempDir;
using disc_test::write_text;
namespace fs = std::filesystem;

namespace {

// Writes each sheet text to game.cue in a temporary folder and parses it back from disk, so the
// tests cover reading, line parsing and the lookup of named files together. Each further call with
// the same folder replaces the sheet, while the files beside it stay. The tests then compare the
// parsed file and track lists with the rules for FILE, TRACK and INDEX lines. A last test checks
// the extension comparison, which needs no files at all.
CueSheet parse(const TempDir& dir, const std::string& text) {
  write_text(dir / "game.cue", text);
  return parse_cue_sheet(dir / "game.cue");
}

TEST(CueSheet, FileLineNamesAndTypes) {
  TempDir dir;
  // Both names must exist on disk because each row expects present to be true. That leaves the
  // type word as the only thing that can change usable().
  write_text(dir / "Game (Disc 1).bin", "x");
  write_text(dir / "game.bin", "x");
  struct Case {
    const char* line;
    const char* name;
    bool binary;
  } cases[] = {
      {"FILE \"Game (Disc 1).bin\" BINARY", "Game (Disc 1).bin", true},
      {"file game.bin binary", "game.bin", true},
      {"  File \"game.bin\" Binary", "game.bin", true},
      {"FILE \"game.bin\" WAVE", "game.bin", false},
      {"FILE \"game.bin\" MP3", "game.bin", false},
      {"FILE \"game.bin\"", "game.bin", false},
      {"FILE game.bin BINARYX", "game.bin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CueSheet s = parse(dir, std::string(c.line) + "\n");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, c.name);
    // The type is compared as a whole word in any letter case, so BINARYX does not count as
    // BINARY. A line without a type still adds its file, but as a non-binary one.
    EXPECT_EQ(s.files[0].binary, c.binary);
    EXPECT_TRUE(s.files[0].present);
    EXPECT_EQ(s.usable(), c.binary);
    EXPECT_EQ(s.has_non_binary_file(), !c.binary);
  }
}

// Only a line whose first keyword is FILE names a file; the letters FILE
// inside other text (REM PROFILE, a title) do not.
TEST(CueSheet, OnlyALeadingFileKeywordAddsAFile) {
  TempDir dir;
  const char* not_files[] = {
      "REM PROFILE \"other.bin\" BINARY",
      "TITLE \"MY FILE.bin\" BINARY",
      "PERFORMER \"FILE\"",
      "FILES \"x.bin\" BINARY",
      "REM FILE \"x.bin\" BINARY",
  };
  for (const char* line : not_files) {
    SCOPED_TRACE(line);
    // The tested line sits between TRACK and INDEX 01. If it were taken for a FILE line, it would
    // add a second file or close the track, and the INDEX after it would have no track to
    // complete.
    CueSheet s = parse(dir, std::string("FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n") + line +
                                "\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "a.bin");
    // The track was not ended by the line either.
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].number, 1);
  }
}

TEST(CueSheet, BrokenFileLineAddsNothingButEndsTheTrack) {
  TempDir dir;
  for (const char* bad : {"FILE \"\" BINARY", "FILE \"open.bin BINARY", "FILE"}) {
    SCOPED_TRACE(bad);
    CueSheet s = parse(dir, std::string("FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\n") + bad +
                                "\nINDEX 01 00:00:00\n");
    EXPECT_EQ(s.files.size(), 1u);
    // A track is listed only once its INDEX 01 arrives. The bad line closes track 1 before that,
    // so the INDEX that follows belongs to no track and the list stays empty.
    EXPECT_TRUE(s.tracks.empty());
  }
}

TEST(CueSheet, TracksAndIndexPositions) {
  TempDir dir;
  CueSheet s = parse(dir,
                     "REM a comment\r\n"
                     "INDEX 01 00:00:00\r\n"           // before any FILE: ignored
                     "FILE \"data.bin\" BINARY\r\n"
                     "INDEX 01 00:00:00\r\n"           // before any TRACK: ignored
                     "  TRACK 01 MODE2/2352\r\n"
                     "    INDEX 01 00:00:00\r\n"
                     "    INDEX 01 00:00:05\r\n"       // a second INDEX 01: ignored
                     "  TRACK 02 AUDIO\r\n"
                     "    PREGAP 00:02:00\r\n"
                     "    INDEX 00 10:02:30\r\n"
                     "    INDEX 01 10:04:30\r\n"
                     "    INDEX 02 10:05:00\r\n");
  ASSERT_TRUE(s.opened);
  ASSERT_EQ(s.tracks.size(), 2u);
  EXPECT_EQ(s.tracks[0].number, 1);
  EXPECT_FALSE(s.tracks[0].audio);
  // The first INDEX 01 wins: the later 00:00:05 would have given 5.
  EXPECT_EQ(s.tracks[0].index1, 0u);
  EXPECT_FALSE(s.tracks[0].has_index0);
  EXPECT_EQ(s.tracks[1].number, 2);
  EXPECT_TRUE(s.tracks[1].audio);
  // Positions are minutes, seconds and frames at 75 frames a second: 10:02:30 is (10 * 60 + 2) *
  // 75 + 30 = 45180. INDEX 01 lies 150 frames later, and neither PREGAP nor INDEX 02 shifts these
  // values.
  EXPECT_EQ(s.tracks[1].index0, 45180u);
  EXPECT_EQ(s.tracks[1].index1, 45330u);
  EXPECT_TRUE(s.tracks[1].has_index0);
  EXPECT_EQ(s.data_file_index(), 0u);
}

TEST(CueSheet, TrackModesNameTheirSectorSize) {
  struct Case {
    const char* mode;
    uint32_t bytes;
  } cases[] = {{"MODE2/2352", 2352}, {"mode1/2048", 2048}, {"AUDIO", 2352}, {"MODE2/2336", 2336},
               {"CDG", 0},           {"MODE2", 0},         {"MODE2/", 0},    {"MODE1/20x8", 0}};
  for (const Case& c : cases) {
    TempDir dir;
    const CueSheet s =
        parse(dir, std::string("FILE \"d.bin\" BINARY\n  TRACK 01 ") + c.mode + "\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(s.tracks.size(), 1u) << c.mode;
    // An unknown mode or a size that is not wholly digits gives 0 instead of a partial number, so
    // 20x8 does not become 20. The track itself is still listed.
    EXPECT_EQ(s.tracks[0].sector_bytes, c.bytes) << c.mode;
  }
}

TEST(CueSheet, DataFileIndexIsTheFirstDataTracksFile) {
  TempDir dir;
  struct Case {
    const char* sheet;
    size_t data_file;
  } cases[] = {
      {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:00:00\n"
       "FILE b.bin BINARY\nTRACK 2 MODE1/2352\nINDEX 01 00:00:00\n", 1},
      {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:00:00\n", 0},  // all audio
      {"FILE a.bin BINARY\nFILE b.bin BINARY\n", 0},                 // no tracks
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    // In the first row track 1 is audio in a.bin and track 2 is data in b.bin, so the answer is 1.
    // The fallback is also 0, so a result of 0 does not prove that the sheet has a data track.
    EXPECT_EQ(parse(dir, c.sheet).data_file_index(), c.data_file);
  }
}

TEST(CueSheet, UnreadableAndOversizedSheetsAreNotOpened) {
  TempDir dir;
  EXPECT_FALSE(parse_cue_sheet(dir / "missing.cue").opened);
  EXPECT_FALSE(parse_cue_sheet(dir.path()).opened);  // a folder
  // One byte over the limit is enough for refusal. The content is only line ends, so the size
  // alone decides.
  write_text(dir / "huge.cue", std::string(kCueSheetMaxBytes + 1, '\n'));
  EXPECT_FALSE(parse_cue_sheet(dir / "huge.cue").opened);
}

TEST(CueSheet, ResolvesBackslashesAndLetterCase) {
  TempDir dir;
  fs::create_directory(dir / "tracks");
  write_text(dir / "tracks" / "Track1.bin", "x");
  CueSheet s = parse(dir, "FILE \"tracks\\Track1.bin\" BINARY\r\n");
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_EQ(s.files[0].name, "tracks\\Track1.bin");
  // The name keeps the sheet's backslash, while the path is split into real folders.
  EXPECT_EQ(s.files[0].path, dir / "tracks" / "Track1.bin");
  EXPECT_TRUE(s.files[0].present);

  // The sheet names the file in another letter case than the folder holds it.
  CueSheet other = parse(dir, "FILE \"tracks\\TRACK1.BIN\" BINARY\r\n");
  // The path takes the spelling found on disk, so it can be opened on a case-sensitive file
  // system.
  EXPECT_EQ(other.files[0].path, dir / "tracks" / "Track1.bin");
  EXPECT_TRUE(other.usable());

  CueSheet missing = parse(dir, "FILE \"tracks\\none.bin\" BINARY\r\n");
  // The path is filled in even when nothing is there; callers must look at present before opening
  // it.
  EXPECT_EQ(missing.files[0].path, dir / "tracks" / "none.bin");
  EXPECT_FALSE(missing.files[0].present);
  EXPECT_FALSE(missing.usable());
}

TEST(CueSheet, ExtensionTestIgnoresCase) {
  struct Case {
    const char* path;
    const char* ext;
    bool match;
  } cases[] = {
      {"/x/GAME.CUE", ".cue", true},   {"/x/game.cue", ".CUE", true},
      {"/x/game.cue.bak", ".cue", false}, {"/x/.cue", ".cue", false},
      {"/x/game", "", true},           {"/x/game", ".cue", false},
      {"/x/..", "", true},             {"/x/game.", ".", true},
      {"/x/a..cue", ".cue", true},     {"/x/game.cu", ".cue", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(path_has_extension_ci(c.path, c.ext), c.match) << c.path << " " << c.ext;
}

}  // namespace
