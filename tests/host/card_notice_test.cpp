// Failed memory-card saves on screen: the line's text from the writer's
// reasons, and a card folder whose file system is full (a file-size limit
// stands in for the full disk: every write past it fails) giving the line
// while the run goes on and again after the final flush.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/osd/osd.h"
#include "host/run/card_notice.h"
#include "runtime/devices/sio/memcard.h"
#include "startup_fixture.h"
#include "support/file_size_limit.h"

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
  };
  for (const auto& c : cases) EXPECT_EQ(host_card_notice_text(c.card, c.reason, c.at_exit), c.line);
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

TEST(CardNotice, AFullFileSystemShowsTheLineDuringTheRunAndAtExit) {
  ScratchDir dir;
  memcard_init((dir / "cards").c_str());
  host_osd_init();
  host_card_notice_frame();  // what came before is not news
  const uint32_t before = memcard_failure_serial();

  auto full = std::make_unique<test_support::FileSizeLimit>(65536);
  ASSERT_TRUE(full->ok());
  testing::internal::CaptureStderr();
  uint8_t sector[128];
  memset(sector, 0x5A, sizeof sector);
  ASSERT_EQ(memcard_write_sector(0, 200, sector), 0);  // the game saves
  memcard_flush(0);
  for (int waited = 0; memcard_failure_serial() == before && waited < 5000; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(memcard_failure_serial(), before) << "the write did not fail";

  host_card_notice_frame();
  const std::string reason = "File too large";  // EFBIG: the file could not grow
  const std::vector<uint32_t> during = shown();
  EXPECT_EQ(during, rendered("Memory card 1 not saved: " + reason));

  // Still full at the final flush: the changes are lost, and said so.
  host_osd_init();
  memcard_flush_all();
  EXPECT_TRUE(host_card_notice_at_exit(0));  // no window: nothing held
  const std::vector<uint32_t> at_exit = shown();
  EXPECT_EQ(at_exit, rendered("Memory card 1 not saved: " + reason + "; changes lost"));

  full.reset();  // room again
  memcard_flush_all();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(host_card_notice_at_exit(0)) << "saved at last: nothing to say";
}

}  // namespace
