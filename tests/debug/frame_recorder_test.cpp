// The frame recorder on a machine set up through the guest harness, with
// the display the display guest program left (640 × 480 interlaced, a
// filled rectangle in VRAM): the history record, the quiet path, the
// ring's wrap, the display ring and the watchpoint check, called once per
// frame as a host would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/rings.h"
#include "debug_fixture.h"
#include "guest_harness.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_readout.h"

extern "C" {
// The counter that the recorder reads and advances, defined here with C linkage. The tests set it
// to choose which frame the next record is filed under.
uint64_t s_frame_count = 0;
}

namespace {

// Runs the guest program to its end before the server and recorder are set up, so each test begins
// with a real display mode and real pixels in VRAM instead of made-up ones.
class FrameRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
    ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
    guest::run_from_reset(ctx);
    // The display sizes and the pixel checks below hold only if the guest got this far, so the
    // setup stops here otherwise.
    ASSERT_NE(guest::console().find("PASS display"), std::string::npos) << guest::console();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    debug_frame_recorder_reset_for_tests();
    // The display ring test leaves this variable set, and the teardown does not remove it.
    // Clearing it here keeps the ring off for the tests that do not ask for it.
    unsetenv("PSX_DISPLAY_RING");
    debug_server_set_cpu(&ctx);
    s_frame_count = 0;
  }
  void TearDown() override {
    // The server holds a pointer to ctx, a member that dies with the fixture, so the pointer is
    // dropped first.
    debug_server_set_cpu(nullptr);
    debug_server_set_fmv_quiet(0);
    debug_frame_recorder_reset_for_tests();
  }
  // Returns whatever the frame's slot holds, which may be the record of another frame. Callers
  // compare the frame field to tell whether the frame was recorded.
  const FrameHistoryRecord& history(uint32_t frame) {
    return debug_rings().frame_history[frame % DEBUG_FRAME_HISTORY_RECORDS];
  }
  PsxCpuContext ctx;
};

TEST_F(FrameRecorder, TheRecordHoldsTheMachinesState) {
  // Each register gets its own value, so a copy that is shifted or swaps two registers is caught.
  for (int r = 0; r < 32; ++r) ctx.gpr[r] = 0x100u + uint32_t(r);
  ctx.hi = 0x11111111;
  ctx.lo = 0x22222222;
  ctx.cop0[PSX_COP0_SR] = 0x40000401;
  ctx.cop0[PSX_COP0_CAUSE] = 0x00000400;
  ctx.cop0[PSX_COP0_EPC] = 0x80012340;
  i_stat = 0x5;
  i_mask = 0xD;
  // Stored little-endian, the word puts bytes 1, 2, 3, 4 at rising addresses, so the snapshot's
  // byte 0 is 1 and its byte 3 is 4.
  psx_write_word(0x80001000, 0x04030201);
  // Slot 1 is switched on and slot 0 left off, which is why slot 0's bytes are expected to stay 0.
  debug_rings().snapshots[1] = DebugSnapshotRegion{0x80001000, 1};
  s_frame_count = 5;
  const uint64_t fingerprints = debug_fingerprint_total();
  // Taken before the call, because the new fingerprint goes into the slot at the old head and the
  // head then moves on.
  const uint32_t head = debug_fingerprint_head();
  // On the full path the return value is the new head of the fingerprint ring. The quiet path
  // returns the frame count and the path without a CPU record returns 0.
  EXPECT_EQ(debug_server_record_frame(), int((head + 1) % DEBUG_FINGERPRINT_RECORDS));
  EXPECT_EQ(s_frame_count, 6u);
  EXPECT_EQ(debug_rings().frame_count_mirror, 6u);
  EXPECT_EQ(debug_fingerprint_total(), fingerprints + 1);
  // The fingerprint carries the counter after it has advanced, 6, while the history record of the
  // same call is filed under the value before, 5.
  EXPECT_EQ(debug_fingerprints()[head].frame, 6u);
  EXPECT_EQ(debug_fingerprints()[head].write_hash, 1469598103934665603ull);

  const FrameHistoryRecord& r = history(5);
  EXPECT_EQ(r.frame, 5u);
  // -1 is neither a pass nor a failure; first_failure passes over such frames.
  EXPECT_EQ(r.verify, -1);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(r.gpr[i], 0x100u + uint32_t(i)) << i;
  EXPECT_EQ(r.hi, 0x11111111u);
  EXPECT_EQ(r.lo, 0x22222222u);
  EXPECT_EQ(r.cop0_sr, 0x40000401u);
  EXPECT_EQ(r.cop0_cause, 0x400u);
  EXPECT_EQ(r.cop0_epc, 0x80012340u);
  EXPECT_EQ(r.i_stat, 0x5u);
  EXPECT_EQ(r.i_mask, 0xDu);
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  EXPECT_EQ(r.display_x, 0);
  EXPECT_EQ(r.display_w, 640);
  EXPECT_EQ(r.display_h, d.height);
  EXPECT_GT(d.height, 400);  // interlaced
  EXPECT_EQ(r.display_disabled, 0);
  EXPECT_EQ(r.pad_buttons, uint16_t(sio_get_pad_buttons()));
  EXPECT_EQ(r.total_dispatches, 5u);
  EXPECT_STREQ(r.last_function, "(no tracking)");
  EXPECT_EQ(r.snapshot_addr[1], 0x80001000u);
  EXPECT_EQ(r.snapshot[1][0], 1);
  EXPECT_EQ(r.snapshot[1][3], 4);
  EXPECT_EQ(r.snapshot[0][0], 0);
}

TEST_F(FrameRecorder, WithoutACpuRecordNothingChanges) {
  debug_server_set_cpu(nullptr);
  s_frame_count = 7;
  const uint64_t fingerprints = debug_fingerprint_total();
  EXPECT_EQ(debug_server_record_frame(), 0);
  EXPECT_EQ(s_frame_count, 7u);
  EXPECT_EQ(debug_fingerprint_total(), fingerprints);
  // A frame number other than 0 is used so that a zeroed slot cannot be taken for its record.
  EXPECT_NE(history(7).frame, 7u);
}

// The counter and its mirror still advance, from 9 to 10, but neither a history record nor a
// fingerprint is written. The teardown switches quiet mode off again, as the setting outlasts the
// test.
TEST_F(FrameRecorder, QuietModeOnlyCounts) {
  ASSERT_EQ(debug_server_set_fmv_quiet(1), 1);
  s_frame_count = 9;
  const uint64_t fingerprints = debug_fingerprint_total();
  EXPECT_EQ(debug_server_record_frame(), 10);
  EXPECT_EQ(s_frame_count, 10u);
  EXPECT_EQ(debug_rings().frame_count_mirror, 10u);
  EXPECT_EQ(debug_fingerprint_total(), fingerprints);
  EXPECT_NE(history(9).frame, 9u);
}

TEST_F(FrameRecorder, Frame36000TakesFrame0sSlot) {
  debug_server_record_frame();
  EXPECT_EQ(history(0).frame, 0u);
  s_frame_count = 36000;
  // A changed register shows that the whole record was replaced, not just its frame number.
  ctx.gpr[2] = 0xBEEF;
  debug_server_record_frame();
  EXPECT_EQ(history(0).frame, 36000u);
  EXPECT_EQ(history(0).gpr[2], 0xBEEFu);
}

TEST_F(FrameRecorder, TheDisplayRingNeedsExactlyOne) {
  // A trailing space, a word and an empty value each leave the mode at 0 and the slot without a
  // pixel buffer. The recorder is reset per value so that the mode seen belongs to that value.
  for (const char* value : {"1 ", "true", ""}) {
    debug_frame_recorder_reset_for_tests();
    setenv("PSX_DISPLAY_RING", value, 1);
    debug_server_record_frame();
    EXPECT_EQ(debug_display_ring_mode(), 0) << value;
    EXPECT_EQ(debug_display_ring()[0].pixels, nullptr) << value;
  }
  debug_frame_recorder_reset_for_tests();
  setenv("PSX_DISPLAY_RING", "1", 1);
  s_frame_count = 70;
  debug_server_record_frame();
  // Frame 70 lands in slot 6 of 64. The record advances the counter, so the two calls further down
  // fill slots 7 and 8 as frames 71 and 72.
  const DisplayRingSlot& slot = debug_display_ring()[70 % 64];
  ASSERT_EQ(debug_display_ring_mode(), 1);
  EXPECT_EQ(slot.frame, 70u);
  EXPECT_EQ(slot.valid, 1);
  EXPECT_EQ(slot.width, 640);
  EXPECT_EQ(slot.height, 256);  // 480 lines clamped
  EXPECT_EQ(slot.is_24bit, 0);
  EXPECT_EQ(slot.native_valid, 0);  // no native view
  // Pixels are stored row by row with the slot's width as the stride, so x 16, y 8 is index 8 *
  // 640 + 16. The last row kept after the clamp is 255.
  EXPECT_EQ(slot.pixels[8 * 640 + 16], gpu_vram_peek(16, 8));
  EXPECT_NE(slot.pixels[8 * 640 + 16], 0);  // the filled rectangle
  EXPECT_EQ(slot.pixels[255 * 640 + 639], gpu_vram_peek(639, 255));
  // The slot also keeps the whole of VRAM: 1024 by 512 words of two bytes.
  EXPECT_EQ(memcmp(slot.vram, gpu_get_vram(), 1024 * 512 * 2), 0);

  gpu_write_gp1(0x08000037);  // the same display in 24-bit colour
  debug_server_record_frame();
  const DisplayRingSlot& deep = debug_display_ring()[71 % 64];
  EXPECT_EQ(deep.valid, 1);
  EXPECT_EQ(deep.is_24bit, 1);
  EXPECT_EQ(deep.native_valid, 0);
  EXPECT_EQ(deep.pixels[8 * deep.width + 16], gpu_vram_peek(16, 8));  // raw VRAM words

  gpu_write_gp1(0x03000001);  // display off: the slot is stamped, not valid
  debug_server_record_frame();
  EXPECT_EQ(debug_display_ring()[72 % 64].frame, 72u);
  EXPECT_EQ(debug_display_ring()[72 % 64].valid, 0);
}

TEST_F(FrameRecorder, WatchpointsWaitForAClientConnection) {
  DebugWatchpoint& w = debug_rings().watchpoints[0];
  // The stored value 0x00 differs from the 0x5A written next, so a check that did run would have a
  // change to find.
  w = DebugWatchpoint{0x80001000, 0x00, 1};
  psx_write_byte(0x80001000, 0x5A);
  debug_server_check_watchpoints();
  EXPECT_EQ(w.last_value, 0x00);  // no connection is held: nothing is looked at
}

}  // namespace
