// Shared set-up of the GPU tests: a freshly initialised GPU on the software
// table with no hooks, and small text fixtures of GP0/GP1 words.
//
// A fixture text holds one command per line: "gp0 <hex words...>" or
// "gp1 <hex word>"; "#" starts a comment. Words go through the memory bus
// (32-bit stores to 0x1F801810 and 0x1F801814), as guest stores would.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace gpu_test {

void feed(const std::string& text);
// The text of tests/runtime/gpu/fixtures/<name>.
std::string fixture(const char* name);
void gp0(std::initializer_list<uint32_t> words);
void gp1(uint32_t word);
uint32_t gpustat();
uint32_t gpuread();
// Reads w x h pixels back through GP0 0xC0 and GPUREAD.
std::vector<uint16_t> read_back(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// The GPUREAD content digest of a pixel sequence (FNV-1a, low byte first).
uint64_t pixel_digest(const std::vector<uint16_t>& pixels);

}  // namespace gpu_test

// The host frame counter the GPU keys its per-frame statistics on.
extern "C" uint64_t s_frame_count;

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The same on the recording backend (recording_backend.h), log cleared.
class RecordingGpuTest : public GpuTest {
 protected:
  void SetUp() override;
};
