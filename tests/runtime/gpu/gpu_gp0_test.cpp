// GP0 port: the command table, the polyline look-ahead, the parser states
// and counters, and the drawing environment as GPUSTAT and the getters show it.
#include "game/native_render/guest_render.h"
#include "gpu_fixture.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"

using namespace gpu_test;

TEST(Gp0Table, WordsPerCommand) {
  struct Case {
    uint8_t first, last;
    int32_t words;
  } cases[] = {
      {0x00, 0x01, 1},  {0x02, 0x02, 3},  {0x03, 0x1F, 1},  {0x20, 0x23, 4},  {0x24, 0x27, 7},
      {0x28, 0x2B, 5},  {0x2C, 0x2F, 9},  {0x30, 0x33, 6},  {0x34, 0x37, 9},  {0x38, 0x3B, 8},
      {0x3C, 0x3F, 12}, {0x40, 0x47, 3},  {0x48, 0x4F, -1}, {0x50, 0x57, 4},  {0x58, 0x5F, -1},
      {0x60, 0x63, 3},  {0x64, 0x67, 4},  {0x68, 0x6B, 2},  {0x6C, 0x6F, 3},  {0x70, 0x73, 2},
      {0x74, 0x77, 3},  {0x78, 0x7B, 2},  {0x7C, 0x7F, 3},  {0x80, 0x9F, 4},  {0xA0, 0xBF, 3},
      {0xC0, 0xDF, 3},  {0xE0, 0xFF, 1},
  };
  for (const Case& c : cases)
    for (unsigned op = c.first; op <= c.last; ++op)
      EXPECT_EQ(gpu_gp0_command_word_count(uint8_t(op)), c.words) << std::hex << op;
}

TEST(Gp0Table, PolylineTerminatorLookAhead) {
  struct Case {
    uint8_t op;
    uint64_t so_far;
    uint32_t word;
    bool ends;
  } cases[] = {
      {0x48, 3, 0x55555555, true},  {0x48, 2, 0x55555555, false}, {0x4F, 9, 0x5ABC5DEF, true},
      {0x48, 3, 0x55554555, false},  // not a terminator pattern
      {0x58, 4, 0x55555555, true},  {0x58, 5, 0x55555555, false}, {0x58, 3, 0x55555555, false},
      {0x40, 9, 0x55555555, false},  // not a polyline
  };
  for (const Case& c : cases)
    EXPECT_EQ(gpu_gp0_polyline_terminates(c.op, c.so_far, c.word) != 0, c.ends)
        << std::hex << int(c.op) << " " << std::dec << c.so_far << " " << std::hex << c.word;
}

using Gp0Port = GpuTest;

TEST_F(Gp0Port, CollectsCommandsAndCountsThem) {
  gp0({0x20FFFFFF, 0, 0x00100010});  // 3 of a flat triangle's 4 words
  EXPECT_FALSE(gpu_gp0_parser_is_idle());
  gp0({0x00200000});
  EXPECT_TRUE(gpu_gp0_parser_is_idle());
  feed("gp0 00000000 01000000 E1000000 E5000000 02000000 00000000 00010001 80000000 0 0 00010001");
  uint64_t nop, fill, draw, env, transfer;
  gpu_get_gp0_stats(&nop, &fill, &draw, &env, &transfer);
  EXPECT_EQ(gpu_get_gp0_count(), 15u);
  EXPECT_EQ(nop, 2u);
  EXPECT_EQ(fill, 1u);
  EXPECT_EQ(draw, 1u);
  EXPECT_EQ(env, 2u);
  EXPECT_EQ(transfer, 1u);
  EXPECT_EQ(gpu_get_opcode_count(0x20), 1u);
  EXPECT_EQ(gpu_get_opcode_count(0x120), 1u);  // taken modulo 256
}

TEST_F(Gp0Port, PolylineEndsOnlyAtItsTerminator) {
  // Flat polyline: the terminator pattern as the second vertex is a vertex.
  gp0({0x48000000, 0x00000000, 0x55555555});
  EXPECT_FALSE(gpu_gp0_parser_is_idle());
  gp0({0x00100010, 0x12345678, 0x55555555});
  EXPECT_TRUE(gpu_gp0_parser_is_idle());
  EXPECT_EQ(gpu_get_opcode_count(0x48), 1u);

  // Shaded: a terminator in a vertex position is a vertex; in a colour
  // position after the second vertex it ends the polyline.
  gp0({0x58000000, 0x00000000, 0x55555555, 0x00100010});
  EXPECT_FALSE(gpu_gp0_parser_is_idle());
  gp0({0x50005000});
  EXPECT_TRUE(gpu_gp0_parser_is_idle());
}

TEST_F(Gp0Port, GpustatAfterEnvironmentCommands) {
  EXPECT_EQ(gpustat(), 0x14800000u);  // reset: display off (23), ready for commands (26) and DMA (28)
  struct Case {
    uint32_t word;
    uint32_t status_bits;  // GPUSTAT bits 0-15 afterwards
  } cases[] = {
      {0xE1000000, 0x0000},
      {0xE100000F, 0x000F},        // texture page x
      {0xE1000010, 0x0010},        // texture page y
      {0xE1000060, 0x0060},        // semi-transparency
      {0xE1000180, 0x0180},        // colour depth
      {0xE1000200, 0x0200},        // dither
      {0xE1000400, 0x0400},        // draw to display
      {0xE1000800, 0x8000},        // texture disable goes to bit 15
      {0xE1003000, 0x0000},        // the sprite flip bits 12-13 do not show
      {0xE6000001, 0x0800},        // set mask
      {0xE6000002, 0x1000},        // check mask
  };
  for (const Case& c : cases) {
    gp0({0xE1000000, 0xE6000000, c.word});
    EXPECT_EQ(gpustat() & 0xFFFF, c.status_bits) << std::hex << c.word;
  }
}

TEST_F(Gp0Port, GpustatDisplayAndTransferBits) {
  gp1(0x0800007F);  // every display-mode bit
  gp1(0x03000000);  // display on
  gp1(0x04000002);  // DMA CPU to GPU
  gp0({0x1F000000});
  gp0({0xC0000000, 0, 0x00010002});  // a VRAM read waits
  uint32_t s = gpustat();
  EXPECT_EQ((s >> 16) & 0x7F, 0x7Fu);
  EXPECT_EQ((s >> 23) & 1, 0u);
  EXPECT_EQ((s >> 24) & 1, 1u);  // GPU interrupt requested
  EXPECT_EQ((s >> 25) & 1, 1u);
  EXPECT_EQ((s >> 27) & 1, 1u);
  EXPECT_EQ((s >> 29) & 3, 2u);
  EXPECT_EQ(i_stat & 2, 2u);  // line 1 raised
  gp1(0x02000000);
  EXPECT_EQ((gpustat() >> 24) & 1, 0u);
}

TEST_F(Gp0Port, DrawingEnvironmentFields) {
  feed(R"(gp0 E2012345      # texture window
          gp0 E3096000      # drawing area top-left: top 600 kept, no clamp to 511
          gp0 E4080140
          gp0 E50007FF      # offset x -1, y 0
          gp0 E1000200
          gp0 E6000003)");
  GpuDrawState d;
  gpu_get_draw_state(&d);
  EXPECT_EQ(d.draw_top, 600);
  EXPECT_EQ(d.draw_left, 0);
  EXPECT_EQ(d.draw_right, 0x140);
  EXPECT_EQ(d.draw_bottom, 0x200);
  EXPECT_EQ(d.offset_x, -1);
  EXPECT_EQ(d.offset_y, 0);
  EXPECT_EQ(d.window_mask_x, 0x05);
  EXPECT_EQ(d.window_mask_y, 0x1A);
  EXPECT_EQ(d.window_offset_x, 0x08);
  EXPECT_EQ(d.window_offset_y, 0x02);
  EXPECT_EQ(d.dither, 1);  // reported as 1, not the raw bit value
  EXPECT_EQ(d.set_mask, 1);
  EXPECT_EQ(d.check_mask, 1);
  gp0({0xE5200000});
  GpuDrawArea a;
  gpu_get_draw_area(&a);
  EXPECT_EQ(a.offset_x, 0);
  EXPECT_EQ(a.offset_y, -1024);
  EXPECT_EQ(g_doff_cnt_this, 2);
  EXPECT_EQ(g_doff_min_this, -1024);
  EXPECT_EQ(g_doff_max_this, 0);
  gpu_get_draw_state(nullptr);  // no effect, no crash
}

TEST_F(Gp0Port, ResetCommandBufferAbandonsACommand) {
  gp0({0x28000000, 0, 0});  // a flat quad, two of five words
  gp1(0x01000000);
  EXPECT_TRUE(gpu_gp0_parser_is_idle());
  gp0({0xE100000F});  // the next word starts a new command
  EXPECT_EQ(gpustat() & 0xF, 0xFu);
}

TEST_F(Gp0Port, AWordDropsADeferredRenderTransaction) {
  g_guest_render_transaction_deferred_active = 1;
  gp0({0x00000000});
  EXPECT_EQ(g_guest_render_transaction_deferred_active, 0u);
}

TEST(Gp0NativeStream, WordsGoToNativeSubmissionAndARefusalStopsTheRun) {
  EXPECT_EXIT(
      {
        gpu_init();
        g_guest_render_native_stream_on = 1;
        psx_write_word(0x1F801810, 0xE1000000);  // performed
        for (uint32_t w : {0x20000000u, 0u, 0x10u, 0x00100000u}) psx_write_word(0x1F801810, w);
      },
      testing::ExitedWithCode(1),
      "Native stream submission failed for GP0 command 0x1F801810 \\(status 2, pending=0x20/4/4");
}
