// The trace dump commands over loopback: fingerprints by frame bounds, a
// recorded frame's snapshot bytes, the parity and device-event traces, and
// the two fixed answers.
#include <gtest/gtest.h>

#include <string>

#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/frame_recorder.h"
#include "debug/parity_trace.h"
#include "debug/rings.h"
#include "debug_fixture.h"
#include "runtime/core/memory/memory.h"
#include "support/json_check.h"

// Records frames and trace events in-process, then checks what the dump commands return over
// loopback. The tests set this counter directly so that recorded frames have known numbers;
// recording a frame advances it, which is why the loop in record never does. The parity and device
// traces are process-wide, so the fixture switches them off and empties them after each test.
extern "C" uint64_t s_frame_count;

namespace {

using debug_fixture::serve;
using debug_fixture::error;
using debug_fixture::count_of;
using test_support::valid_json;

class DebugTraceDumps : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    s_frame_count = 0;
  }
  // Recording is stopped before each trace is emptied, so nothing can be added after the reset.
  void TearDown() override {
    parity_trace_arm(0);
    parity_trace_reset();
    device_trace_arm(0);
    device_trace_reset();
  }
  // Frames [first, first + n) recorded with the CPU record, as a host would,
  // the word at 0x80010000 holding the frame number.
  void record(uint32_t first, int n) {
    // The record is zeroed, so every recorded frame carries the same register values. The server
    // holds a pointer to this local only until the end of the function, where it is set back to
    // null.
    PsxCpuContext ctx{};
    debug_server_set_cpu(&ctx);
    s_frame_count = first;
    for (int i = 0; i < n; ++i) {
      // The frame number sits in the low bits: frame 41 stores 0xA0B00029, which lies in memory as
      // the bytes 29 00 b0 a0.
      psx_write_word(0x80010000, 0xA0B00000u + uint32_t(s_frame_count));
      debug_server_record_frame();
    }
    debug_server_set_cpu(nullptr);
  }
};

TEST_F(DebugTraceDumps, FingerprintsByFrame) {
  record(500, 10);
  const std::string all = serve(R"({"cmd":"frame_fingerprint","id":1,"count":3})").text;
  EXPECT_TRUE(valid_json(all)) << all;
  EXPECT_EQ(count_of(all, "{\"frame\":"), 3u);
  // Both bounds are inclusive, so 504 to 505 gives two of the ten frames recorded.
  const std::string some = serve(R"({"cmd":"frame_fingerprint","id":2,"frame_lo":504,"frame_hi":505})").text;
  EXPECT_TRUE(valid_json(some)) << some;
  EXPECT_EQ(count_of(some, "{\"frame\":"), 2u) << some;
  // A fingerprint carries the frame counter after its frame and the
  // accumulators' start values.
  EXPECT_NE(some.find("[{\"frame\":504,\"wr\":\"0x14650fb0739d0383\","), std::string::npos) << some;
  EXPECT_NE(some.find("},{\"frame\":505,"), std::string::npos) << some;
  EXPECT_EQ(some.substr(some.size() - 4), "]}\n\n");
}

TEST_F(DebugTraceDumps, SnapshotBytesOfARecordedFrame) {
  // The region has to be set before recording, because its bytes are copied as each frame is
  // recorded; memory read later would only show the last frame's word.
  serve(R"({"cmd":"set_snapshot","id":1,"slot":1,"addr":"80010000"})");
  record(40, 3);  // frames 40, 41, 42
  const struct {
    const char* line;
    std::string reply;
  } cases[] = {
      {R"({"cmd":"read_frame_ram","id":2,"frame":41,"addr":"80010000","len":4})",
       "{\"id\":2,\"ok\":true,\"frame\":41,\"addr\":\"0x80010000\",\"len\":4,\"hex\":\"2900b0a0\"}\n"},
      {R"({"cmd":"read_frame_ram","id":2,"frame":42,"addr":"80010001","len":2})",
       "{\"id\":2,\"ok\":true,\"frame\":42,\"addr\":\"0x80010001\",\"len\":2,\"hex\":\"00b0\"}\n"},
      {R"({"cmd":"read_frame_ram","id":2,"frame":41,"addr":"80010004","len":200})",
       error(2, "address not in any snapshot region for this frame")},  // 128 bytes from +4 pass the region
      {R"({"cmd":"read_frame_ram","id":2,"addr":"80010000"})", error(2, "missing frame")},
      {R"({"cmd":"read_frame_ram","id":2,"frame":41})", error(2, "missing addr")},
      {R"({"cmd":"read_frame_ram","id":2,"frame":43,"addr":"80010000"})", error(2, "frame not in buffer")},
  };
  // Frame 42 holds the bytes 2a 00 b0 a0, so two bytes from offset 1 read 00b0. Frame 43 is one
  // past the last recorded, and a missing frame or address is told apart from one that is not
  // held.
  for (const auto& c : cases) EXPECT_EQ(serve(c.line).text, c.reply) << c.line;
  // The length of 200 is cut to 128, which fits exactly when the read starts at the beginning of
  // the region; from offset 4 the same length was refused above.
  const std::string whole = serve(R"({"cmd":"read_frame_ram","id":3,"frame":40,"addr":"80010000","len":200})").text;
  EXPECT_NE(whole.find("\"len\":128,\"hex\":\"2800b0a0"), std::string::npos) << whole;
  // The 7 is the length of the text "hex":" with its quotes, and 256 is two digits for each of the
  // 128 bytes, so the closing quote must come right there.
  EXPECT_EQ(whole.find("\"}"), whole.find("\"hex\":\"") + 7 + 256) << whole;
}

TEST_F(DebugTraceDumps, ParityAndDeviceTraces) {
  // The trace is armed before the first dump, so that reply shows an armed but empty trace.
  parity_trace_arm(1);
  EXPECT_EQ(serve(R"({"cmd":"parity_dump","id":1})").text,
            "{\"id\":1,\"ok\":true,\"total\":0,\"armed\":1,\"frozen\":0,\"count\":0,\"entries\":[],\"emitted\":0}\n\n");
  // The memory reader passed in answers 0 for every address, which is why cur_tcb is expected as
  // zero in the dump.
  parity_trace_record(PARITY_KIND_YIELD, 0x80010000, 0x80011110, 0x801FFF00, 0x80020000,
                      [](void*, uint32_t) -> uint32_t { return 0; }, nullptr);
  const std::string one = serve(R"({"cmd":"parity_dump","id":1,"transitions":1})").text;
  EXPECT_TRUE(valid_json(one)) << one;
  EXPECT_NE(one.find("\"reps\":1,\"kind\":\"yield\",\"cur_tcb\":\"0x00000000\",\"pc\":\"0x80010000\",\"ra\":\"0x80011110\""),
            std::string::npos)
      << one;
  EXPECT_NE(one.find("\"wwcy\":[0,0,0,0,0,0]"), std::string::npos) << one;

  device_trace_arm(1);
  device_trace_note(0, 0);
  const std::string vblank = serve(R"({"cmd":"devtrace_dump","id":2,"src":0})").text;
  EXPECT_NE(vblank.find("\"srcn\":0,\"src\":\"vblank\",\"detail\":0}],\"emitted\":1}"), std::string::npos) << vblank;
  // This second event becomes the newest. A request without a count looks at that one alone, so
  // the filter for source 0, which matched a moment ago, now emits nothing.
  device_trace_note(6, 3);
  // The cycle bounds may be given as text with or without the 0x prefix. An upper bound of 0
  // leaves the event out and a lower bound of 0 keeps it.
  const struct {
    const char* line;
    unsigned emitted;
  } filters[] = {
      {R"({"cmd":"devtrace_dump","id":2,"src":0})", 0},  // the last event is a timer's
      {R"({"cmd":"devtrace_dump","id":2,"src":6})", 1},
      {R"({"cmd":"devtrace_dump","id":2,"cyc_hi":"0"})", 0},
      {R"({"cmd":"devtrace_dump","id":2,"cyc_lo":"0x0"})", 1},
  };
  for (const auto& f : filters) {
    const std::string r = serve(f.line).text;
    EXPECT_TRUE(valid_json(r)) << r;
    EXPECT_NE(r.find("\"emitted\":" + std::to_string(f.emitted) + "}"), std::string::npos) << f.line << ": " << r;
  }

  // Nothing in this test fills either of these traces, and both commands still answer ok with an
  // empty list and not with an error.
  EXPECT_EQ(serve(R"({"cmd":"sreg_trace_find","id":3,"tcb":"80001000"})").text,
            "{\"id\":3,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n");
  EXPECT_EQ(serve(R"({"cmd":"starv_ring","id":4})").text,
            "{\"id\":4,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n");
}

}  // namespace
