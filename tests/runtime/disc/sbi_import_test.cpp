// SBI digests, the revision check and the import: which disc needs an SBI
// file, what the rewritten cue sheet says, that something other than a file
// in place of the player's files fails at once, and that a failed import
// leaves no numbered folder behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "runtime/disc/boot/boot_media.h"
#include "runtime/disc/image/disc_path.h"
#include "runtime/disc/boot/launcher_checks.h"
#include "sbi_fixture.h"
#include "support/special_files.h"

using namespace disc_test;
using namespace CorvaneV4;

namespace {

std::vector<std::string> folders_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string import_error(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(SbiSetup, HashesRegularFilesOnly) {
  TempDir dir;
  write_text(dir / "empty", "");
  write_text(dir / "abc", "abc");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(sbi_setup_hash(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sbi_setup_hash(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sbi_setup_hash(dir / "missing"), "");
  EXPECT_EQ(sbi_setup_hash(dir / "folder"), "");
  EXPECT_EQ(sbi_setup_hash(dir / "fifo"), "");
}

TEST(SbiSetup, RevisionCheckNeedsTheMatchingFileBesideTheImage) {
  SbiRevision rev;
  const std::string sbi = rev.sbi_beside_cue().string();
  const std::string head = "Test Revision (SLUS-12345) needs a matching SBI file.\n\n";
  const std::string tail = "Place your lawfully obtained matching SBI file here:\n" + sbi +
                           "\n\nThen select the disc again. Play remains blocked until the file matches.\n"
                           "Setup does not supply or download SBI files.";
  const std::string missing = "The SBI file is missing. It contains disc subchannel data required by this revision.\n\n";
  const std::string differs = "The selected disc's SBI file does not match this supported revision.\n\n";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool required, ok;
    std::string message;
  } cases[] = {
      {"missing", [] {}, true, false, head + missing + tail},
      {"a folder is no file", [&] { fs::create_directory(sbi); }, true, false, head + missing + tail},
      {"another file", [&] { write_text(sbi, "not it"); }, true, false, head + differs + tail},
      {"the matching file", [&] { write_bytes(sbi, SbiRevision::sbi_bytes()); }, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(sbi, ec);
    c.arrange();
    const SbiCheckResult r = sbi_revision_check(resolve_disc_path(rev.cue()));
    EXPECT_EQ(r.required, c.required);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.message, c.message);
  }

  // The same size with other bytes, or another size, is another disc.
  TempDir other;
  std::vector<uint8_t> bytes(size_t(fs::file_size(rev.data_file())), 0);
  write_bytes(other / "same_size.bin", bytes);
  write_bytes(other / "shorter.bin", std::vector<uint8_t>(100, 0));
  for (const char* name : {"same_size.bin", "shorter.bin", "missing.bin"}) {
    SCOPED_TRACE(name);
    const SbiCheckResult r = sbi_revision_check(resolve_disc_path(other / name));
    EXPECT_FALSE(r.required);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "");
  }
}

TEST(SbiImport, RefusesWhatIsNotTheRevisionOrItsFiles) {
  SbiRevision rev;
  TempDir work;
  const fs::path sbi = work / "mine.sbi";
  write_bytes(sbi, SbiRevision::sbi_bytes());
  write_text(work / "wrong.sbi", "wrong");
  write_bytes(work / "other.bin", std::vector<uint8_t>(4704, 0));
  write_text(work / "game.img", "");
  write_text(work / "lost.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n");
  write_text(work / "nofile.cue", "REM only a comment\n  TRACK 01 MODE2/2352\n");
  write_text(work / "nametype.cue", "FILE game.bin\n");  // no file type: no FILE line
  const fs::path dest = work / "sbi-input";
  const SbiRequirement* table = &rev.requirement();

  struct Case {
    fs::path data, image, sbi;
    size_t count;
    const char* message;
  } cases[] = {
      {work / "missing.bin", rev.cue(), sbi, 1, "Select a readable disc first."},
      {work / "other.bin", work / "other.bin", sbi, 1, "The selected disc has no supported SBI requirement."},
      {rev.data_file(), rev.cue(), sbi, 0, "The selected disc has no supported SBI requirement."},
      {rev.data_file(), rev.cue(), work / "wrong.sbi", 1,
       "This SBI file does not match the selected disc. Select its matching SBI file."},
      {rev.data_file(), rev.cue(), work / "none.sbi", 1,
       "This SBI file does not match the selected disc. Select its matching SBI file."},
      {rev.data_file(), work / "game.img", sbi, 1, "Select this disc's CUE or BIN file first."},
      {rev.data_file(), work / "absent.cue", sbi, 1, "Cannot read the selected CUE file."},
      {rev.data_file(), work / "lost.cue", sbi, 1, "A CUE track file is missing."},
      {rev.data_file(), work / "nofile.cue", sbi, 1, "Cannot import this CUE file."},
      {rev.data_file(), work / "nametype.cue", sbi, 1, "Cannot import this CUE file."},
  };
  // Something other than a file as the sheet (a folder, a FIFO nobody writes
  // to, a link to /dev/zero) is a sheet whose reading stops before its end;
  // a read that waited on the FIFO would hang the test, so an alarm ends it.
  alarm(60);
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
    const fs::path sheet = work / ("special-" + std::to_string(all.size()) + ".cue");
    ASSERT_TRUE(k.make(sheet)) << k.what;
    all.push_back({rev.data_file(), sheet, sbi, 1, "Cannot import this CUE file."});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.message);
    SCOPED_TRACE(c.image.filename().string());
    EXPECT_EQ(import_error([&] { import_sbi_setup(c.data, c.image, c.sbi, dest, table, c.count); }), c.message);
    EXPECT_EQ(folders_in(dest), std::vector<std::string>{});
  }
  alarm(0);
}

TEST(SbiImport, RewritesTheSheetToAbsoluteTrackPathsInNumberedFolders) {
  SbiRevision rev;
  write_bytes(rev.dir() / "track2.bin", std::vector<uint8_t>(2352, 0));
  write_text(rev.cue(),
             "REM made by hand\r\n"
             "FILE   \"Track 01.bin\"   BINARY\r\n"
             "  TRACK 01 MODE2/2352\r\n"
             "    INDEX 01 00:00:00\r\n"
             "\tfile track2.bin binary\r\n"
             "  TRACK 02 AUDIO\r\n");
  TempDir work;
  write_bytes(work / "mine.sbi", SbiRevision::sbi_bytes());
  const fs::path dest = work / "sbi-input";
  const std::string base = rev.dir().generic_string();

  const fs::path first = import_sbi_setup(rev.data_file(), rev.cue(), work / "mine.sbi", dest, &rev.requirement(), 1);
  EXPECT_EQ(first, dest / "disc-1" / "disc.cue");
  EXPECT_EQ(read_text(first), "REM made by hand\n"
                          "FILE   \"" + base + "/Track 01.bin\"   BINARY\n"
                          "  TRACK 01 MODE2/2352\n"
                          "    INDEX 01 00:00:00\n"
                          "\tfile \"" + base + "/track2.bin\" binary\n"
                          "  TRACK 02 AUDIO\n");
  EXPECT_EQ(read_text(dest / "disc-1" / "disc.sbi"), read_text(work / "mine.sbi"));

  // Again, from the BIN file: the next number, and the three-line sheet.
  const fs::path second =
      import_sbi_setup(rev.data_file(), rev.data_file(), work / "mine.sbi", dest, &rev.requirement(), 1);
  EXPECT_EQ(second, dest / "disc-2" / "disc.cue");
  EXPECT_EQ(read_text(second), "FILE \"" + base + "/Track 01.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  EXPECT_EQ(folders_in(dest), (std::vector<std::string>{"disc-1", "disc-2"}));
}

// The player's SBI file changes between the import's checks and its copy:
// other bytes fail the copy's digest, and something other than a file in
// its place (a FIFO nobody writes to, a folder, a link to /dev/zero) fails
// the copy at once. Either way no folder is left. A copy that waited on the
// FIFO would hang the test, so an alarm ends it instead.
TEST(SbiImport, AnSbiFileThatChangesDuringTheImportLeavesNoFolder) {
  alarm(60);
  SbiRevision rev;
  TempDir work;
  const fs::path sbi = work / "mine.sbi";
  const fs::path dest = work / "sbi-input";
  struct Change {
    std::string what;
    std::function<bool()> make;
    std::string message;  // the start of the import's error
  };
  std::vector<Change> changes = {
      {"other bytes", [&] {
         write_text(sbi, "changed");
         return true;
       },
       "The SBI file changed during import. Select it again."}};
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles)
    changes.push_back({k.what, [&sbi, k] { return fs::remove(sbi) && k.make(sbi); }, "filesystem error: cannot copy file"});
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    fs::remove_all(sbi);
    write_bytes(sbi, SbiRevision::sbi_bytes());
    bool changed = false;
    sbi_import_set_after_checks([&] { changed = c.make(); });
    const std::string error =
        import_error([&] { import_sbi_setup(rev.data_file(), rev.cue(), sbi, dest, &rev.requirement(), 1); });
    sbi_import_set_after_checks({});
    EXPECT_TRUE(changed);
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    EXPECT_TRUE(fs::is_directory(dest));
    EXPECT_EQ(folders_in(dest), std::vector<std::string>{});
  }
  alarm(0);
}

TEST(SbiImport, LauncherCallbackImportsBesideTheProgram) {
  SbiRevision rev;
  TempDir program_dir;
  BootMediaFacts facts;
  facts.program_path = (program_dir / "corvane").string();
  boot_media_set_facts(facts);
  write_bytes(program_dir / "mine.sbi", SbiRevision::sbi_bytes());
  const std::string sbi = (program_dir / "mine.sbi").string();
  const std::string cue = rev.cue().string();
  const fs::path dest = program_dir / "sbi-input";

  char path[4096] = "untouched";
  char error[256] = "";
  ASSERT_EQ(psx_launcher_sbi_import(cue.c_str(), sbi.c_str(), path, sizeof path, error, sizeof error), 1) << error;
  EXPECT_EQ(fs::path(path), dest / "disc-1" / "disc.cue");

  // A result that does not fit the caller's buffer is a failure, and leaves
  // no folder behind.
  char small[8];
  ASSERT_EQ(psx_launcher_sbi_import(cue.c_str(), sbi.c_str(), small, sizeof small, error, sizeof error), 0);
  EXPECT_STREQ(error, "The imported disc path is too long.");
  EXPECT_EQ(folders_in(dest), std::vector<std::string>{"disc-1"});

  // Error texts are cut to the caller's buffer; none at all is fine too.
  char cut[10];
  EXPECT_EQ(psx_launcher_sbi_import("", sbi.c_str(), path, sizeof path, cut, sizeof cut), 0);
  EXPECT_STREQ(cut, "Select a ");
  EXPECT_EQ(psx_launcher_sbi_import(nullptr, nullptr, path, sizeof path, nullptr, 0), 0);

  ASSERT_EQ(psx_launcher_sbi_import(cue.c_str(), sbi.c_str(), path, sizeof path, error, sizeof error), 1) << error;
  EXPECT_EQ(fs::path(path), dest / "disc-2" / "disc.cue");
  boot_media_set_facts({});
}

}  // namespace
