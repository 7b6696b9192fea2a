// GP1 port and display geometry.
#include "game/native_render/guest_render.h"
#include "gpu_fixture.h"
#include "recording_backend.h"
#include "runtime/gpu/gpu.h"

using namespace gpu_test;

using Gp1 = GpuTest;

// Sends GP1 words through the bus and checks their effect on the display geometry, the list of
// display starts, the GPUREAD latch, the unknown-command counters and the reset. State is observed
// through getters, GPUSTAT or GPUREAD, and in one test through the recording backend's call log.
// Several tests depend on the order of their words, because a later expectation relies on what an
// earlier word left behind.
TEST_F(Gp1, DisplayGeometry) {
  struct Case {
    const char* what;
    uint32_t mode, hrange, vrange;
    int32_t width, height, frame, top, skipped, centre;
  } cases[] = {
      // GP1(08) display mode, GP1(06) x1 | x2 << 12, GP1(07) y1 | y2 << 10
      {"NTSC 320", 0x01, 608 | 3168 << 12, 16 | 256 << 10, 320, 240, 240, 0, 0, 0},
      {"PAL 288 lines", 0x09, 608 | 3168 << 12, 20 | 308 << 10, 320, 288, 288, 0, 0, 1},
      {"PAL 480-line 15-bit", 0x0D, 608 | 3168 << 12, 20 | 308 << 10, 320, 512, 512, 0, 0, 2},
      {"empty ranges, 368 mode", 0x40, 0, 0, 368, 240, 240, 0, 0, 0},
      {"empty range, 640", 0x03, 3000 | 100 << 12, 0, 640, 240, 240, 0, 0, 0},
      {"range above the visible lines", 0x00, 608 | 3168 << 12, 10 | 100 << 10, 256, 84, 84, 0, 0, -78},
      {"24-bit keeps its frame", 0x11, 608 | 3168 << 12, 10 | 100 << 10, 320, 84, 240, 0, 6, -78},
      {"24-bit 480-line", 0x15, 608 | 3168 << 12, 40 | 300 << 10, 320, 432, 480, 48, 0, 24},
      {"PAL 480-line 24-bit, empty range", 0x1D, 608 | 3168 << 12, 0, 320, 480, 480, 0, 0, 0},
      {"width clamped to 640", 0x03, 0 | 4095 << 12, 16 | 256 << 10, 640, 240, 240, 0, 0, 0},
      {"vertical range inside out", 0x00, 608 | 3168 << 12, 300 | 280 << 10, 256, 240, 240, 0, 0, 0},
  };
  // Each case writes all three registers, so none inherits a range from the one before. Lines
  // above 16 are cut in the NTSC cases: 10 to 100 asks for 90 lines but shows 100 - 16 = 84, and
  // the 24-bit case reports the other 6 as skipped. In the 24-bit 480-line case, 40 to 300 ends at
  // 256, giving (256 - 40) * 2 = 432 lines with top (40 - 16) * 2 = 48.
  for (const Case& c : cases) {
    gp1(0x08000000 | c.mode);
    gp1(0x06000000 | c.hrange);
    gp1(0x07000000 | c.vrange);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(d.width, c.width) << c.what;
    EXPECT_EQ(d.height, c.height) << c.what;
    EXPECT_EQ(d.frame_height, c.frame) << c.what;
    EXPECT_EQ(d.top, c.top) << c.what;
    EXPECT_EQ(d.skipped_lines, c.skipped) << c.what;
    EXPECT_EQ(d.center_offset, c.centre) << c.what;
  }
}

using Gp1Recorded = RecordingGpuTest;

TEST_F(Gp1Recorded, DisplayStartKeepsTheLastFourBuffers) {
  for (uint32_t x : {0u, 320u, 640u, 960u, 0u, 100u}) gp1(0x05000000 | x | 0x20 << 10);
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  EXPECT_EQ(d.vram_x, 100);
  EXPECT_EQ(d.vram_y, 0x20);
  // Each change of start clears the native view margins of the old start.
  EXPECT_EQ(calls(),
            "native_view_clear_margins(0,0,F0,0) native_view_clear_margins(0,20,F0,0) "
            "native_view_clear_margins(140,20,F0,0) native_view_clear_margins(280,20,F0,0) "
            "native_view_clear_margins(3C0,20,F0,0) native_view_clear_margins(0,20,F0,0)");
  // The second start at x 0 neither adds an entry nor renews the old one. So 0 is still the oldest
  // of 0, 320, 640, 960 when 100 arrives, and it is the one dropped.
  uint32_t list[4] = {};
  ASSERT_EQ(gpu_get_display_buffers(list, 4), 4u);
  EXPECT_EQ(list[0], 320u);
  EXPECT_EQ(list[1], 640u);
  EXPECT_EQ(list[2], 960u);
  EXPECT_EQ(list[3], 100u);
  // The result is the number of buffers held, not the number copied, so a caller must limit its
  // own loop to the array size.
  EXPECT_EQ(gpu_get_display_buffers(list, 2), 4u);  // a short array gets the oldest
}

TEST_F(Gp1, GpuInfoIntoTheReadLatch) {
  feed("gp0 E2012345 E3002010 E4040040 E5001FFF");
  struct Case {
    uint32_t word;
    uint32_t latch;
  } cases[] = {
      {0x10000002, 0x12345},
      {0x10000003, 0x002010},
      {0x10000004, 0x040040},
      {0x10000005, 0x001FFF},
      {0x10000007, 2},
      {0x10000006, 2},  // unchanged
      {0x1F000008, 0},
      {0x10000001, 0},  // unchanged
  };
  // The order of the cases matters: indexes 6 and 1 leave the latch alone, so each expects the
  // value of the case before it. Index 8 loads 0 in between, which makes the second unchanged
  // value differ from the first.
  for (const Case& c : cases) {
    gp1(c.word);
    EXPECT_EQ(gpuread(), c.latch) << std::hex << c.word;
  }
}

TEST_F(Gp1, UnknownCommandsAreCountedAndIgnored) {
  // The test compares against this starting value because the diagnostic count may already hold
  // counts from earlier tests.
  uint64_t diag = guest_render_native_stream_diagnostic_count(GUEST_RENDER_DIAG_GP1_UNKNOWN);
  gp1(0x08000001);
  uint32_t before = gpustat();
  for (uint32_t word : {0x09000000u, 0x0F123456u, 0x20000000u, 0x3F000001u}) gp1(word);
  EXPECT_EQ(gpu_get_gp1_unknown_count(), 4u);
  EXPECT_EQ(gpu_get_gp1_last_unknown(), 0x3F000001u);
  // One known display-mode command plus the four unknown ones: unknown commands count in the total
  // too.
  EXPECT_EQ(gpu_get_gp1_count(), 5u);
  EXPECT_EQ(gpustat(), before);
  EXPECT_EQ(guest_render_native_stream_diagnostic_count(GUEST_RENDER_DIAG_GP1_UNKNOWN), diag + 4);
  gp1(0x48000000);  // command bits are 24-29: this is GP1(08)
  EXPECT_EQ(gpu_get_gp1_unknown_count(), 4u);
}

TEST_F(Gp1, ResetKeepsVramAndCountersButNotTheState) {
  // Gives the reset something to undo: a drawing area top of 0x1000 >> 10 = 4, a non-zero texture
  // page word, the display switched on and a changed display mode.
  feed(R"(gp0 A0000000 00000000 00010001 00007777
          gp0 E1000208 E3001000
          gp1 03000000
          gp1 0800000B)");
  gp1(0x00000000);
  EXPECT_EQ(gpu_vram_peek(0, 0), 0x7777u);
  EXPECT_EQ(gpustat(), 0x14800000u);
  GpuDrawArea a;
  gpu_get_draw_area(&a);
  EXPECT_EQ(a.top, 0);
  // The counter counts words, not commands: four for the upload, including its data word, and one
  // each for E1 and E3.
  EXPECT_EQ(gpu_get_gp0_count(), 6u);
  EXPECT_EQ(gpu_get_opcode_count(0xE1), 1u);
  uint32_t x1, x2, y1, y2, h1, h2;
  gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &h1, &h2);
  EXPECT_EQ(x1, 512u);
  EXPECT_EQ(x2, 3072u);
  EXPECT_EQ(y1, 16u);
  EXPECT_EQ(y2, 256u);
  EXPECT_EQ(h1, 0u);
}
