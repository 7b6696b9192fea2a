// The arming commands over loopback: snapshot regions, watchpoints, the
// write and read trace range tables, the PC probe, the cycle watch, the
// dirty-code break and the function-trace targets, each against the
// configuration it leaves.
#include <gtest/gtest.h>

#include <string>

#include "debug/cycle_watch.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/pc_probe.h"
#include "debug/rings.h"
#include "debug_fixture.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/memory/memory.h"

namespace {

using debug_fixture::serve;
using debug_fixture::error;

// Sends arming requests through serve and checks each step twice over: the reply text, then the
// state behind it, read directly through debug_rings, debug_pc_probe and similar accessors. A
// command that answers well but stores nothing is caught that way. SetUp runs debug_server_init,
// so slot numbers and range counts start from known tables. Within a test the order of requests
// matters, because later ones expect the slots, counts or captured break that earlier ones left.
class DebugArming : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);  // the default tables
  }
  void TearDown() override {
    // The trace targets, cycle watch, dirty break and probe live outside the fixture object, so
    // they are put back by hand. TearDown also runs after a failed ASSERT, when a test may have
    // stopped half way with something armed.
    fntrace_arm_clear();
    g_debug_cyc_watch_armed = 0;
    debug_dirty_break() = DebugDirtyBreak{};
    debug_pc_probe_clear(48);
  }
};

TEST_F(DebugArming, SnapshotsAndWatchpoints) {
  // The second row leaves the slot out and gets the range error, so a missing slot is not taken as
  // slot 0. The last row is the one that arms slot 3, which the checks after the loop rely on.
  const struct {
    const char* line;
    std::string reply;
  } snapshots[] = {
      {R"({"cmd":"set_snapshot","id":1,"slot":4,"addr":"80010000"})", error(1, "invalid slot (0-3)")},
      {R"({"cmd":"set_snapshot","id":1,"addr":"80010000"})", error(1, "invalid slot (0-3)")},
      {R"({"cmd":"set_snapshot","id":1,"slot":3})", error(1, "missing addr")},
      {R"({"cmd":"set_snapshot","id":1,"slot":3,"addr":"0x80010000"})",
       "{\"id\":1,\"ok\":true,\"slot\":3,\"addr\":\"0x80010000\"}\n"},
  };
  for (const auto& c : snapshots) EXPECT_EQ(serve(c.line).text, c.reply) << c.line;
  EXPECT_EQ(debug_rings().snapshots[3].enabled, 1);
  serve(R"({"cmd":"set_snapshot","id":1,"slot":3,"addr":"0"})");
  EXPECT_EQ(debug_rings().snapshots[3].enabled, 0);  // address 0 switches the region off

  // Written before arming, so that the value a new watchpoint picks up is a known one.
  psx_write_byte(0x80001000, 0x5A);
  EXPECT_EQ(serve(R"({"cmd":"watch","id":2})").text, error(2, "missing addr"));
  // A repeated address is not merged with the earlier watchpoint: each request takes the next
  // slot, 0 to 7, and the ninth finds the table full.
  for (int slot = 0; slot < 8; ++slot)
    EXPECT_EQ(serve(R"({"cmd":"watch","id":2,"addr":"80001000"})").text,
              "{\"id\":2,\"ok\":true,\"slot\":" + std::to_string(slot) + ",\"addr\":\"0x80001000\"}\n");
  EXPECT_EQ(debug_rings().watchpoints[7].last_value, 0x5A);  // the byte it found
  EXPECT_EQ(serve(R"({"cmd":"watch","id":2,"addr":"80001000"})").text,
            error(2, "all watchpoint slots full (max 8)"));
  // The byte now differs from the stored 0x5A, so a check that did read memory would show up as
  // last_value 0x33.
  psx_write_byte(0x80001000, 0x33);
  debug_server_check_watchpoints();  // no connection held: nothing looked at
  EXPECT_EQ(debug_rings().watchpoints[0].last_value, 0x5A);
  // Running init again empties the full table, which is why the same request now gets slot 0
  // instead of the error.
  ASSERT_EQ(debug_server_init(0), 0);
  EXPECT_EQ(serve(R"({"cmd":"watch","id":2,"addr":"80001000"})").text,
            "{\"id\":2,\"ok\":true,\"slot\":0,\"addr\":\"0x80001000\"}\n");
}

TEST_F(DebugArming, TraceRangeTables) {
  DebugRings& r = debug_rings();
  // The slot numbers below are counted from these 22 default ranges; a change to the defaults has
  // to be carried into the loop's 42 and 22 too.
  ASSERT_EQ(r.write_range_count, 22u);
  EXPECT_EQ(serve(R"({"cmd":"wtrace_add","id":1,"hi":"10"})").text, error(1, "missing lo"));
  EXPECT_EQ(serve(R"({"cmd":"wtrace_arm","id":1,"lo":"10"})").text, error(1, "missing hi"));
  // Fills slots 22 to 63 (22 + 42 = 64). Alternating the two command names shows that both append
  // to one table, and equal ranges take a slot each. The bounds come in as 0xA0150000 and
  // 0x80150040 and are stored without their segment bits, as 0x00150000 and 0x00150040.
  for (int i = 0; i < 42; ++i) {
    const std::string line = std::string(R"({"cmd":")") + (i % 2 ? "wtrace_arm" : "wtrace_add") +
                             R"(","id":1,"lo":"0xA0150000","hi":"0x80150040"})";
    ASSERT_EQ(serve(line).text, "{\"id\":1,\"ok\":true,\"slot\":" + std::to_string(22 + i) +
                                    ",\"lo\":\"0x00150000\",\"hi\":\"0x00150040\"}\n");
  }
  EXPECT_TRUE(debug_write_page_watched(0x150000));
  EXPECT_EQ(serve(R"({"cmd":"wtrace_add","id":1,"lo":"0","hi":"10"})").text,
            error(1, "write-trace range table full (max 64)"));
  EXPECT_EQ(r.write_range_count, 64u);

  // Unlike the adding commands, wtrace_range replaces the whole table, so 64 ranges become one.
  // The page lookup has to follow: 0x160000 becomes watched and 0x150000 stops being so.
  EXPECT_EQ(serve(R"({"cmd":"wtrace_range","id":2,"lo":"0x80160000","hi":"0x80161000"})").text,
            "{\"id\":2,\"ok\":true,\"lo\":\"0x00160000\",\"hi\":\"0x00161000\"}\n");
  EXPECT_EQ(r.write_range_count, 1u);
  EXPECT_TRUE(debug_write_page_watched(0x160000));
  EXPECT_FALSE(debug_write_page_watched(0x150000));
  // Equal bounds make an empty range, which is accepted but not stored. The old range goes as
  // well, so this request leaves no write range at all.
  EXPECT_EQ(serve(R"({"cmd":"wtrace_range","id":2,"lo":"5000","hi":"5000"})").text,
            "{\"id\":2,\"ok\":true,\"lo\":\"0x00005000\",\"hi\":\"0x00005000\"}\n");
  EXPECT_EQ(r.write_range_count, 0u);
  EXPECT_FALSE(debug_write_page_watched(0x160000));

  ASSERT_EQ(r.read_range_count, 2u);
  // Two default read ranges plus these six fill slots 2 to 7, so the next request is refused at
  // eight.
  for (int i = 0; i < 6; ++i)  // lo above hi is taken as it stands
    EXPECT_EQ(serve(R"({"cmd":"rtrace_arm","id":3,"lo":"0x1F801110","hi":"0x1F801100"})").text,
              "{\"id\":3,\"ok\":true,\"slot\":" + std::to_string(2 + i) +
                  ",\"lo\":\"0x1F801110\",\"hi\":\"0x1F801100\"}\n");
  EXPECT_EQ(serve(R"({"cmd":"rtrace_arm","id":3,"lo":"0","hi":"4"})").text, error(3, "max ranges reached"));
}

TEST_F(DebugArming, ProbesAndBreaks) {
  const std::string refused = error(1, "pc_probe_arm needs pcs=... and/or nd_intro=1..5");
  EXPECT_EQ(serve(R"({"cmd":"pc_probe_arm","id":1})").text, refused);
  EXPECT_EQ(debug_pc_probe().armed, 0);
  // The sample count is held to 1 through 64: 500 becomes 64 here, and 0 becomes 1 in the next
  // arming.
  EXPECT_EQ(serve(R"({"cmd":"pc_probe_arm","id":1,"nd_intro":1,"n":500})").text,
            "{\"id\":1,\"ok\":true,\"armed\":1,\"n_pcs\":9,\"sample_max\":64,\"nd_intro\":1}\n");
  EXPECT_EQ(debug_pc_probe().slots[0].pc, 0x00044580u);
  // Arming again replaces the earlier list, so n_pcs drops from 9 to 2 rather than growing. Commas
  // and blanks both separate entries, and the repeated 0x80010000 is kept once.
  EXPECT_EQ(serve(R"({"cmd":"pc_probe_arm","id":1,"pcs":"0x80010000,0x80010000 0x80020000","n":0})").text,
            "{\"id\":1,\"ok\":true,\"armed\":1,\"n_pcs\":2,\"sample_max\":1,\"nd_intro\":0}\n");

  EXPECT_EQ(serve(R"({"cmd":"cyc_watch","id":2})").text, error(2, "cyc_watch requires pc"));
  // Without an end the watch covers a single address, shown as region 0, and 5000 hits are cut to
  // 1024.
  EXPECT_EQ(serve(R"({"cmd":"cyc_watch","id":2,"pc":"0x80012340","n":5000})").text,
            "{\"id\":2,\"ok\":true,\"anchor\":\"0x80012340\",\"anchor_phys\":\"0x00012340\",\"end\":\"0x00000000\","
            "\"end_phys\":\"0x00000000\",\"region\":0,\"max_hits\":1024}\n");
  // An end turns the watch into a region. Each bound is reported as given and as a physical
  // address, 0xA0012400 giving 0x00012400, and without n the hit limit is 16.
  EXPECT_EQ(serve(R"({"cmd":"cyc_watch","id":2,"pc":"80012340","end":"0xA0012400"})").text,
            "{\"id\":2,\"ok\":true,\"anchor\":\"0x80012340\",\"anchor_phys\":\"0x00012340\",\"end\":\"0xA0012400\","
            "\"end_phys\":\"0x00012400\",\"region\":1,\"max_hits\":16}\n");
  EXPECT_EQ(g_debug_cyc_watch_armed, 1);

  // An empty range is refused here just as a reversed one is, in contrast to wtrace_range; none of
  // the three rows may arm the break.
  const struct {
    const char* line;
    std::string reply;
  } breaks[] = {
      {R"({"cmd":"dirty_break_range","id":3,"lo":"80010000","hi":"80010000"})", error(3, "invalid range")},
      {R"({"cmd":"dirty_break_range","id":3,"lo":"80020000","hi":"80010000"})", error(3, "invalid range")},
      {R"({"cmd":"dirty_break_range","id":3,"hi":"80010000"})", error(3, "missing lo")},
  };
  for (const auto& c : breaks) EXPECT_EQ(serve(c.line).text, c.reply) << c.line;
  EXPECT_EQ(debug_dirty_break().armed, 0);
  EXPECT_EQ(serve(R"({"cmd":"dirty_break_range","id":3,"lo":"80010000","hi":"80010100"})").text,
            "{\"id\":3,\"ok\":true,\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\"}\n");
  PsxCpuContext ctx{};
  // Register 31 is the MIPS return address. A nonzero value makes the later check that ra went
  // back to 0 mean something.
  ctx.gpr[31] = 0x80015555;
  // 0x80010010 lies inside the armed range, so this call captures the break and counts the one hit
  // that must survive the second arming.
  ASSERT_EQ(debug_server_dirty_break_maybe_pause(0x80010010, &ctx), 1);
  serve(R"({"cmd":"dirty_break_range","id":3,"lo":"80010000","hi":"80010100"})");
  EXPECT_EQ(debug_dirty_break().target, 0u);  // a new arming forgets the captured break
  EXPECT_EQ(debug_dirty_break().ra, 0u);
  EXPECT_EQ(debug_dirty_break().hits, 1u);  // but keeps counting
}

TEST_F(DebugArming, FunctionTraceTargets) {
  // The armed field is the number of targets after the request, so it goes from 1 to 2.
  EXPECT_EQ(serve(R"({"cmd":"fntrace_arm","id":1})").text, error(1, "missing target"));
  EXPECT_EQ(serve(R"({"cmd":"fntrace_arm","id":1,"target":"80012000"})").text,
            "{\"id\":1,\"ok\":true,\"target\":\"0x80012000\",\"armed\":1}\n");
  EXPECT_EQ(serve(R"({"cmd":"fntrace_arm","id":1,"target":"0x80013000"})").text,
            "{\"id\":1,\"ok\":true,\"target\":\"0x80013000\",\"armed\":2}\n");
  // Target 0 is not added but clears the list, and the reply then carries neither target nor
  // armed.
  EXPECT_EQ(serve(R"({"cmd":"fntrace_arm","id":1,"target":"0"})").text, "{\"id\":1,\"ok\":true}\n");
  EXPECT_EQ(fntrace_arm_count(), 0u);
}

}  // namespace
