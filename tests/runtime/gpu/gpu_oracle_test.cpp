// Render oracle: reports do nothing until a capture runs; a capture holds 63
// events and a truncation; events are read once the capture ended.
#include "gpu_fixture.h"
#include "runtime/gpu/gpu_oracle.h"

using namespace gpu_test;

// Feeds command reports to a render oracle and checks the events it keeps. Most tests use a local
// oracle and must initialise it, enable capturing, begin, report and end in that order; the last
// one lets the GPU report its own commands. Calls answer 0 on success and otherwise a code that
// names the refusal, such as 1 for a report when no capture runs.
TEST(Oracle, ReportsWithoutACaptureRecordNothing) {
  GpuRenderOracle o;
  gpu_render_oracle_device_init(&o);
  GpuOracleState st{};
  GpuOracleDisplay d{};
  EXPECT_EQ(gpu_render_oracle_gp0_begin(&o, GPU_ORACLE_DRAW, 1), 1);
  EXPECT_EQ(gpu_render_oracle_gp0_source_word(&o, 0, nullptr), 1);
  EXPECT_EQ(gpu_render_oracle_upload_word(&o), 1);
  EXPECT_EQ(gpu_render_oracle_gp0_complete(&o, 1, &st, nullptr), 1);
  EXPECT_EQ(gpu_render_oracle_polyline_end(&o), 1);
  EXPECT_EQ(gpu_render_oracle_gp1_complete(&o, &d), 1);
  GpuOracleSnapshot s;
  ASSERT_EQ(gpu_render_oracle_device_capture_snapshot(&o, &s), 0);
  EXPECT_EQ(s.events, 0u);
  EXPECT_EQ(s.state, 0u);
}

TEST(Oracle, SixtyFourthEventIsATruncation) {
  GpuRenderOracle o;
  gpu_render_oracle_device_init(&o);
  ASSERT_EQ(gpu_render_oracle_capture_set_enabled(&o, 1), 0);
  ASSERT_EQ(gpu_render_oracle_device_capture_begin(&o), 0);
  GpuOracleState st{};
  // 80 reports against room for 63: 31 full pairs take events 0 to 61, the 32nd begin takes 62,
  // and its completion becomes the truncation at 63. Later reports still return 0 but add nothing.
  for (int i = 0; i < 40; ++i) {  // begin + completion: two events each
    ASSERT_EQ(gpu_render_oracle_gp0_begin(&o, GPU_ORACLE_FILL, 2), 0);
    ASSERT_EQ(gpu_render_oracle_gp0_complete(&o, GPU_ORACLE_FILL, &st, nullptr), 0);
  }
  GpuOracleEvent e;
  EXPECT_EQ(gpu_render_oracle_device_event_get(&o, 0, &e), 0);  // overflowed: readable
  GpuOracleSnapshot s;
  gpu_render_oracle_device_capture_snapshot(&o, &s);
  EXPECT_EQ(s.events, 64u);
  EXPECT_EQ(s.overflow, 1);
  EXPECT_EQ(s.fault_code, 2);
  EXPECT_GT(s.completions, 0u);
  ASSERT_EQ(gpu_render_oracle_device_event_get(&o, 63, &e), 0);
  EXPECT_EQ(e.type, uint32_t(GPU_ORACLE_EV_TRUNCATION));
  EXPECT_EQ(e.arg, 2u);
  ASSERT_EQ(gpu_render_oracle_device_event_get(&o, 62, &e), 0);
  // Sequence numbers start at 1, so index 62 carries 63.
  EXPECT_EQ(e.sequence, 63u);
  EXPECT_EQ(gpu_render_oracle_device_event_get(&o, 64, &e), 4);
  EXPECT_EQ(gpu_render_oracle_device_capture_end(&o), 0);  // a full buffer is no fault
}

TEST(Oracle, EventsAreReadAfterTheCapture) {
  GpuRenderOracle o;
  gpu_render_oracle_device_init(&o);
  gpu_render_oracle_capture_set_enabled(&o, 1);
  gpu_render_oracle_device_capture_begin(&o);
  gpu_render_oracle_gp0_begin(&o, GPU_ORACLE_UPLOAD, 1);
  gpu_render_oracle_upload_word(&o);
  gpu_render_oracle_upload_word(&o);
  GpuOracleEvent e;
  // Code 5 means the capture is still running and has not overflowed; code 4, further down, means
  // there is no event at that index.
  EXPECT_EQ(gpu_render_oracle_device_event_get(&o, 0, &e), 5);
  // Starts at x 1020 and is 8 wide, so it reaches 1028, past the 1024 columns of VRAM; this is why
  // the completion reports a wrap.
  GpuOracleTransfer t = {GPU_ORACLE_UPLOAD, 1020, 0, 8, 1, nullptr, 8};
  EXPECT_EQ(gpu_render_oracle_gp0_complete(&o, GPU_ORACLE_DRAW, nullptr, &t), 3);  // kinds disagree
  // The refused completion left the command open and added no event, so the matching kind still
  // closes it and lands at index 1.
  EXPECT_EQ(gpu_render_oracle_gp0_complete(&o, GPU_ORACLE_UPLOAD, nullptr, &t), 0);
  EXPECT_EQ(gpu_render_oracle_device_capture_end(&o), 0);
  ASSERT_EQ(gpu_render_oracle_device_event_get(&o, 1, &e), 0);
  EXPECT_EQ(e.type, uint32_t(GPU_ORACLE_EV_COMPLETE));
  EXPECT_EQ(e.arg2, 2u);  // transfer words
  EXPECT_EQ(e.transfer_wraps, 1);
  EXPECT_EQ(e.command_class, 3);
  EXPECT_EQ(gpu_render_oracle_device_event_get(&o, 2, &e), 4);
}

TEST(Oracle, CaptureEndedWithACommandOpenIsAFault) {
  GpuRenderOracle o;
  gpu_render_oracle_device_init(&o);
  gpu_render_oracle_capture_set_enabled(&o, 1);
  gpu_render_oracle_device_capture_begin(&o);
  gpu_render_oracle_gp0_begin(&o, GPU_ORACLE_LINES, 3);
  // Ending still stops the capture although it returns a fault: the truncation is added after the
  // begin event, and the events can be read.
  EXPECT_EQ(gpu_render_oracle_device_capture_end(&o), 6);
  GpuOracleEvent e;
  ASSERT_EQ(gpu_render_oracle_device_event_get(&o, 1, &e), 0);
  EXPECT_EQ(e.type, uint32_t(GPU_ORACLE_EV_TRUNCATION));
  EXPECT_EQ(gpu_render_oracle_capture_set_enabled(&o, 0), 0);
  EXPECT_EQ(gpu_render_oracle_device_capture_begin(&o), 1);  // disabled again
}

using GpuOracle = GpuTest;

TEST_F(GpuOracle, TheGpuReportsItsCommandsWhileCapturing) {
  ASSERT_EQ(gpu_render_oracle_capture_begin(), 0);
  feed("gp0 E1000000 02000000 0 00010001 A0000000 0 00010001 1\ngp1 03000000");
  ASSERT_EQ(gpu_render_oracle_capture_end(), 0);
  // 2 is a begin and 0 a completion. The three GP0 commands give a pair each and the GP1 word a
  // completion alone, so 3 * 2 + 1 = 7 events, and index 7 is past the end.
  uint32_t types[] = {2, 0, 2, 0, 2, 0, 0};  // E1, fill, upload (begin, completion), GP1
  for (uint32_t i = 0; i < 7; ++i) {
    GpuOracleEvent e;
    ASSERT_EQ(gpu_render_oracle_capture_read_event(i, &e), 0) << i;
    EXPECT_EQ(e.type, types[i]) << i;
  }
  GpuOracleEvent e;
  EXPECT_EQ(gpu_render_oracle_capture_read_event(7, &e), 4);
  // This oracle belongs to the GPU and outlives the test, unlike the local ones above, so
  // capturing is switched off again.
  gpu_render_oracle_capture_set_enabled(gpu_render_oracle(), 0);
}
