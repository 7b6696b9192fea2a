// The overlay capture store: the capture file's regions, commits into the
// store path and its bounded history, preservation before DMA, and the
// automatic capture's futility back-off. The game counts as started, the
// code provider is a double, and one translated overlay image covers
// 0x80100000-0x80100FFF.
#include "runtime/core/overlay_capture.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "rom_fixture.h"
#include "runtime/core/autocompile.h"
#include "runtime/core/checksum.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/memory.h"

extern "C" {
uint64_t s_frame_count = 0;
int __wrap_fntrace_is_game_started(void) { return 1; }
int psx_overlay_static_image_known(uint32_t address) { return address >= 0x80100000u && address < 0x80101000u; }
}

namespace {

int g_requests = 0;
int provider_request() {
  ++g_requests;
  return 1;
}
int provider_busy() { return 0; }
const PsxCodeProvider kProvider = {"test", nullptr, provider_request, provider_busy, nullptr};
uint64_t g_ms = 0;
uint64_t fake_ms() { return g_ms; }

}  // namespace

extern "C" const PsxCodeProvider* __wrap_code_provider_active(void) { return &kProvider; }

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int count_files(const std::string& dir, const char* suffix) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const size_t len = strlen(e->d_name), s = strlen(suffix);
      n += len > s && !strcmp(e->d_name + len - s, suffix);
    }
    closedir(d);
  }
  return n;
}

int count_lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

void executed(uint32_t phys, uint32_t count = 1, bool dispatch = false) {
  const uint32_t w = phys / 4;
  g_dirty_ram_exec_pc_bitmap[w / 32] |= 1u << (w % 32);
  if (dispatch) g_dirty_ram_dispatch_pc_bitmap[w / 32] |= 1u << (w % 32);
  g_dirty_ram_exec_pc_counts[w] = count;
  dirty_ram_exec_page_note(phys);
}

class OverlayCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_init(rom_fixture::bios_image(PSX_BIOS_BYTES).c_str());
    char tmpl[] = "/tmp/capture_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    store = dir + "/overlay_captures.json";
    ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1);
    overlay_capture_set_enabled(1);
    overlay_capture_configure_history(0, nullptr, "Test Game");
    clear();
    const uint8_t start[] = {1, 2, 3};
    overlay_capture_on_dma(0x1F0000, 3, start);  // sets the game-started latch
  }
  void TearDown() override {
    overlay_autocapture_set_enabled(0);
    overlay_capture_wait_pending();
    overlay_autocapture_set_clock(nullptr);
    clear();
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
  }
  static void clear() {
    memset(g_dirty_ram_exec_pc_bitmap, 0, PSX_RAM_BYTES_MAX / 4 / 8);
    memset(g_dirty_ram_dispatch_pc_bitmap, 0, PSX_RAM_BYTES_MAX / 4 / 8);
    memset(g_dirty_ram_exec_pc_counts, 0, PSX_RAM_BYTES_MAX);
    dirty_ram_exec_pages_reset();
  }
  std::string capture_text() {
    OverlayCaptureSnapshot* s = overlay_capture_snapshot_take(0, g_psx_ram_size);
    EXPECT_NE(s, nullptr);
    const std::string path = dir + "/one.json";
    EXPECT_EQ(overlay_capture_write_snapshot_file(s, path.c_str()), 1);
    overlay_capture_snapshot_free(s);
    return slurp(path);
  }
  std::string dir, store;
};

TEST_F(OverlayCapture, RegionLayoutGuardBytesAndTranslatedImages) {
  memcpy(g_psx_ram + 0x20000, "Man", 3);
  executed(0x20004, 3, true);
  executed(0x1FF010);      // the top page of RAM
  executed(0x1FD008);      // one page lower (its neighbours carry no evidence)
  executed(0x100040, 9);   // inside the translated image only
  const std::string text = capture_text();
  EXPECT_EQ(text.substr(0, 4), "[\n  ");
  EXPECT_EQ(text.substr(text.size() - 4), "}\n]\n");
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
  EXPECT_NE(text.find("\"load_addr\": \"0x801FF000\",\n    \"size\": 4096,\n    \"guard_bytes\": 0"),
            std::string::npos);
  EXPECT_EQ(text.find("0x80100"), std::string::npos) << "translated code is not captured";
}

TEST_F(OverlayCapture, CommitsKeepTheNewestAndOneHistoryFilePerContent) {
  overlay_capture_configure_history(1, nullptr, "Test Game");
  executed(0x40000);
  OverlayCaptureSnapshot* older = overlay_capture_snapshot_take(0, g_psx_ram_size);
  executed(0x50000);
  OverlayCaptureSnapshot* newer = overlay_capture_snapshot_take(0, g_psx_ram_size);
  const uint64_t digest = overlay_capture_snapshot_commit(newer, "autocap");
  ASSERT_NE(digest, 0u);
  EXPECT_EQ(digest, overlay_capture_file_digest(store.c_str()));
  EXPECT_EQ(overlay_capture_snapshot_commit(newer, "shutdown-or-manual"), digest);
  EXPECT_EQ(count_files(store + ".d", ".json"), 1) << "identical content, one history file";
  EXPECT_EQ(count_lines(slurp(dir + "/overlay_captures.addendum.jsonl")), 1) << "and one history line";

  const std::string newest = slurp(store);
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
  EXPECT_NE(system(("ls '" + dir + "' | grep -q tmp").c_str()), 0) << "no temporary file is left";
}

TEST_F(OverlayCapture, HistoryKeepsTheNewestCaptures) {
  executed(0x60000);
  uint64_t last = 0;
  for (int i = 0; i < OVERLAY_CAPTURE_HISTORY_KEEP + 6; ++i) {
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
  EXPECT_EQ(overlay_capture_get_region_crc(0x80080000, 8), crc32_compute(expect, 8));
}

TEST_F(OverlayCapture, RepeatedDigestWithoutNewCandidatesBacksOff) {
  overlay_autocapture_set_clock(fake_ms);
  overlay_autocapture_set_enabled(1);
  const auto capture_round = [&] {
    executed(0x90000, 5, true);
    g_dirty_window_dispatches += 1000;
    overlay_autocapture_tick();
    uint32_t state = 0;
    for (int i = 0; i < 5000; ++i) {
      overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
      if (state == 2) break;
      usleep(1000);
    }
    ASSERT_EQ(state, 2u);
    overlay_autocapture_tick();  // joins the writer and asks the provider
  };
  s_frame_count = 1000;
  g_ms = 100000;
  const int requests = g_requests;
  capture_round();
  EXPECT_EQ(g_requests, requests + 1);
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x90000 / 128], 0u) << "evidence cleared after a periodic capture";

  s_frame_count += 300;
  g_ms += 5000;
  capture_round();
  uint32_t factor = 0, futile = 0;
  overlay_autocapture_get_futility(&factor, &futile);
  EXPECT_EQ(factor, 2u);
  EXPECT_EQ(futile, 1u);
  EXPECT_EQ(g_requests, requests + 1) << "the same digest is not asked for again";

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
  overlay_autocapture_tick();
  overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(state, 0u);
  overlay_autocapture_shutdown();
}

// Shutdown in the host's order: the tool-chain child, automatic capture,
// the writers, the final capture. A periodic capture whose write failed (the
// store's folder was missing) is written by the preservation writer.
TEST_F(OverlayCapture, ShutdownStillWritesAPeriodicCaptureThatFailed) {
  const std::string later = dir + "/later";
  const std::string moved = later + "/overlay_captures.json";
  ASSERT_EQ(overlay_capture_set_path(moved.c_str()), 1);
  overlay_autocapture_set_clock(fake_ms);
  overlay_autocapture_set_enabled(1);
  s_frame_count = 50000;
  g_ms = 5000000;
  executed(0xA0000, 5, true);
  g_dirty_window_dispatches += 1000;
  overlay_autocapture_tick();
  uint32_t state = 0;
  for (int i = 0; i < 5000 && state != 2; ++i) {
    overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
    if (state != 2) usleep(1000);
  }
  ASSERT_EQ(state, 2u);
  ASSERT_EQ(access(moved.c_str(), F_OK), -1) << "the periodic write failed";

  ASSERT_EQ(mkdir(later.c_str(), 0755), 0);
  autocompile_shutdown();
  overlay_autocapture_shutdown();
  overlay_capture_wait_pending();
  ASSERT_NE(overlay_capture_write_json(), 0u);
  EXPECT_EQ(count_files(moved + ".d", ".json"), 2) << "the periodic capture and the final one";
  EXPECT_EQ(slurp(moved).find("\"0x800A0000\""), std::string::npos) << "the final capture is the newest";
  bool kept = false;
  if (DIR* d = opendir((moved + ".d").c_str())) {
    while (dirent* e = readdir(d)) kept |= slurp(moved + ".d/" + e->d_name).find("\"0x800A0000\"") != std::string::npos;
    closedir(d);
  }
  EXPECT_TRUE(kept) << "the periodic capture's evidence is on disk";
  ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1);  // the writer again, for TearDown
}

}  // namespace
