// Shared set-up of the GPU tests (see gpu_fixture.h).
#include "gpu_fixture.h"

#include <stdio.h>

#include <fstream>
#include <sstream>

#include "recording_backend.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/render/gr_backend.h"

extern "C" {
// Drives the GPU through its two memory-mapped ports and gives every fixture test the same
// starting state. Text fixtures and word lists end in 32-bit bus stores, and read_back sends a
// read command and then drains the reply from the same port. Set-up picks the backend table first
// and initialises the GPU after it; tear-down removes the hooks and puts the software table back,
// so that a recording table or a lambda does not stay installed for the next test.
uint64_t s_frame_count = 0;
}

namespace gpu_test {

void gp0(std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) psx_write_word(0x1F801810, w);
}
void gp1(uint32_t word) { psx_write_word(0x1F801814, word); }
uint32_t gpustat() { return psx_read_word(0x1F801814); }
uint32_t gpuread() { return psx_read_word(0x1F801810); }

// ASSERT_TRUE returns from this function only: a bad port name drops the rest of the text, but the
// calling test runs on. Words that are not hex make std::stoul throw.
void feed(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string port, w;
    if (!(words >> port)) continue;
    ASSERT_TRUE(port == "gp0" || port == "gp1") << "bad fixture line: " << line;
    while (words >> w) {
      uint32_t v = uint32_t(std::stoul(w, nullptr, 16));
      if (port == "gp0") psx_write_word(0x1F801810, v);
      else psx_write_word(0x1F801814, v);
    }
  }
}

std::string fixture(const char* name) {
  std::ifstream f(std::string(CORVANE_SOURCE_DIR) + "/tests/runtime/gpu/fixtures/" + name);
  EXPECT_TRUE(f.good()) << name;
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<uint16_t> read_back(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  gp0({0xC0000000, y << 16 | x, h << 16 | w});
  std::vector<uint16_t> px;
  // A zero size counts as the full 1024 or 512. Each read carries two pixels, low half first, so 3
  // x 1 takes two reads and drops the last upper half.
  uint64_t n = uint64_t(w ? w : 1024) * (h ? h : 512);
  while (px.size() < n) {
    uint32_t v = gpuread();
    px.push_back(uint16_t(v));
    if (px.size() < n) px.push_back(uint16_t(v >> 16));
  }
  return px;
}

uint64_t pixel_digest(const std::vector<uint16_t>& pixels) {
  uint64_t d = 0x14650FB0739D0383ull;
  for (uint16_t p : pixels) {
    d = (d ^ (p & 0xFF)) * 0x100000001B3ull;
    d = (d ^ (p >> 8)) * 0x100000001B3ull;
  }
  return d;
}

}  // namespace gpu_test

void GpuTest::SetUp() {
  gpu_test::use_software();
  gpu_init();
  i_stat = 0;
  i_mask = 0;
  s_frame_count = 0;
}

void GpuTest::TearDown() {
  gpu_set_vram_event_hook(nullptr);
  gpu_set_vram_upload_commit_hook(nullptr);
  gpu_set_vram_readback_complete_hook(nullptr);
  gpu_set_native_work_draw_hook(nullptr);
  gpu_set_native_work_environment_hook(nullptr);
  gpu_set_semantic_current_hook(nullptr);
  gpu_set_source_boundary_hook(nullptr);
  gpu_set_host_quantum_boundary_hook(nullptr);
  gpu_set_vblank_callback(nullptr);
  gpu_vblank_clear_deferred_present();
  gpu_test::use_software();
}

void RecordingGpuTest::SetUp() {
  GpuTest::SetUp();
  // Must follow the base set-up, which selects the software table. The second gpu_init runs on the
  // recording table, and clearing last keeps its calls out of the test's log.
  gpu_test::use(gpu_test::recording_table());
  gpu_init();
  gpu_test::clear();
}
