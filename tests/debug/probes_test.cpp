// The probe commands over loopback: the cycle watch and the dirty-code
// break fed through debug_server_dirty_break_maybe_pause as a host would
// call it, the PC probe's dump and clear, and the probe trace.
#include <gtest/gtest.h>

#include <string>

#include "debug/cycle_watch.h"
#include "debug/debug_server.h"
#include "debug/pc_probe.h"
#include "debug/rings.h"
#include "debug_fixture.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "support/json_check.h"

// Feeds program counters to debug_server_dirty_break_maybe_pause, or records straight into the
// probe ring, and then reads back what the debug commands report. Each test arms a probe by
// command, produces the events itself and compares the dump, mostly as exact text. Time moves only
// when a test advances the cycle clock, and the frame counter declared here is set by hand, so the
// expected numbers are fixed. The probes are process-wide, which is why the fixture disarms them
// after each test.
extern "C" uint64_t s_frame_count;

namespace {

using debug_fixture::serve;
using test_support::valid_json;

class DebugProbes : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
  }
  void TearDown() override {
    g_debug_cyc_watch_armed = 0;
    debug_dirty_break() = DebugDirtyBreak{};
    debug_pc_probe_clear(48);
  }
  // Advances the clock first and then reports the arrival, so after_cycles is the time since the
  // previous arrival. The context is null, since the cycle watch needs no registers.
  static int arrive(uint32_t pc, uint32_t after_cycles) {
    psx_advance_cycles_slow(after_cycles);
    return debug_server_dirty_break_maybe_pause(pc, nullptr);
  }
};

TEST_F(DebugProbes, CycleWatchArrivalsAndIntervals) {
  // n 2 means the watch disarms itself at its second hit.
  serve(R"({"cmd":"cyc_watch","id":1,"pc":"80012000","n":2})");
  arrive(0x80012000, 10);
  // No time has passed, so address and cycle are the same as before and the arrival counts once.
  arrive(0x80012000, 0);  // the same pair again: ignored
  arrive(0x80013000, 5);
  EXPECT_EQ(debug_cycle_watch().hits, 1u);
  EXPECT_EQ(g_debug_cyc_watch_armed, 1);
  // 0xA0012000 and 0x80012000 share the physical address 0x00012000, which is what the watch
  // compares.
  arrive(0xA0012000, 7);  // the anchor through another segment
  EXPECT_EQ(g_debug_cyc_watch_armed, 0);  // the second hit disarms
  arrive(0x80012000, 3);
  EXPECT_EQ(debug_cycle_watch().hits, 2u);

  // With an end address a hit is a whole interval from anchor to end, and its entry records the
  // end address and the cycles between.
  serve(R"({"cmd":"cyc_watch","id":1,"pc":"80012000","end":"80012100"})");
  const uint32_t spans[] = {40, 25};
  for (uint32_t span : spans) {
    // The 3 cycles before the anchor must not count. The span is split around an address inside
    // the range, which must not end the interval: 25 becomes 12 + 13.
    arrive(0x80012000, 3);
    arrive(0x80012050, span / 2);
    arrive(0x80012100, span - span / 2);
  }
  const std::string dump = serve(R"({"cmd":"cyc_watch_dump","id":2})").text;
  EXPECT_TRUE(valid_json(dump)) << dump;
  // No n was given, so max_hits is 16, and after two intervals the watch is still armed.
  EXPECT_EQ(dump,
            "{\"id\":2,\"ok\":true,\"anchor\":\"0x80012000\",\"anchor_phys\":\"0x00012000\",\"end\":\"0x80012100\","
            "\"end_phys\":\"0x00012100\",\"region\":1,\"armed\":1,\"max_hits\":16,\"hits\":2,\"entries\":["
            "{\"hit_index\":0,\"pc\":\"0x00012100\",\"cycles\":40},{\"hit_index\":1,\"pc\":\"0x00012100\",\"cycles\":25}]}\n");

  EXPECT_EQ(serve(R"({"cmd":"cyc_watch_clear","id":3})").text, "{\"id\":3,\"ok\":true}\n");
  EXPECT_EQ(serve(R"({"cmd":"cyc_watch_dump","id":2})").text,
            "{\"id\":2,\"ok\":true,\"anchor\":\"0x00000000\",\"anchor_phys\":\"0x00000000\",\"end\":\"0x00000000\","
            "\"end_phys\":\"0x00000000\",\"region\":0,\"armed\":0,\"max_hits\":16,\"hits\":0,\"entries\":[]}\n");
}

TEST_F(DebugProbes, TheDirtyBreakLatchesOnce) {
  serve(R"({"cmd":"dirty_break_range","id":1,"lo":"80010000","hi":"80010100"})");
  PsxCpuContext ctx{};
  // Each register holds 0x1000 plus its number, so the dump shows which one was read: ra is
  // register 31 and gives 0x101F, sp is 29 and gives 0x101D.
  for (int r = 0; r < 32; ++r) ctx.gpr[r] = 0x1000u + uint32_t(r);
  s_frame_count = 12;
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010100, &ctx), 0);  // hi is outside
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x800100FC, &ctx), 1);
  // ra is changed after the hit, and below the frame counter too. The state must still show 0x101F
  // and frame 12, so both were copied when the break latched.
  ctx.gpr[31] = 0;
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010000, &ctx), 0);  // latched once
  s_frame_count = 0;
  EXPECT_EQ(serve(R"({"cmd":"dirty_break_state","id":2})").text,
            "{\"id\":2,\"ok\":true,\"active\":false,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\",\"hits\":1,"
            "\"target\":\"0x800100FC\",\"ra\":\"0x0000101F\",\"a0\":\"0x00001004\",\"a1\":\"0x00001005\","
            "\"a2\":\"0x00001006\",\"a3\":\"0x00001007\",\"sp\":\"0x0000101D\",\"frame\":12,\"paused\":false}\n");
  // Arming again lifts the latch, so the 0 after the clear is the work of the clear and not of the
  // earlier hit.
  serve(R"({"cmd":"dirty_break_range","id":1,"lo":"80010000","hi":"80010100"})");
  EXPECT_EQ(serve(R"({"cmd":"dirty_break_clear","id":3})").text, "{\"id\":3,\"ok\":true}\n");
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010000, &ctx), 0);
  EXPECT_NE(serve(R"({"cmd":"dirty_break_state","id":2})").text.find("\"active\":false,"), std::string::npos);
}

TEST_F(DebugProbes, PcProbeAndProbeTrace) {
  serve(R"({"cmd":"pc_probe_arm","id":1,"pcs":"0x80010000 0x80020000","n":8})");
  const std::string dump = serve(R"({"cmd":"pc_probe_dump","id":2})").text;
  EXPECT_TRUE(valid_json(dump)) << dump;
  EXPECT_EQ(dump.rfind("{\"id\":2,\"ok\":true,\"armed\":1,\"n_pcs\":2,\"sample_max\":8,\"samples_n\":0,\"slots\":[\n", 0), 0u)
      << dump;
  // The second address has a slot of its own, listed by physical address, with no hits as nothing
  // has run.
  EXPECT_NE(dump.find(",{\"pc\":\"0x00020000\",\"count\":0,"), std::string::npos) << dump;
  EXPECT_EQ(dump.substr(dump.size() - 17), "],\"samples\":[\n]}\n");
  EXPECT_EQ(serve(R"({"cmd":"pc_probe_clear","id":3})").text, "{\"id\":3,\"ok\":true}\n");
  // Clearing drops the addresses but keeps the sample limit of 8.
  EXPECT_EQ(serve(R"({"cmd":"pc_probe_dump","id":2})").text,
            "{\"id\":2,\"ok\":true,\"armed\":0,\"n_pcs\":0,\"sample_max\":8,\"samples_n\":0,\"slots\":[\n"
            "],\"samples\":[\n]}\n");

  DebugRing<ProbeTraceRecord>& ring = debug_rings().probes;
  // 70,000 records overrun the ring's 65,536, so the oldest 4,464 are lost while the total still
  // counts them. Each pc encodes its record's number.
  for (uint32_t i = 0; i < 70000; ++i) debug_ring_append(ring)->pc = 0x80010000 + 4 * i;
  // A negative count gives no entries and a missing one gives 200. The newest records are
  // returned, oldest first: 70,000 - 200 makes 69,800 the first.
  const struct {
    const char* line;
    int entries;
    uint32_t first_pc;
  } cases[] = {
      {R"({"cmd":"probe_trace","id":4,"count":-5})", 0, 0},
      {R"({"cmd":"probe_trace","id":4,"count":2})", 2, 0x80010000 + 4 * 69998},
      {R"({"cmd":"probe_trace","id":4})", 200, 0x80010000 + 4 * 69800},
  };
  for (const auto& c : cases) {
    const std::string r = serve(c.line).text;
    EXPECT_TRUE(valid_json(r)) << c.line;
    EXPECT_EQ(r.rfind("{\"id\":4,\"ok\":true,\"total\":70000,\"available\":65536,\"entries\":[", 0), 0u) << r.substr(0, 200);
    size_t n = 0;
    for (size_t at = r.find("{\"seq\":"); at != std::string::npos; at = r.find("{\"seq\":", at + 1)) ++n;
    EXPECT_EQ(n, size_t(c.entries)) << c.line;
    if (c.entries) {
      char pc[32];
      snprintf(pc, sizeof pc, "\"pc\":\"0x%08X\"", c.first_pc);
      // The expected pc must sit at the first "pc" key of the reply, which proves it belongs to
      // the first entry.
      EXPECT_EQ(r.find(pc), r.find("\"pc\"")) << c.line;
    }
  }
  EXPECT_EQ(serve(R"({"cmd":"probe_clear","id":5})").text, "{\"id\":5,\"ok\":true}\n");
  EXPECT_EQ(serve(R"({"cmd":"probe_trace","id":4})").text,
            "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n\n");
}

TEST_F(DebugProbes, CrossingProbe) {
  // A null list empties the watch, so the next reply shows the state with no targets whatever ran
  // before.
  dirty_ram_xprobe_watch_set(nullptr);
  EXPECT_EQ(serve(R"({"cmd":"xprobe_watch","id":1})").text,
            "{\"id\":1,\"ok\":true,\"count\":0,\"watching\":[],\"note\":\"no targets watched - the xprobe watched dump "
            "will be empty regardless of what the game calls; pass targets=0x... to watch\"}\n");
  // The probe keeps the targets' physical addresses.
  EXPECT_EQ(serve(R"({"cmd":"xprobe_watch","id":2,"targets":"0x80012000,0x80013000"})").text,
            "{\"id\":2,\"ok\":true,\"count\":2,\"watching\":[\"0x00012000\",\"0x00013000\"]}\n");
  // stk_kb is left out of the request and is reported as 0.
  EXPECT_EQ(serve(R"({"cmd":"xprobe_arm","id":3,"frame_trip":7,"warmup":2})").text,
            "{\"id\":3,\"ok\":true,\"frame_trip\":7,\"stk_kb\":0,\"warmup\":2}\n");
  const std::string report = serve(R"({"cmd":"xprobe","id":4})").text;
  EXPECT_TRUE(valid_json(report)) << report.substr(0, 300);
  EXPECT_EQ(report.rfind("{\"id\":4,\"ok\":true,\"xprobe\":{", 0), 0u) << report.substr(0, 300);
  // TearDown does not cover this probe, so its targets and trip values are reset here.
  dirty_ram_xprobe_watch_set(nullptr);
  dirty_ram_xprobe_arm(0, 0, 0);
}

}  // namespace
