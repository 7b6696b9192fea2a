// The overlay capture store: the capture file's regions, commits into the
// store path and its bounded history, preservation before DMA, and the
// automatic capture's futility back-off, on the fixture's machine
// (overlay_capture_fixture.h), where one translated overlay image covers
// 0x80100000-0x80100FFF. What the host's shutdown sequence leaves of the
// store is overlay_capture_shutdown_test.cpp's.
#include "runtime/core/overlays/overlay_capture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "overlay_capture_fixture.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "support/special_files.h"

extern "C" {
// The tests move this counter by hand, together with g_ms, to decide when automatic capture finds
// its interval over.
uint64_t s_frame_count = 0;
// Answers by address alone, whatever RAM holds, so evidence marked inside this range must stay out
// of a capture.
int psx_overlay_static_image_known(uint32_t address) { return address >= 0x80100000u && address < 0x80101000u; }
}

using namespace capture_test;

namespace {

TEST_F(OverlayCapture, RegionLayoutGuardBytesAndTranslatedImages) {
  // "Man" is TWFu in base64, so the start of the region's bytes can be checked by eye in the
  // expected text below.
  memcpy(g_psx_ram + 0x20000, "Man", 3);
  executed(0x20004, 3, true);
  executed(0x1FF010);      // the top page of RAM
  executed(0x1FD008);      // one page lower (its neighbours carry no evidence)
  executed(0x100040, 9);   // inside the translated image only
  const std::string text = capture_text();
  EXPECT_EQ(text.substr(0, 4), "[\n  ");
  EXPECT_EQ(text.substr(text.size() - 4), "}\n]\n");
  // The region starts at the page of 0x20004, not at the executed word. Its size is one page of
  // 4096 bytes plus 4 guard bytes from the page after it, 4100 in all.
  const std::string first =
      "  {\n"
      "    \"schema\": \"corvane overlay capture v2\",\n"
      "    \"load_addr\": \"0x80020000\",\n"
      "    \"size\": 4100,\n"
      "    \"guard_bytes\": 4,\n"
      "    \"bytes_b64\": \"TWFu";
  EXPECT_EQ(text.substr(2, first.size()), first);
  EXPECT_NE(text.find("\",\n    \"executed_pcs\": [\"0x80020004\"],\n    \"executed_pc_counts\": {\"0x80020004\": 3},\n"
                      "    \"dispatch_entry_pcs\": [\"0x80020004\"],\n    \"function_entry_pcs\": [],\n"
                      "    \"seeds\": [\"0x80020004\"]\n  },\n  {\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"load_addr\": \"0x801FD000\",\n    \"size\": 4100,\n    \"guard_bytes\": 4"),
            std::string::npos);
  // This page ends at 0x200000, the end of RAM, so there is nothing after it to take guard bytes
  // from: 4096 bytes and a guard of 0.
  EXPECT_NE(text.find("\"load_addr\": \"0x801FF000\",\n    \"size\": 4096,\n    \"guard_bytes\": 0"),
            std::string::npos);
  EXPECT_EQ(text.find("0x80100"), std::string::npos) << "translated code is not captured";
}

TEST_F(OverlayCapture, CommitsKeepTheNewestAndOneHistoryFilePerContent) {
  overlay_capture_configure_history(1, nullptr, "Test Game");
  executed(0x40000);
  // Taken before 0x50000 is marked, so the two snapshots differ in content as well as in age: this
  // one knows 0x40000 only, the next one both words.
  OverlayCaptureSnapshot* older = overlay_capture_snapshot_take(0, g_psx_ram_size);
  executed(0x50000);
  OverlayCaptureSnapshot* newer = overlay_capture_snapshot_take(0, g_psx_ram_size);
  const uint64_t digest = overlay_capture_snapshot_commit(newer, "autocap");
  ASSERT_NE(digest, 0u);
  EXPECT_EQ(digest, overlay_capture_file_digest(store.c_str()));
  // Committing the same snapshot under another reason gives the same digest, so the reason text
  // has no part in it.
  EXPECT_EQ(overlay_capture_snapshot_commit(newer, "shutdown-or-manual"), digest);
  EXPECT_EQ(count_files(store + ".d", ".json"), 1) << "identical content, one history file";
  EXPECT_EQ(count_lines(slurp(dir + "/overlay_captures.addendum.jsonl")), 1) << "and one history line";

  const std::string newest = slurp(store);
  // The older snapshot goes in last. Its commit still succeeds and earns a history file and a
  // history line, but the store path keeps what the newer one wrote.
  ASSERT_NE(overlay_capture_snapshot_commit(older, "autocap"), 0u);
  EXPECT_EQ(slurp(store), newest) << "an older capture never replaces a newer one";
  EXPECT_EQ(count_files(store + ".d", ".json"), 2);
  const std::string log = slurp(dir + "/overlay_captures.addendum.jsonl");
  EXPECT_EQ(count_lines(log), 2) << log;
  EXPECT_EQ(log.find("{\"schema\":\"corvane overlay capture addendum v1\",\"game\":\"Test_Game\",\"session\":\""), 0u);
  EXPECT_NE(log.find("\"captures\":[{\"schema\":\"corvane overlay capture v2\",\"load_addr\":\"0x8004"),
            std::string::npos)
      << "whitespace inside strings stays";
  overlay_capture_snapshot_free(older);
  overlay_capture_snapshot_free(newer);
  // grep returns 0 when some name contains "tmp", so a non-zero result is the good one. The
  // listing covers the folder itself, not the history folder inside it.
  EXPECT_NE(system(("ls '" + dir + "' | grep -q tmp").c_str()), 0) << "no temporary file is left";
}

// Something other than a file in the store (a FIFO nobody writes to, a
// folder, a link to /dev/zero) has no digest, and one where the history file
// of a capture's digest stands holds other content, so the capture's
// history goes to the next name. A read that waited on the FIFO would hang
// the test, so an alarm ends it instead.
TEST_F(OverlayCapture, SomethingOtherThanAFileInTheStoreIsNoCapture) {
  // SIGALRM ends the whole process by default, so the alarm has to be cancelled at the end of the
  // test or it would strike a later one.
  alarm(60);
  executed(0x40000);
  OverlayCaptureSnapshot* snapshot = overlay_capture_snapshot_take(0, g_psx_ram_size);
  const uint64_t digest = overlay_capture_snapshot_commit(snapshot, "autocap");
  ASSERT_NE(digest, 0u);
  char hex[17];
  snprintf(hex, sizeof hex, "%016llX", (unsigned long long)digest);
  // A history file is named by the digest as 16 upper-case hex digits. When other content already
  // holds that name, "-1" is added before the extension.
  const std::string history = store + ".d/" + hex + ".json", next = store + ".d/" + hex + "-1.json";
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
    SCOPED_TRACE(k.what);
    const std::string special = dir + "/special";
    ASSERT_TRUE(k.make(special));
    EXPECT_EQ(overlay_capture_file_digest(special.c_str()), 0u);
    std::filesystem::remove_all(special);
    // Clears the real history file in the first round and the previous round's special object
    // afterwards. remove_all takes away a link itself, not what it points to.
    std::filesystem::remove_all(history);
    ASSERT_TRUE(k.make(history));
    EXPECT_EQ(overlay_capture_snapshot_commit(snapshot, "autocap"), digest);
    // The "-1" file is left in place between rounds, so later rounds must settle on the same name
    // instead of going on to another one.
    EXPECT_EQ(slurp(next), slurp(store));
  }
  overlay_capture_snapshot_free(snapshot);
  alarm(0);
}

TEST_F(OverlayCapture, HistoryKeepsTheNewestCaptures) {
  executed(0x60000);
  uint64_t last = 0;
  for (int i = 0; i < OVERLAY_CAPTURE_HISTORY_KEEP + 6; ++i) {
    // One changed byte in the executed page gives each round its own content, and so its own
    // digest and history file; six more are written than are kept.
    g_psx_ram[0x60000] = uint8_t(i);
    last = overlay_capture_write_json();
    ASSERT_NE(last, 0u);
  }
  EXPECT_EQ(count_files(store + ".d", ".json"), OVERLAY_CAPTURE_HISTORY_KEEP);
  char name[64];
  snprintf(name, sizeof name, "/%016llX.json", (unsigned long long)last);
  EXPECT_EQ(access((store + ".d" + name).c_str(), F_OK), 0) << "the newest is kept";
}

TEST_F(OverlayCapture, DmaOverExecutedCodeIsPreservedFirst) {
  executed(0x30010);
  executed(0x70000);
  overlay_capture_before_dma(0x30000, 0x100);
  // A bitmap entry covers 32 words, or 128 bytes, so this zero clears 0x30000 to 0x3007F. The
  // transfer runs to 0x300FF and does not reach 0x70000.
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x30010 / 4 / 32], 0u) << "the old code's evidence is cleared";
  EXPECT_EQ(g_dirty_ram_exec_pc_counts[0x30010 / 4], 0u);
  EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x70000 / 4 / 32], 0u) << "other pages keep theirs";
  overlay_capture_wait_pending();  // drains the preservation queue
  const std::string kept = slurp(store);
  EXPECT_NE(kept.find("\"0x80030010\""), std::string::npos) << kept;
  EXPECT_EQ(kept.find("\"0x80070000\""), std::string::npos);
  ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1);  // the writer again, for TearDown

  const uint8_t bytes[] = {9, 8, 7, 6};
  EXPECT_EQ(overlay_capture_on_dma(0x80000, 4, bytes), 1);
  EXPECT_EQ(overlay_capture_on_dma(0x80000, 4, bytes), 1);
  const uint8_t expect[8] = {9, 8, 7, 6, 0, 0, 0, 0};
  // Only 4 bytes were delivered, so the other 4 of the region count as zero. The region is asked
  // for by its 0x80080000 form though the transfer named 0x80000.
  EXPECT_EQ(overlay_capture_get_region_crc(0x80080000, 8), crc32_compute(expect, 8));
}

TEST_F(OverlayCapture, RepeatedDigestWithoutNewCandidatesBacksOff) {
  overlay_autocapture_set_clock(fake_ms);
  overlay_autocapture_set_enabled(1);
  const auto capture_round = [&] {
    // The evidence is marked anew in each round because a periodic capture clears it; without it
    // the second round would have nothing to capture.
    executed(0x90000, 5, true);
    g_dirty_window_dispatches += 1000;
    overlay_autocapture_tick();
    uint32_t state = 0;
    // The writer runs beside the test, so its state is polled, for about 5 seconds at most.
    for (int i = 0; i < 5000; ++i) {
      overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
      if (state == 2) break;
      usleep(1000);
    }
    // An ASSERT in a lambda leaves only the lambda; the test itself goes on to its next check.
    ASSERT_EQ(state, 2u);
    overlay_autocapture_tick();  // joins the writer and asks the provider
  };
  s_frame_count = 1000;
  g_ms = 100000;
  const int requests = g_requests;
  capture_round();
  EXPECT_EQ(g_requests, requests + 1);
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x90000 / 128], 0u) << "evidence cleared after a periodic capture";

  // 300 frames and 5,000 ms are enough for the second round. It captures the same content, which
  // doubles the factor, so the next interval is 600 frames and 10,000 ms.
  s_frame_count += 300;
  g_ms += 5000;
  capture_round();
  uint32_t factor = 0, futile = 0;
  overlay_autocapture_get_futility(&factor, &futile);
  EXPECT_EQ(factor, 2u);
  EXPECT_EQ(futile, 1u);
  EXPECT_EQ(g_requests, requests + 1) << "the same digest is not asked for again";

  // Starts at a value that is not expected, so the 0 checked below must come from the loader of
  // the gates.
  uint32_t state = 9;
  s_frame_count += 599;
  g_ms += 9999;
  executed(0x90000);
  g_dirty_window_dispatches += 1000;
  overlay_autocapture_tick();
  overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(state, 0u) << "599 frames and 9,999 ms are not enough";
  s_frame_count += 200;  // a sample interval later, 799 frames on
  g_dirty_window_dispatches += 1000;
  // The clock still stands 9,999 ms after the last capture, so the frame count alone has to open
  // the gate here.
  overlay_autocapture_tick();
  overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(state, 0u);
  // The last tick may have started a capture, so it is brought to an end before the folder is
  // removed.
  overlay_autocapture_shutdown();
}

}  // namespace
