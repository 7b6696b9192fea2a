// The native savestate chunk's test set-up: the authority and every native
// section back at their start, a few texels in the VRAM journal and one
// published surface, and the chunk and the sections as written now.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace checkpoint_test {

// Every section's bytes as its own writer gives them, in chunk order.
struct Sections {
  std::vector<uint8_t> bytes[5];
  bool operator==(const Sections& o) const;
};
Sections write_sections();

// The chunk as the authority writes it (empty when size or write fails).
std::vector<uint8_t> write_chunk();

void put64(uint8_t* at, uint64_t v);
uint64_t get64(const uint8_t* at);

class NativeCheckpoint : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace checkpoint_test
