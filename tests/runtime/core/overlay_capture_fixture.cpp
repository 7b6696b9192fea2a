// The overlay capture tests' machine (see overlay_capture_fixture.h).
#include "overlay_capture_fixture.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "rom_fixture.h"
#include "runtime/core/overlays/autocompile.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "support/temp_path.h"

namespace capture_test {

// The count is not set back between tests, so a test notes its value first and compares against
// that.
int g_requests = 0;
uint64_t g_ms = 0;
uint64_t fake_ms() { return g_ms; }

namespace {

int provider_request() {
  ++g_requests;
  return 1;
}
int provider_busy() { return 0; }
const PsxCodeProvider kProvider = {"test", nullptr, provider_request, provider_busy, nullptr};

}  // namespace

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
      // The length test keeps the pointer from starting before the name. Being strict, it also
      // leaves out a file whose whole name is the suffix: "a.json" counts for ".json", a file
      // named ".json" does not.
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

void executed(uint32_t phys, uint32_t count, bool dispatch) {
  // One bit stands for one 4-byte word: 0x20004 is word 0x8001, which is bit 1 of bitmap entry
  // 0x400. The count array is indexed by the word number itself.
  const uint32_t w = phys / 4;
  g_dirty_ram_exec_pc_bitmap[w / 32] |= 1u << (w % 32);
  if (dispatch) g_dirty_ram_dispatch_pc_bitmap[w / 32] |= 1u << (w % 32);
  g_dirty_ram_exec_pc_counts[w] = count;
  dirty_ram_exec_page_note(phys);
}

void OverlayCapture::SetUp() {
  memory_init(rom_fixture::bios_image(PSX_BIOS_BYTES).c_str());
  std::string tmpl = test_support::temp_path("capture_test_XXXXXX");
  // mkdtemp replaces the X characters inside tmpl, so dir may be taken from it only after this
  // call.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir = tmpl;
  store = dir + "/overlay_captures.json";
  ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1);
  overlay_capture_set_enabled(1);
  overlay_capture_configure_history(0, nullptr, "Test Game");
  clear();
  const uint8_t start[] = {1, 2, 3};
  overlay_capture_on_dma(0x1F0000, 3, start);  // sets the game-started latch
}

void OverlayCapture::TearDown() {
  overlay_autocapture_set_enabled(0);
  // Automatic capture is switched off and the writers waited for before the folder is removed
  // below, so that no late write meets a vanished path.
  overlay_capture_wait_pending();
  overlay_autocapture_set_clock(nullptr);
  clear();
  ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

void OverlayCapture::clear() {
  // A bit per word takes bytes / 4 / 8; the counts take 4 bytes per word, hence the full RAM size
  // two lines down.
  memset(g_dirty_ram_exec_pc_bitmap, 0, PSX_RAM_BYTES_MAX / 4 / 8);
  memset(g_dirty_ram_dispatch_pc_bitmap, 0, PSX_RAM_BYTES_MAX / 4 / 8);
  memset(g_dirty_ram_exec_pc_counts, 0, PSX_RAM_BYTES_MAX);
  dirty_ram_exec_pages_reset();
}

std::string OverlayCapture::capture_text() {
  OverlayCaptureSnapshot* s = overlay_capture_snapshot_take(0, g_psx_ram_size);
  // gtest's ASSERT macros return void, so a method that returns a string has to use EXPECT.
  EXPECT_NE(s, nullptr);
  const std::string path = dir + "/one.json";
  EXPECT_EQ(overlay_capture_write_snapshot_file(s, path.c_str()), 1);
  overlay_capture_snapshot_free(s);
  return slurp(path);
}

}  // namespace capture_test

extern "C" int __wrap_fntrace_is_game_started(void) { return 1; }
extern "C" const PsxCodeProvider* __wrap_code_provider_active(void) { return &capture_test::kProvider; }
