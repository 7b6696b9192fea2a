// Disc path resolution: what to mount for a named cue sheet, raw image or
// CHD, with the redirect and fallback notes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "disc_fixtures.h"
#include "runtime/disc/image/disc_path.h"

using namespace disc_test;
using CorvaneV4::DiscPathResolution;
using CorvaneV4::resolve_disc_path;

namespace {

// The data track comes second on purpose: the tests that use this sheet can then tell "the file of
// the data track" from "the first file listed". The sheet is usable only with both files beside
// it, so those tests create a.bin and b.bin as well.
const char kTwoTracks[] =
    "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
    "FILE \"b.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n";

TEST(DiscPath, EmptyChdAndOtherPathsStayAsNamed) {
  // An empty request stays empty in all three paths; it is not resolved against the working
  // directory.
  DiscPathResolution empty = resolve_disc_path("");
  EXPECT_TRUE(empty.requested.empty() && empty.image.empty() && empty.data_file.empty());
  EXPECT_FALSE(empty.uses_cue || empty.cue_redirected || empty.raw_fallback);
  EXPECT_EQ(empty.message, "");

  TempDir dir;
  // None of these files is created, so the answer rests on the name alone: a missing file gets no
  // message here, and the upper-case extension changes nothing.
  for (const char* name : {"game.chd", "GAME.CHD", "game.exe", "game"}) {
    SCOPED_TRACE(name);
    DiscPathResolution r = resolve_disc_path(dir / name);
    EXPECT_EQ(r.image, dir / name);
    EXPECT_EQ(r.data_file, dir / name);
    EXPECT_FALSE(r.uses_cue || r.cue_redirected || r.raw_fallback);
    EXPECT_EQ(r.message, "");
  }
}

TEST(DiscPath, RelativePathsBecomeAbsolute) {
  TempDir dir;
  // With a null buffer the C library allocates the result, which is why it is freed below.
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  DiscPathResolution r = resolve_disc_path("game.chd");
  // The working directory belongs to the whole process, so it is put back before the result is
  // checked. A failed expectation then cannot leave later tests running in the temporary folder.
  ASSERT_EQ(chdir(old), 0);
  free(old);
  EXPECT_EQ(r.requested, fs::absolute(dir / "game.chd"));
}

TEST(DiscPath, UsableCueMountsItself) {
  TempDir dir;
  write_text(dir / "a.bin", "x");
  write_text(dir / "b.bin", "x");
  write_text(dir / "game.cue", kTwoTracks);
  DiscPathResolution r = resolve_disc_path(dir / "game.cue");
  EXPECT_TRUE(r.uses_cue);
  EXPECT_FALSE(r.raw_fallback || r.cue_redirected);
  EXPECT_EQ(r.image, dir / "game.cue");
  // Track 1 in a.bin is AUDIO and track 2 in b.bin is MODE2/2352, so b.bin is the data file
  // although a.bin is listed first.
  EXPECT_EQ(r.data_file, dir / "b.bin");
  EXPECT_EQ(r.message, "");
}

TEST(DiscPath, UnusableCueSheets) {
  struct Case {
    const char* what;
    std::vector<const char*> files;  // created next to the sheet
    const char* sheet;               // null: no sheet at all
    const char* image;               // expected image file name
    // True where a raw image stands in for the sheet: a BINARY file it lists that is present
    // (a.bin), or a file with exactly the sheet's stem (game.BIN, game.img). GAME.BIN has another
    // stem, so that row keeps game.cue.
    bool fallback;
    // Compared as a whole. The ending about lost CD audio belongs to the rows with a fallback; the
    // other rows stop after the reason.
    const char* message;
  } cases[] = {
      {"a WAVE file beside a BIN", {"a.bin", "b.wav"},
       "FILE a.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:00:00\nFILE b.wav WAVE\n", "a.bin", true,
       "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
       "geometry and cannot be mounted; falling back to \"a.bin\". CD audio tracks described by the cue will not be "
       "available."},
      {"a missing second track file", {"a.bin"}, "FILE a.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:00:00\n"
       "FILE gone.bin BINARY\nTRACK 2 AUDIO\nINDEX 01 00:00:00\n", "a.bin", true,
       "The cue sheet \"game.cue\" references files that are not next to it: \"gone.bin\"; falling back to "
       "\"a.bin\". CD audio tracks described by the cue will not be available."},
      {"missing track file, same stem beside it", {"game.BIN"}, "FILE gone.bin BINARY\n", "game.BIN", true,
       "The cue sheet \"game.cue\" references files that are not next to it: \"gone.bin\"; falling back to "
       "\"game.BIN\". CD audio tracks described by the cue will not be available."},
      {"stems compare exactly", {"GAME.BIN"}, "FILE gone.bin BINARY\n", "game.cue", false,
       "The cue sheet \"game.cue\" references files that are not next to it: \"gone.bin\"."},
      {"two missing files", {}, "FILE \"a.bin\" BINARY\nFILE \"sub\\b.bin\" BINARY\n", "game.cue", false,
       "The cue sheet \"game.cue\" references files that are not next to it: \"a.bin\", \"sub\\b.bin\"."},
      {"no sheet", {}, nullptr, "game.cue", false, "The cue sheet \"game.cue\" could not be read."},
      {"only WAVE", {"a.wav"}, "FILE a.wav WAVE\n", "game.cue", false,
       "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3), which has no "
       "fixed sector geometry and cannot be mounted."},
      {"no FILE", {}, "REM nothing\n", "game.cue", false, "The cue sheet \"game.cue\" names no FILE."},
      {"raw image beside the sheet", {"game.img"}, "REM nothing\n", "game.img", true,
       "The cue sheet \"game.cue\" names no FILE; falling back to \"game.img\". CD audio tracks described by the "
       "cue will not be available."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each row, since a leftover such as game.img would give the next row a
    // fallback it must not have.
    TempDir dir;
    for (const char* f : c.files) write_text(dir / f, "x");
    // Without a sheet the reason is "could not be read"; a sheet that is readable but lists
    // nothing gives "names no FILE" instead.
    if (c.sheet) write_text(dir / "game.cue", c.sheet);
    DiscPathResolution r = resolve_disc_path(dir / "game.cue");
    EXPECT_EQ(r.image, dir / c.image);
    // Unlike a usable sheet, where the two differ, data_file equals image here, even when no
    // fallback is found and both name the sheet.
    EXPECT_EQ(r.data_file, dir / c.image);
    EXPECT_EQ(r.raw_fallback, c.fallback);
    EXPECT_FALSE(r.uses_cue || r.cue_redirected);
    EXPECT_EQ(r.message, c.message);
  }
}

TEST(DiscPath, RawImageListedByASheetIsMountedThroughIt) {
  TempDir dir;
  write_text(dir / "a.bin", "x");
  write_text(dir / "b.bin", "x");
  write_text(dir / "b.cue", kTwoTracks);  // same stem as the named image
  DiscPathResolution r = resolve_disc_path(dir / "b.bin");
  EXPECT_EQ(r.image, dir / "b.cue");
  EXPECT_EQ(r.data_file, dir / "b.bin");
  // Both flags are set because the caller named the image and got the sheet. A sheet that is named
  // directly sets uses_cue alone.
  EXPECT_TRUE(r.uses_cue && r.cue_redirected);
  EXPECT_EQ(r.message,
            "Mounting \"b.cue\" instead of \"b.bin\" so the disc's 2 tracks (including CD audio) "
            "are available.");

  // A one-track sheet under another name, found by the folder scan: no note.
  write_text(dir / "one.cue", "FILE a.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:00:00\n");
  DiscPathResolution one = resolve_disc_path(dir / "a.bin");
  // Both sheets list a.bin and neither has the stem "a", so either may be found first. Removing
  // b.cue below leaves a single possible answer.
  EXPECT_TRUE(one.image == dir / "one.cue" || one.image == dir / "b.cue");
  fs::remove(dir / "b.cue");
  one = resolve_disc_path(dir / "a.bin");
  EXPECT_EQ(one.image, dir / "one.cue");
  EXPECT_EQ(one.data_file, dir / "a.bin");
  EXPECT_TRUE(one.cue_redirected);
  EXPECT_EQ(one.message, "");

  // A sheet that lists the image but is not usable is passed over.
  write_text(dir / "one.cue", "FILE a.bin BINARY\nFILE missing.bin BINARY\n");
  DiscPathResolution none = resolve_disc_path(dir / "a.bin");
  // One missing file rules out the whole sheet: a.bin is there but missing.bin is not, so the
  // image is mounted as it was named.
  EXPECT_EQ(none.image, dir / "a.bin");
  EXPECT_FALSE(none.cue_redirected || none.uses_cue);
}

}  // namespace
