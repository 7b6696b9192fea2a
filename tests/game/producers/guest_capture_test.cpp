// The guest capture helpers' address checks at the edges of RAM, the
// scratchpad and the accepted segments.
#include <gtest/gtest.h>

#include "game/producers/capture/guest_capture.h"

namespace {

TEST(GuestCapture, AddressesAndHalfwords) {
  EXPECT_EQ(od_render_runtime_guest_address(0), 0u);
  EXPECT_EQ(od_render_runtime_guest_address(0xA0012344u), 0x80012344u);
  EXPECT_EQ(od_render_runtime_guest_address(0x00012344u), 0x80012344u);
  EXPECT_EQ(od_render_runtime_low_s16(0x00018000u), -32768);
  EXPECT_EQ(od_render_runtime_low_s16(0xFFFF7FFFu), 32767);
}

TEST(GuestCapture, AddressChecks) {
  struct Row {
    uint32_t address;
    bool word, stack, vector;
  };
  const Row rows[] = {
      {0x80000000u, true, true, true},
      {0x801FFFFCu, true, false, false},   // the last word of RAM
      {0x80200000u, false, false, false},  // the first address past it
      {0x801FFFD8u, true, true, true},     // the last 40-byte frame in RAM
      {0x801FFFDCu, true, false, true},
      {0x801FFFF8u, true, false, true},    // the last 8-byte vector
      {0x801FFFFAu, false, false, false},
      {0xA01FFFF8u, true, false, true},    // KSEG1
      {0x1F800000u, true, true, false},    // scratchpad: never a vector
      {0x1F8003D8u, true, true, false},
      {0x1F8003DCu, true, false, false},
      {0x1F8003FCu, true, false, false},   // the last scratchpad word
      {0x1F800400u, false, false, false},
      {0xC0000000u, false, false, false},  // KSEG2
      {0x80000002u, false, false, true},
      {0x80000001u, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.address);
    EXPECT_EQ(od_render_runtime_word_address_is_valid(r.address), r.word);
    EXPECT_EQ(od_render_runtime_stack_address_is_valid(r.address), r.stack);
    EXPECT_EQ(od_render_runtime_vector_address_is_valid(r.address), r.vector);
  }
}

}  // namespace
