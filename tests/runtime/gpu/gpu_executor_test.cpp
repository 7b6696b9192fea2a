// The executor frame and the port's polylines, seen through the recording
// backend and the hooks: call order, VRAM events, per-frame statistics and
// the fatal stops of the native-work hooks.
#include "game/native_render/guest_render.h"
#include "gpu_fixture.h"
#include "recording_backend.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/render/gr_backend.h"

using namespace gpu_test;

namespace {
std::vector<GpuVramEvent> s_events;
void record_event(const GpuVramEvent* e) { s_events.push_back(*e); }
}  // namespace

class Executor : public RecordingGpuTest {
 protected:
  void SetUp() override {
    RecordingGpuTest::SetUp();
    s_events.clear();
  }
};

TEST_F(Executor, RendererCallOrder) {
  feed(fixture("call_order.txt"));
  gpuread();
  EXPECT_EQ(calls(),
            "set_dither(1) set_texture_window(12345) set_draw_area(10,20,0,0) wide_disable_target() "
            "set_draw_area(10,20,13F,EF) wide_disable_target() set_draw_offset(-5,8) set_mask_bits(1,0) "
            "set_semi_transparency(1,0) draw_line(5,18,F,1C,7FFF) draw_line(F,1C,-5,8,7FFF) "
            "set_semi_transparency(0,0) draw_shaded_line(-5,8,1F,-4,9,3E0) "
            "vram_transfer_in(0,0,1,2) vram_prepare_read(0,0,1,1)");
}

TEST_F(Executor, PolylineSegmentsTooLongAreSkipped) {
  // (-1024,0) to (1000,0) is too wide and (1,0) to (1,512) too tall; each
  // skipped vertex still becomes the start of the next segment.
  gp0({0x48FFFFFF, 0x00000400, 0x000003E8, 0x00000001, 0x02000001, 0x00000002, 0x55555555});
  EXPECT_EQ(calls(), "set_semi_transparency(0,0) draw_line(3E8,0,1,0,7FFF)");
}

TEST_F(Executor, DrawCommandsReportTheDrawingAreaToTheEventHook) {
  gpu_set_vram_event_hook(record_event);
  feed("gp0 E3000000 E4004C3F 20FFFFFF 0 0 0 E3005000 28000000 0 0 0 0");  // area valid, then inverted
  ASSERT_EQ(s_events.size(), 1u);
  EXPECT_EQ(s_events[0].kind, uint32_t(GPU_VRAM_EVENT_DRAW));
  EXPECT_EQ(s_events[0].w, 64);
  EXPECT_EQ(s_events[0].h, 20);
  EXPECT_EQ(s_events[0].count, 64u * 20u);
  EXPECT_EQ(s_events[0].command, 0x20);
}

TEST_F(Executor, OriginalDrawsAreReportedToTheNativeStream) {
  uint64_t before = guest_render_native_stream_diagnostic_count(GUEST_RENDER_DIAG_ORIGINAL_DRAW);
  feed("gp0 20000000 0 0 0 60000000 0 00010001 E1000000 02000000 0 00010001");
  EXPECT_EQ(guest_render_native_stream_diagnostic_count(GUEST_RENDER_DIAG_ORIGINAL_DRAW), before + 2);
  gr_draw_suppression_begin();
  gp0({0x20000000, 0, 0, 0});
  gr_draw_suppression_end();
  EXPECT_EQ(guest_render_native_stream_diagnostic_count(GUEST_RENDER_DIAG_ORIGINAL_DRAW), before + 2);
}

TEST_F(Executor, InterruptRequestCommand) {
  gp0({0x1F000000});
  EXPECT_EQ(i_stat, 2u);
  EXPECT_EQ((gpustat() >> 24) & 1, 1u);
}

TEST_F(Executor, OffscreenPolygonsInTwoConsecutiveFrames) {
  struct Case {
    const char* what;
    int per_frame;
    uint32_t vertex;      // raw x of the first vertex
    int64_t geometry_frame;
  } cases[] = {
      {"four per frame, off the left", 4, 0x000007C0, 2},  // x = -64
      {"four per frame, off the right", 4, 0x00000200, 2},  // x = 512 > 256 + 24
      {"three per frame never count", 3, 0x000007C0, -1000},
      {"on screen", 4, 0x00000010, -1000},
  };
  for (const Case& c : cases) {
    gpu_init();
    for (uint64_t frame = 1; frame <= 2; ++frame) {
      s_frame_count = frame;
      for (int i = 0; i < c.per_frame; ++i) gp0({0x20000000, c.vertex, 0x00000010, 0x00100000});
    }
    EXPECT_EQ(gpu_offscreen_geometry_frame(), c.geometry_frame) << c.what;
  }
}

TEST_F(Executor, LastGouraudFrame) {
  EXPECT_EQ(gpu_last_gouraud_frame(), -1000);
  s_frame_count = 7;
  gp0({0x30000000, 0, 0, 0, 0, 0});
  EXPECT_EQ(gpu_last_gouraud_frame(), 7);
}

TEST(ExecutorHalt, RefusedDrawingTargetStopsTheRun) {
  EXPECT_EXIT(
      {
        gpu_init();
        gpu_set_native_work_environment_hook([](int64_t, const GpuGp0Source*) { return 0; });
        psx_write_word(0x1F801810, 0xE3000000);
      },
      testing::ExitedWithCode(1), "Native draw target was not accepted");
}

TEST(ExecutorHalt, NativeWorkDrawThatDoesNotDecodeStopsTheRun) {
  EXPECT_EXIT(
      {
        gpu_init();
        gpu_set_native_work_draw_hook([](const GpuSemanticDraw*) { return 1; });
        // A textured triangle on the reserved texture depth 3.
        for (uint32_t w : {0x24000000u, 0u, 0u, 0x00000010u, 0x01800000u, 0x00100000u, 0u})
          psx_write_word(0x1F801810, w);
      },
      testing::ExitedWithCode(1), "GPU native_work packet_adapter draw decode failed");
}

TEST(ExecutorHalt, EnvironmentHookGetsTheMaskedSourceAddress) {
  static int64_t seen = 0;
  gpu_init();
  gpu_set_native_work_environment_hook([](int64_t a, const GpuGp0Source*) {
    seen = a;
    return 1;
  });
  GpuGp0Source dma = {GPU_GP0_SOURCE_DMA_LIST, 0x80123457, 0x80123457 / 4, 0};
  gpu_set_gp0_source(&dma);
  gpu_write_gp0(0xE3000000);
  EXPECT_EQ(seen, 0x123454);
  psx_write_word(0x1F801810, 0xE3000000);  // a CPU store has no packet address
  EXPECT_EQ(seen, -1);
  gpu_set_native_work_environment_hook(nullptr);
}
