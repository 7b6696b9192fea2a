// The overlay capture tests' machine: memory over the pattern ROM, the
// capture store in a temporary folder of the test's own, the game counted as
// started and the code provider replaced by a double that counts its
// requests (the programs wrap fntrace_is_game_started and
// code_provider_active), and a clock of the test's own for automatic
// capture.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

// The host frame counter automatic capture reads (the program defines it).
extern "C" uint64_t s_frame_count;

namespace capture_test {

extern int g_requests;  // the provider double's requests
extern uint64_t g_ms;   // the clock fake_ms reads
uint64_t fake_ms();

std::string slurp(const std::string& path);
// Files in dir whose names end in suffix.
int count_files(const std::string& dir, const char* suffix);
int count_lines(const std::string& text);
// Marks the word at phys as executed count times (and as a dispatch entry).
void executed(uint32_t phys, uint32_t count = 1, bool dispatch = false);

class OverlayCapture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  static void clear();
  std::string capture_text();
  std::string dir, store;
};

}  // namespace capture_test
