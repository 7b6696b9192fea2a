// The memory-card files: creation and formatting, files that are not card
// images, disabled slots, rebinding, failed saves and cards that cannot be
// created, the writer thread, summaries and the import, export and debug
// readers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "config/temp_dir.h"
#include "runtime/devices/sio/memcard.h"
#include "support/file_size_limit.h"

namespace fs = std::filesystem;

namespace {

// The formatted card built from its description, independently of the code.
std::string formatted_card() {
  std::string img(MEMCARD_BYTES, char(0xFF));
  std::fill(img.begin(), img.begin() + 8192, 0);
  auto frame = [&](int f) { return &img[size_t(f) * 128]; };
  auto check = [&](int f) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= uint8_t(frame(f)[i]);
    frame(f)[127] = char(x);
  };
  frame(0)[0] = 'M';
  frame(0)[1] = 'C';
  check(0);
  for (int f = 1; f <= 15; ++f) {
    frame(f)[0] = char(0xA0);
    frame(f)[8] = frame(f)[9] = char(0xFF);
    check(f);
  }
  for (int f = 16; f <= 35; ++f) {
    for (int i = 0; i < 4; ++i) frame(f)[i] = char(0xFF);
    frame(f)[8] = frame(f)[9] = char(0xFF);
    check(f);
  }
  std::copy(frame(0), frame(0) + 128, frame(63));
  return img;
}

std::string sector_of(int card, uint32_t sector) {
  uint8_t out[128];
  if (memcard_read_sector(card, sector, out) != 0) return "";
  return std::string(reinterpret_cast<char*>(out), 128);
}

int dirty(int card) {
  int32_t d = -1;
  memcard_debug_info(card, nullptr, nullptr, nullptr, &d);
  return d;
}

TEST(MemcardFiles, FreshFolderGetsTwoFormattedCards) {
  TempDir dir;
  fs::path folder = dir / "saves/cards";
  memcard_init(folder.c_str());
  const std::string expect = formatted_card();
  for (int card = 0; card < 2; ++card) {
    fs::path file = folder / ("card" + std::to_string(card + 1) + ".mcd");
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(read_file(file), expect) << file;
    EXPECT_EQ(memcard_is_present(card), 1);
  }
  EXPECT_EQ(uint8_t(expect[128]), 0xA0);
  EXPECT_EQ(uint8_t(expect[1920]), 0xA0);
  EXPECT_EQ(expect.substr(8064, 128), expect.substr(0, 128));

  fs::path other = dir / "formatted.mcd";
  EXPECT_EQ(memcard_format_file(other.c_str()), 0);
  EXPECT_EQ(read_file(other), expect);
  EXPECT_EQ(memcard_format_file(""), -1);
  EXPECT_EQ(memcard_format_file((dir / "formatted.mcd/inside").c_str()), -1);
}

// A write the process was killed in left its temporary beside the card: the
// next set-up removes it and loads the card as it was.
TEST(MemcardFiles, APartialWriteOfAnEndedProcessIsRemovedAtSetUp) {
  TempDir dir;
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  dir.write("card1.mcd", formatted_card());
  const fs::path partial = dir.write("card1.mcd.tmp" + std::to_string(ended) + "-0", "half a card");
  memcard_init(dir.path().c_str());
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(read_file(dir / "card1.mcd"), formatted_card());
}

TEST(MemcardFiles, FilesThatAreNotCardsStayUntouched) {
  struct Case {
    const char* what;
    size_t bytes;
  } cases[] = {{"short", 100000}, {"long", MEMCARD_BYTES + 1}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string content(c.bytes, 'x');
    fs::path file = dir.write("card1.mcd", content);
    memcard_init(dir.path().c_str());
    EXPECT_EQ(memcard_is_present(0), 0) << c.what;
    EXPECT_EQ(memcard_is_present(1), 1) << c.what;
    uint8_t sector[128] = {1};
    EXPECT_EQ(memcard_write_sector(0, 0, sector), -1);
    memcard_flush_all();
    EXPECT_EQ(read_file(file), content) << c.what;
  }
}

TEST(MemcardFiles, SlotSpecifications) {
  TempDir dir;
  fs::path explicit_file = dir / "elsewhere/mine.mcd";
  fs::create_directories(explicit_file.parent_path());
  memcard_format_file(explicit_file.c_str());
  dir.write("card1.mcd", formatted_card());
  const MemcardSlotSpec spec[2] = {{nullptr, 0}, {explicit_file.c_str(), 1}};
  memcard_init_slots(dir.path().c_str(), spec);
  EXPECT_EQ(memcard_is_present(0), 0);  // disabled although its file exists
  EXPECT_EQ(memcard_is_present(1), 1);
  const char* path = nullptr;
  memcard_debug_info(1, &path, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::string(path), explicit_file.string());
  EXPECT_FALSE(fs::exists(dir / "card2.mcd"));

  // No folder at all: only explicit paths bind.
  memcard_init_slots(nullptr, spec);
  EXPECT_EQ(memcard_is_present(1), 1);
  memcard_init(nullptr);
  EXPECT_EQ(memcard_is_present(0) + memcard_is_present(1), 0);
}

TEST(MemcardFiles, EmptyFolderNameMeansTheBareFileNames) {
  TempDir dir;
  fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  memcard_init("");
  fs::current_path(cwd);
  EXPECT_TRUE(fs::exists(dir / "card1.mcd"));
  EXPECT_TRUE(fs::exists(dir / "card2.mcd"));
  EXPECT_EQ(memcard_rebind_dir(""), -1);
}

TEST(MemcardFiles, AFailedSaveKeepsTheCardAndIsRetried) {
  TempDir dir;
  memcard_init(dir.path().c_str());
  fs::path file = dir / "card1.mcd";
  const std::string before = read_file(file);
  uint8_t sector[128];
  memset(sector, 0x5A, sizeof sector);
  ASSERT_EQ(memcard_write_sector(0, 200, sector), 0);

  // A disk that fills up half way through the new file.
  std::string err;
  {
    const test_support::FileSizeLimit full(65536);
    ASSERT_TRUE(full.ok());
    testing::internal::CaptureStderr();
    memcard_flush_all();
    err = testing::internal::GetCapturedStderr();
  }

  EXPECT_EQ(read_file(file), before);
  EXPECT_NE(err.find("memory card 1 cannot be saved"), std::string::npos) << err;
  EXPECT_EQ(err.find("memory card 1 cannot be saved", err.find("cannot be saved") + 1), std::string::npos)
      << "one line per reason: " << err;
  EXPECT_NE(memcard_flush_error(0), nullptr);
  EXPECT_EQ(dirty(0), 1);
  EXPECT_EQ(sector_of(0, 200), std::string(128, 0x5A));
  for (const auto& entry : fs::directory_iterator(dir.path()))  // no temporary left behind
    EXPECT_TRUE(entry.path().extension() == ".mcd") << entry.path();

  memcard_flush_all();
  EXPECT_EQ(memcard_flush_error(0), nullptr);
  EXPECT_EQ(dirty(0), 0);
  EXPECT_EQ(memcard_report_lost(), 0);
  EXPECT_EQ(read_file(file).substr(200 * 128, 128), std::string(128, 0x5A));
}

// A folder the cards cannot be written to (here a file stands where it
// should be): both cards exist in memory, formatted, and take saves; what
// the guest saved is reported lost until the folder can be written.
TEST(MemcardFiles, ACardThatCannotBeCreatedLivesInMemory) {
  TempDir dir;
  dir.write("cards", "not a folder");
  testing::internal::CaptureStderr();
  memcard_init((dir / "cards").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("memory card 1 cannot be saved"), std::string::npos) << err;
  EXPECT_NE(err.find("it stays in memory and is tried again"), std::string::npos) << err;
  const std::string formatted = formatted_card();
  for (int card = 0; card < 2; ++card) {
    EXPECT_EQ(memcard_is_present(card), 1);
    EXPECT_EQ(sector_of(card, 1), formatted.substr(128, 128));
  }
  // A formatted card that never got its file loses nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(memcard_report_lost(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  uint8_t save[128];
  memset(save, 0x51, sizeof save);
  ASSERT_EQ(memcard_write_sector(0, 1, save), 0);
  memcard_flush(0);
  memcard_flush_all();
  EXPECT_EQ(dirty(0), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(memcard_report_lost(), 1);
  EXPECT_EQ(memcard_report_lost(), 1);  // named once
  err = testing::internal::GetCapturedStderr();
  const std::string path = (dir / "cards/card1.mcd").string();
  EXPECT_EQ(err.rfind("corvane: memory card 1 could not be saved to " + path + " (", 0), 0u) << err;
  EXPECT_NE(err.find("); its changes are lost\n"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

  // The folder becomes writable: the next flush saves both cards.
  fs::remove(dir / "cards");
  fs::create_directory(dir / "cards");
  testing::internal::CaptureStderr();
  memcard_flush_all();
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("memory card 1 saved to " + path + " again"), std::string::npos) << err;
  EXPECT_EQ(memcard_report_lost(), 0);
  EXPECT_EQ(read_file(path).substr(128, 128), std::string(128, 0x51));
  EXPECT_EQ(read_file(dir / "cards/card2.mcd"), formatted);
}

// A one-block save, a flush after every sector as the protocol does: the
// writer thread alone brings the file to the final image.
TEST(MemcardFiles, FlushedSectorsReachTheFileWithoutWaiting) {
  TempDir dir;
  memcard_init(dir.path().c_str());
  std::string want = formatted_card();
  for (uint32_t s = 64; s < 128; ++s) {
    uint8_t sector[128];
    memset(sector, int(s), sizeof sector);
    ASSERT_EQ(memcard_write_sector(0, s, sector), 0);
    memcard_flush(0);
    memcpy(&want[s * 128], sector, 128);
  }
  std::string now = read_file(dir / "card1.mcd");
  // The writer renames the file into place before it marks the card clean.
  for (int i = 0; i < 500 && (now != want || dirty(0) != 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = read_file(dir / "card1.mcd");
  }
  EXPECT_TRUE(now == want);
  EXPECT_EQ(dirty(0), 0);
}

TEST(MemcardFiles, RebindingLoadsWhatIsThereAndNeverOverwritesACard) {
  TempDir dir;
  memcard_init((dir / "a").c_str());
  uint8_t mine[128];
  memset(mine, 0x11, sizeof mine);
  memcard_write_sector(0, 7, mine);  // unsaved

  // Another folder already holding a card 1: it is loaded, not replaced;
  // the unsaved sector went to the old file first.
  fs::create_directories(dir / "b");
  std::string theirs = formatted_card();
  theirs[7 * 128] = 0x22;
  dir.write("b/card1.mcd", theirs);
  ASSERT_EQ(memcard_rebind_dir((dir / "b").c_str()), 0);
  EXPECT_EQ(read_file(dir / "b/card1.mcd"), theirs);
  EXPECT_EQ(uint8_t(sector_of(0, 7)[0]), 0x22);
  EXPECT_EQ(read_file(dir / "a/card1.mcd").substr(7 * 128, 128), std::string(128, 0x11));
  // Card 2 had no file there: its image is written.
  EXPECT_EQ(read_file(dir / "b/card2.mcd"), formatted_card());

  // A single path: an empty one unbinds without touching files, a missing
  // one receives the current image, an existing one is loaded.
  ASSERT_EQ(memcard_rebind_path(1, ""), 0);
  EXPECT_EQ(memcard_is_present(1), 0);
  EXPECT_TRUE(fs::exists(dir / "b/card2.mcd"));
  ASSERT_EQ(memcard_rebind_path(0, (dir / "c/d/one.mcd").c_str()), 0);
  EXPECT_EQ(read_file(dir / "c/d/one.mcd"), theirs);
  ASSERT_EQ(memcard_rebind_paths(nullptr, (dir / "a/card1.mcd").c_str()), 0);
  EXPECT_EQ(uint8_t(sector_of(1, 7)[0]), 0x11);
  EXPECT_EQ(memcard_rebind_path(2, "x"), -1);

  // A file changed outside the program is read again.
  std::string changed = theirs;
  changed[7 * 128] = 0x33;
  dir.write("c/d/one.mcd", changed);
  memcard_reload_bound();
  EXPECT_EQ(uint8_t(sector_of(0, 7)[0]), 0x33);
}

TEST(MemcardFiles, SummaryImportExportAndDebugReads) {
  TempDir dir;
  memcard_init(dir.path().c_str());
  std::string img = formatted_card();
  img[2 * 128] = 0x51;  // blocks 2 and 3 hold one save
  img[3 * 128] = 0x53;
  fs::path file = dir.write("summary.mcd", img);
  MemcardSummary s;
  ASSERT_EQ(memcard_summary_path(file.c_str(), &s), 0);
  EXPECT_EQ(s.opened, 1);
  EXPECT_EQ(s.valid, 1);
  EXPECT_EQ(s.used_blocks, 2);
  EXPECT_EQ(s.files, 1);
  EXPECT_EQ(s.blocks, 15u);
  EXPECT_EQ(s.block_used[1], 1);
  EXPECT_EQ(s.bytes_read, MEMCARD_BYTES);
  EXPECT_GT(s.mtime, 0u);
  ASSERT_EQ(memcard_summary_path((dir / "none.mcd").c_str(), &s), 0);
  EXPECT_EQ(s.opened, 0);
  EXPECT_EQ(memcard_summary_path(file.c_str(), nullptr), -1);

  ASSERT_EQ(memcard_import_raw(1, reinterpret_cast<const uint8_t*>(img.data())), 0);
  EXPECT_EQ(read_file(dir / "card2.mcd"), img);
  std::string out(MEMCARD_BYTES, 0);
  ASSERT_EQ(memcard_export_raw(1, reinterpret_cast<uint8_t*>(out.data())), 0);
  EXPECT_EQ(out, img);
  EXPECT_EQ(memcard_export_raw(2, reinterpret_cast<uint8_t*>(out.data())), -1);

  uint8_t buf[1000];
  EXPECT_EQ(memcard_debug_read_buffer(0, 131000, 1000, buf), 72u);
  EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_BYTES, 1, buf), 0u);
  uint8_t first2[2];
  memcard_debug_info(0, nullptr, first2, nullptr, nullptr);
  EXPECT_EQ(first2[0], 'M');
  EXPECT_EQ(memcard_read_sector(0, 1024, buf), -1);
}

}  // namespace
