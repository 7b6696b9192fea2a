// VBlank tick: order of its effects, display-frame events, deferred present,
// split-screen counters and the poll shortcut of GPUSTAT.
#include <stdlib.h>

#include "gpu_fixture.h"
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_vblank.h"

using namespace gpu_test;

namespace {
// Runs the VBlank tick and the deferred present and checks what they trigger. The hooks append
// their names to one string, so a single comparison proves order, number and absence of calls.
// Other tests read the interrupt flag, GPUSTAT or the per-frame counters between ticks. The
// fixture clears the records before each test, and hooks must be installed before the tick they
// are to observe.
std::string s_order;
std::vector<GpuVramEvent> s_events;

// Samples the VBlank bit of i_stat during the call, which shows whether the interrupt was raised
// before the host frame ran.
void host_frame() { s_order += i_stat & 1 ? "frame(irq0) " : "frame(no irq) "; }
void source_boundary() { s_order += "source "; }
void host_quantum() { s_order += "quantum "; }
void event(const GpuVramEvent* e) {
  s_events.push_back(*e);
  s_order += "event ";
}
}  // namespace

class VBlank : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    s_order.clear();
    s_events.clear();
  }
};

TEST_F(VBlank, RaisesTheInterruptThenRunsTheHostFrame) {
  gpu_set_vblank_callback(host_frame);
  gpu_set_source_boundary_hook(source_boundary);
  gpu_set_host_quantum_boundary_hook(host_quantum);
  gpu_set_vram_event_hook(event);
  gp1(0x03000000);  // display on
  gpu_vblank_tick();
  EXPECT_EQ(s_order, "event source frame(irq0) quantum ");
  ASSERT_EQ(s_events.size(), 1u);
  EXPECT_EQ(s_events[0].kind, uint32_t(GPU_VRAM_EVENT_DISPLAY_FRAME));
  EXPECT_EQ(s_events[0].w, 256);
  EXPECT_EQ(s_events[0].h, 240);
  EXPECT_EQ(s_events[0].count, 256u * 240u);
  EXPECT_EQ(s_events[0].pixels, nullptr);
}

// The display is never switched on here, unlike in the test above, so the event hook must stay
// silent while the interrupt still arrives.
TEST_F(VBlank, DisabledDisplaySendsNoFrameButStillInterrupts) {
  gpu_set_vblank_callback(host_frame);
  gpu_set_vram_event_hook(event);
  gpu_vblank_tick();
  EXPECT_EQ(s_order, "frame(irq0) ");
  EXPECT_TRUE(s_events.empty());
}

TEST_F(VBlank, WithoutACallbackTheInterruptIsRaisedAndNothingIsDeferred) {
  gpu_vblank_tick();
  EXPECT_EQ(i_stat & 1, 1u);
  EXPECT_FALSE(gpu_vblank_present_pending());
}

TEST_F(VBlank, LineParityAndInterlaceField) {
  gp1(0x08000020);  // interlaced
  uint32_t parity[4], field[4];
  for (int i = 0; i < 4; ++i) {
    gpu_vblank_tick();
    uint32_t s = gpustat();
    parity[i] = s >> 31;
    // Bit 13 trails bit 31 by one tick: parity 1, 0 gives field 0, 1, 0.
    field[i] = (s >> 13) & 1;
  }
  EXPECT_EQ(parity[0], 1u);
  EXPECT_EQ(parity[1], 0u);
  EXPECT_EQ(field[0], 0u);  // the parity before the toggle
  EXPECT_EQ(field[1], 1u);
  EXPECT_EQ(field[2], 0u);
}

TEST_F(VBlank, ArmedTwiceFlushesOneHostFrame) {
  gpu_set_vblank_callback(host_frame);
  gpu_set_host_quantum_boundary_hook(host_quantum);
  EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
  // The return value tells whether a present was already pending: 0 for the first call, 1 for the
  // second, which adds no further frame.
  EXPECT_EQ(gpu_vblank_arm_deferred_present(), 1);
  EXPECT_TRUE(gpu_vblank_present_pending());
  gpu_vblank_flush_present();
  // A flush runs the host frame without raising the interrupt, and a second flush finds nothing
  // left to do.
  EXPECT_EQ(s_order, "frame(no irq) quantum ");
  EXPECT_FALSE(gpu_vblank_present_pending());
  gpu_vblank_flush_present();
  EXPECT_EQ(s_order, "frame(no irq) quantum ");
}

TEST_F(VBlank, FailClosedStopsTheSourceBoundaryUntilAHookIsInstalled) {
  gpu_set_source_boundary_hook(source_boundary);
  gpu_vblank_fail_closed_present();
  gpu_vblank_tick();
  EXPECT_EQ(s_order, "");
  // Installing the same function again is enough to lift the block; it need not be a different
  // hook.
  gpu_set_source_boundary_hook(source_boundary);
  gpu_vblank_tick();
  EXPECT_EQ(s_order, "source ");
}

TEST_F(VBlank, SplitScreenSeenUntilEightTicksWithoutIt) {
  gp1(0x03000000);
  // The horizontal range spans 3168 - 608 = 2560 video clocks, which at 8 clocks per pixel is 320
  // pixels.
  gp1(0x06000000 | 608 | 3168 << 12);
  gp1(0x08000001);  // 320 x 240
  int split = -1, left = 0, right = 0;
  gpu_vertical_split_debug(&split, &left, &right);
  EXPECT_EQ(left, 255);
  EXPECT_EQ(right, 255);
  // The drawing areas cover x 0 to 159 and x 160 to 319, the two halves of the 320-pixel display.
  feed("gp0 E3000000 E403C09F E30000A0 E403C13F");  // left half, then right half
  gpu_vblank_tick();
  EXPECT_TRUE(gpu_last_frame_vertical_split_screen());
  for (int i = 1; i <= 8; ++i) {
    gpu_vblank_tick();
    EXPECT_TRUE(gpu_last_frame_vertical_split_screen()) << i;
  }
  // This is the ninth tick since the halves were drawn. Eight are tolerated, so the split is
  // dropped now and the left counter reads 9.
  gpu_vblank_tick();
  EXPECT_FALSE(gpu_last_frame_vertical_split_screen());
  gpu_vertical_split_debug(&split, &left, &right);
  EXPECT_EQ(split, 0);
  EXPECT_EQ(left, 9);
}

TEST_F(VBlank, DrawingOffsetStatisticsRollOver) {
  feed("gp0 E5000800 E5001000");  // offset y 1, then 2
  // The tick moves the running figures to the last-frame ones and zeroes the count.
  gpu_vblank_tick();
  EXPECT_EQ(g_doff_cnt_last, 2);
  EXPECT_EQ(g_doff_min_last, 1);
  EXPECT_EQ(g_doff_max_last, 2);
  EXPECT_EQ(g_doff_cnt_this, 0);
  gpu_vblank_tick();  // a frame without E5 keeps the last figures
  EXPECT_EQ(g_doff_cnt_last, 2);
}

TEST_F(VBlank, PollShortcutOnEveryThousandthReadOfAFrame) {
  // Set before gpu_init, so that the GPU starts with the variable in place.
  setenv("PSX_POLLHACK_VBLANK", "1", 1);
  gpu_init();
  for (int i = 0; i < 999; ++i) gpustat();
  EXPECT_EQ(i_stat & 1, 0u);
  EXPECT_EQ(gpustat() >> 31, 1u);  // the 1000th read flips the parity
  EXPECT_EQ(i_stat & 1, 1u);
  EXPECT_EQ(g_pollhack_vblank_count, 1u);
  char json[1024];
  event_ring_dump_json(json, sizeof json, 0);
  EXPECT_NE(std::string(json).find("\"kind\":\"DEQ\""), std::string::npos) << json;
  EXPECT_NE(std::string(json).find("\"detail\":16,\"aux\":\"0xFFFFFFFF\""), std::string::npos) << json;

  i_stat = 0;
  // Without a restart, 500 + 999 reads would pass the thousandth and raise the interrupt.
  for (int i = 0; i < 500; ++i) gpustat();
  gpu_vblank_tick();  // a VBlank starts the count again
  // The tick itself raised the bit, so it is cleared before the reads are judged.
  i_stat = 0;
  for (int i = 0; i < 999; ++i) gpustat();
  EXPECT_EQ(i_stat & 1, 0u);
  // The environment belongs to the whole process and would carry over into later tests.
  unsetenv("PSX_POLLHACK_VBLANK");
}

TEST_F(VBlank, PollShortcutOffByDefault) {
  unsetenv("PSX_POLLHACK_VBLANK");
  // Three thousand reads would make three shortcuts, an odd number, so the parity would end at 1
  // if they were active.
  for (int i = 0; i < 3000; ++i) gpustat();
  EXPECT_EQ(i_stat & 1, 0u);
  EXPECT_EQ(gpustat() >> 31, 0u);
}

TEST_F(VBlank, RestoreReportsTheWholeVram) {
  gpu_set_vram_event_hook(event);
  uint64_t serial = gpu_render_vram_mutation_serial();
  gpu_note_vram_restore();
  ASSERT_EQ(s_events.size(), 1u);
  EXPECT_EQ(s_events[0].kind, uint32_t(GPU_VRAM_EVENT_WHOLE));
  EXPECT_EQ(s_events[0].count, 524288u);
  // The event points at the live VRAM, not at a copy, and its count is 1024 x 512.
  EXPECT_EQ(s_events[0].pixels, gpu_get_vram_ptr());
  EXPECT_EQ(s_events[0].mutation_serial, serial + 1);
}
