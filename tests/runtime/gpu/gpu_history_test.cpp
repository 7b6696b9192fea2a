// The GP0 transfer histories and counters: bounded histories of uploads and
// reads with their first words, and the per-opcode counts.
#include "gpu_fixture.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_history.h"

using namespace gpu_test;

// Runs more transfers than the histories hold and checks which ones remain. Uploads behave as a
// sliding window that drops the oldest, while reads stop recording once full. Each transfer uses
// its loop index as x, so an entry's x tells which transfer it came from.
class History : public GpuTest {};

TEST_F(History, UploadsKeepTheLatest128) {
  for (uint32_t i = 0; i < 130; ++i) gp0({0xA0000000, i, 0x00010002, 0x11110000 | i});  // 2 x 1, one word
  EXPECT_EQ(gpu_get_a0_count(), 128);
  uint16_t x = 0, y = 9, w = 0, h = 0;
  uint32_t first = 0, second = 7;
  int32_t words = 0;
  ASSERT_EQ(gpu_get_a0_history(0, &x, &y, &w, &h, &first, &second, &words), 1);
  EXPECT_EQ(x, 2);  // the third upload
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(first, 0x11110002u);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(words, 1);
  // One below and one past the valid indexes 0 to 127; x is preset to 77 to show that a refused
  // query writes nothing.
  for (int bad : {-1, 128}) {
    x = 77;
    EXPECT_EQ(gpu_get_a0_history(bad, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(x, 77);
  }
  // A write in progress reports the words it has received so far.
  gp0({0xA0000000, 0, 0x00020004, 1, 2, 3});
  // 4 x 2 pixels need four data words and only three were sent, so the upload is still open. It
  // already holds the newest slot, 127.
  ASSERT_EQ(gpu_get_a0_history(127, nullptr, nullptr, nullptr, nullptr, &first, &second, &words), 1);
  EXPECT_EQ(words, 3);
  EXPECT_EQ(second, 2u);
  int32_t frame = -1;
  ASSERT_EQ(gpu_get_a0_src(127, nullptr, nullptr, nullptr, &frame), 1);
  EXPECT_EQ(frame, 0);
}

TEST_F(History, ReadsKeepTheFirst32) {
  for (uint32_t i = 0; i < 33; ++i) {
    gp0({0xC0000000, i, 0x00010002});
    // Drains the single word of the 2 x 1 read, so that the transfer is finished before the next
    // command.
    gpuread();
  }
  EXPECT_EQ(gpu_get_c0_count(), 32);
  uint16_t x = 0;
  int32_t words = 0;
  ASSERT_EQ(gpu_get_c0_history(31, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &words),
            1);
  // The 33rd read, at x 32, found the history full; the last slot still holds the 32nd.
  EXPECT_EQ(x, 31);
  EXPECT_EQ(words, 1);
  EXPECT_EQ(gpu_get_c0_history(32, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr),
            0);
  gpu_init();
  EXPECT_EQ(gpu_get_c0_count(), 0);
  EXPECT_EQ(gpu_get_a0_count(), 0);
}

TEST_F(History, CountersAndTheEmptyWordRing) {
  gp0({0x48000000, 0, 0x00010001, 0x55555555});
  EXPECT_EQ(gpu_get_opcode_count(0x148), 1u);  // taken modulo 256
  EXPECT_EQ(gpu_gp0_ring_total(), 0u);
  EXPECT_EQ(gpu_gp0_ring_capacity(), 0x100000u);
  uint32_t a = 5, b = 5;
  gpu_gp0_ring_frame_span(&a, &b);
  EXPECT_EQ(a + b, 0u);
}
