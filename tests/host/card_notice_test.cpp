// Failed memory-card saves on screen: the line's text from the writer's
// reasons, and a card folder whose file system is full (a file-size limit
// stands in for the full disk: every write past it fails) giving the line
// while the run goes on, for every failed save and for each card, and
// again after the final flush; and the final flush's wait for a slow write
// (fsync stalled through the atomic write's system calls) told on screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/osd/osd.h"
#include "host/run/card_exit.h"
#include "host/run/card_notice.h"
#include "runtime/devices/sio/memcard.h"
#include "startup_fixture.h"
#include "support/file_size_limit.h"
#include "support/slow_fsync.h"

namespace {

using startup_test::ScratchDir;

TEST(CardNotice, TheLineNamesTheCardAndTheSystemsReason) {
  const struct {
    int card;
    const char* reason;
    bool at_exit;
    const char* line;
  } cases[] = {
      {0, "/home/p/cards/card1.mcd: No space left on device", false, "Memory card 1 not saved: No space left on device"},
      {1, "/home/p/cards/card2.mcd: Read-only file system", true,
       "Memory card 2 not saved: Read-only file system; changes lost"},
      {0, "write failed", false, "Memory card 1 not saved: write failed"},
      {1, nullptr, true, "Memory card 2 not saved; changes lost"},
      // The display keeps 63 characters: a long reason gives way to the loss.
      {0, "cards/card1.mcd: Too many levels of symbolic links", true,
       "Memory card 1 not saved: Too many levels of sy...; changes lost"},
      {0, "cards/card1.mcd: Too many levels of symbolic links", false,
       "Memory card 1 not saved: Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    const std::string line = host_card_notice_text(c.card, c.reason, c.at_exit);
    EXPECT_EQ(line, c.line);
    EXPECT_LE(line.size(), size_t(HOST_OSD_TEXT_MAX)) << line;
  }
}

// The text image the display shows now, and the one the given text renders.
std::vector<uint32_t> shown() {
  const uint32_t* px = nullptr;
  int32_t w = 0, h = 0;
  if (!host_osd_image(&px, &w, &h)) return {};
  return std::vector<uint32_t>(px, px + size_t(w) * size_t(h));
}
std::vector<uint32_t> rendered(const std::string& text) {
  host_osd_render_text(text.c_str());
  host_osd_push(text.c_str(), 1000);
  return shown();
}

uint32_t g_now;
uint32_t fake_ticks() { return g_now; }

// Cards in a scratch folder on a file system that is then full; the
// display on a clock of the test's own.
class FullCards : public testing::Test {
 protected:
  void SetUp() override {
    memcard_init((dir_ / "cards").c_str());
    g_now = 1000;
    host_osd_set_tick_source(fake_ticks);
    host_osd_init();
    host_card_notice_frame();  // what came before is not news
    full_ = std::make_unique<test_support::FileSizeLimit>(65536);
    ASSERT_TRUE(full_->ok());
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    full_.reset();
    memcard_flush_all();
    testing::internal::GetCapturedStderr();
    host_osd_set_tick_source(nullptr);
  }
  // The game saves a sector and the writer tries the card's file.
  void save(int card, uint32_t sector) {
    uint8_t data[128];
    memset(data, 0x5A, sizeof data);
    ASSERT_EQ(memcard_write_sector(card, sector, data), 0);
    const uint32_t before = memcard_failure_serial(card);
    memcard_flush(card);
    for (int waited = 0; memcard_failure_serial(card) == before && waited < 5000; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(memcard_failure_serial(card), before) << "the write did not fail";
  }
  ScratchDir dir_;
  std::unique_ptr<test_support::FileSizeLimit> full_;
};

const std::string kFull = "File too large";  // EFBIG: the file could not grow

TEST_F(FullCards, TheLineShowsDuringTheRunAndAtExit) {
  save(0, 200);
  host_card_notice_frame();
  EXPECT_EQ(shown(), rendered("Memory card 1 not saved: " + kFull));

  // Still full at the final flush: the changes are lost, and said so.
  host_osd_init();
  memcard_flush_all();
  EXPECT_EQ(host_card_notice_at_exit(0), 1);  // no window: nothing held
  EXPECT_EQ(shown(), rendered("Memory card 1 not saved: " + kFull + "; changes lost"));

  full_.reset();  // room again
  memcard_flush_all();
  EXPECT_EQ(host_card_notice_at_exit(0), 0) << "saved at last: nothing to say";
}

// The second save fails for the reason the first did: it is told again,
// not taken for saved.
TEST_F(FullCards, EverySaveThatFailsIsTold) {
  const std::vector<uint32_t> line = rendered("Memory card 1 not saved: " + kFull);
  host_osd_init();
  for (const uint32_t sector : {200u, 300u}) {
    save(0, sector);
    host_card_notice_frame();
    EXPECT_EQ(shown(), line) << "save of sector " << sector;
    host_osd_init();  // the line had its time
    host_card_notice_frame();
    EXPECT_EQ(shown(), std::vector<uint32_t>{}) << "nothing new after sector " << sector;
  }
}

// Both cards fail: each card's line shows in turn, and each is named at
// exit.
TEST_F(FullCards, EachCardThatFailsIsNamed) {
  save(0, 200);
  save(1, 200);
  const std::vector<uint32_t> first = rendered("Memory card 1 not saved: " + kFull),
                              second = rendered("Memory card 2 not saved: " + kFull);
  host_osd_init();
  host_card_notice_frame();
  EXPECT_EQ(shown(), first);
  g_now += 1000;
  host_card_notice_frame();
  EXPECT_EQ(shown(), first) << "card 1's line has its time";
  g_now += 5000;
  host_card_notice_frame();
  EXPECT_EQ(shown(), second);

  memcard_flush_all();
  EXPECT_EQ(host_card_notice_at_exit(0), 2);
  EXPECT_EQ(shown(), rendered("Memory card 2 not saved: " + kFull + "; changes lost")) << "the last one named";
}

TEST(CardExit, ASlowWriteIsWaitedForAndToldOnScreen) {
  ScratchDir dir;
  memcard_init((dir / "cards").c_str());
  host_osd_init();
  uint8_t data[128];
  memset(data, 0x5A, sizeof data);
  ASSERT_EQ(memcard_write_sector(0, 200, data), 0);
  std::string err;
  {
    const test_support::SlowFsync slow(400);
    memcard_flush(0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(host_card_exit_flush());
    err = testing::internal::GetCapturedStderr();
  }
  EXPECT_NE(err.find("corvane: waiting for memory card 1 to be written before exiting"), std::string::npos) << err;
  EXPECT_EQ(shown(), rendered("Waiting for memory card 1 to be written"));
  EXPECT_EQ(startup_test::read_file(dir / "cards/card1.mcd").substr(200 * 128, 128), std::string(128, 0x5A));
  EXPECT_EQ(memcard_losing_changes(0), 0);
}

}  // namespace
