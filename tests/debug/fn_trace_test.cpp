// The function-entry and function-exit trace commands over loopback, on
// rings filled through their append as the trace would: the filter from
// the environment and its commands, the dumps by window and the tail, the
// clearing, and the error of a ring that is not allocated.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "debug/debug_server.h"
#include "debug/rings.h"
#include "debug_fixture.h"

namespace {

using debug_fixture::count_of;
using debug_fixture::error;
using debug_fixture::seqs_of;
using debug_fixture::serve;

// Puts the process-wide rings, filter and environment into a known state around each test. The
// replies are compared as whole strings or exact sequence lists, so a record or filter left by
// another test would show up as a failure.
class DebugFnTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
  }
  void TearDown() override {
    // A later debug_server_init would pick the filter up again if the variable stayed set, because
    // the environment outlives the test.
    unsetenv("PSX_FN_FILTER");
    debug_rings().fn.filter_active = 0;
    serve(R"({"cmd":"fn_clear","id":1})");
  }
};

TEST_F(DebugFnTrace, FilterFromTheEnvironmentAndItsCommands) {
  const struct {
    const char* env;
    const char* stats;
  } envs[] = {
      {"0x80010000 - 0x80020000", R"("filter_lo":"0x80010000","filter_hi":"0x80020000","active":1)"},
      {"0x100;0x200", R"("filter_lo":"0x00000100","filter_hi":"0x00000200","active":1)"},
      {"0x200,0x100", R"("active":0)"},  // taken only when the first is below the second
  };
  for (const auto& e : envs) {
    // The row before may have left the filter active. Without this reset the refused third row
    // could not show active 0.
    debug_rings().fn = DebugFnTraceState{};
    // The third row is refused, so this bound survives the loop and comes back as hi in the
    // fn_filter reply below, which gives only lo.
    debug_rings().fn.filter_hi = 0xFFFFFFFFu;
    setenv("PSX_FN_FILTER", e.env, 1);
    ASSERT_EQ(debug_server_init(0), 0);
    const std::string stats = serve(R"({"cmd":"fn_stats","id":1})").text;
    EXPECT_NE(stats.find(e.stats), std::string::npos) << e.env << ": " << stats;
  }
  EXPECT_EQ(serve(R"({"cmd":"fn_filter","id":2,"lo":"80030000"})").text,
            "{\"id\":2,\"ok\":true,\"lo\":\"0x80030000\",\"hi\":\"0xFFFFFFFF\",\"active\":1}\n");  // hi kept
  EXPECT_EQ(serve(R"({"cmd":"fn_disable","id":3})").text, "{\"id\":3,\"ok\":true,\"active\":0}\n");
  // Disabling clears the active flag but keeps both bounds.
  EXPECT_NE(serve(R"({"cmd":"fn_stats","id":4})").text.find("\"entry_capacity\":262144,\"exit_capacity\":262144,"
                                                         "\"filter_lo\":\"0x80030000\",\"filter_hi\":\"0xFFFFFFFF\","
                                                         "\"active\":0"),
            std::string::npos);
}

TEST_F(DebugFnTrace, DumpsByWindowAndTheNewestEntries) {
  DebugRings& r = debug_rings();
  // Sequences run from 0 to 9 in append order. Odd ones enter 0x80020000 and even ones 0x80030000,
  // so an address bound picks out one parity.
  for (uint32_t i = 0; i < 10; ++i) {
    FnEntryRecord* e = debug_ring_append(r.fn_entries);
    e->func = i % 2 ? 0x80020000 : 0x80030000;
    e->a0 = 0xA0 + i;
    e->exit_seq = 100 + i;
    FnExitRecord* x = debug_ring_append(r.fn_exits);
    x->func = e->func;
    x->entry_seq = i;
  }
  // The trace state has totals of its own beside those of the rings, so the test copies them over
  // by hand.
  r.fn.entry_total = r.fn_entries.total;
  r.fn.exit_total = r.fn_exits.total;

  // Upper bounds are exclusive. Sequences 3 to 7 cover 3, 4, 5 and 6, and addr_lo 80030000 leaves
  // 4 and 6; addr_hi 80030000 leaves out the functions at that address. A dump's count keeps the
  // oldest matches, a tail's the newest, and a tail count of 0 is raised to 1.
  const struct {
    const char* line;
    std::vector<uint64_t> seqs;
  } cases[] = {
      {R"({"cmd":"fn_entry_dump","id":1})", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {R"({"cmd":"fn_entry_dump","id":1,"seq_lo":3,"seq_hi":7,"addr_lo":"80030000"})", {4, 6}},
      {R"({"cmd":"fn_entry_dump","id":1,"seq_hi":50,"count":2})", {0, 1}},
      {R"({"cmd":"fn_exit_dump","id":1,"addr_hi":"80030000"})", {1, 3, 5, 7, 9}},
      {R"({"cmd":"fn_entry_tail","id":1,"count":3})", {7, 8, 9}},
      {R"({"cmd":"fn_entry_tail","id":1,"count":0})", {9}},
  };
  for (const auto& c : cases) EXPECT_EQ(seqs_of(serve(c.line).text), c.seqs) << c.line;

  // With no seq_hi given the window ends at the total, 10. Entry 9 shows a0 as 0xA0 + 9 = 0xA9 and
  // exit_seq as 100 + 9 = 109.
  const std::string one = serve(R"({"cmd":"fn_entry_dump","id":2,"seq_lo":9})").text;
  EXPECT_EQ(one,
            "{\"id\":2,\"ok\":true,\"total\":10,\"oldest\":0,\"seq_lo\":9,\"seq_hi\":10,\"entries\":[{\"seq\":9,"
            "\"func\":\"0x80020000\",\"ra\":\"0x00000000\",\"a0\":\"0x000000A9\",\"a1\":\"0x00000000\",\"a2\":"
            "\"0x00000000\",\"a3\":\"0x00000000\",\"t1\":\"0x00000000\",\"s0\":\"0x00000000\",\"s1\":\"0x00000000\","
            "\"s2\":\"0x00000000\",\"s3\":\"0x00000000\",\"depth\":0,\"frame\":0,\"exit_seq\":109}],\"emitted\":1}\n");
  r.fn_entries.slot(8)->seq = 5;  // a slot no longer holding its seq: the tail skips it
  const std::string tail = serve(R"({"cmd":"fn_entry_tail","id":3,"count":3})").text;
  EXPECT_EQ(seqs_of(tail), (std::vector<uint64_t>{7, 9}));
  // emitted counts the entries printed, not the three asked for.
  EXPECT_NE(tail.find("],\"emitted\":2}"), std::string::npos);

  EXPECT_EQ(serve(R"({"cmd":"fn_clear","id":4})").text, "{\"id\":4,\"ok\":true}\n");
  EXPECT_NE(serve(R"({"cmd":"fn_stats","id":5})").text.find("\"entry_total\":0,\"exit_total\":0,\"stack_top\":-1,"),
            std::string::npos);
  EXPECT_EQ(count_of(serve(R"({"cmd":"fn_entry_dump","id":6})").text, "{\"seq\":"), 0u);

  // A null slots pointer stands for a ring that was not allocated. The real pointer lives only in
  // kept meanwhile and must go back, since the teardown and later tests use the same ring. The
  // checks in between are EXPECT, so a failure still reaches the line that restores it.
  void* kept = std::exchange(reinterpret_cast<void*&>(r.fn_entries.slots), nullptr);
  for (const char* cmd : {"fn_entry_dump", "fn_entry_tail"})
    EXPECT_EQ(serve(std::string(R"({"cmd":")") + cmd + R"(","id":7})").text, error(7, "not initialized")) << cmd;
  r.fn_entries.slots = static_cast<FnEntryRecord*>(kept);
  kept = std::exchange(reinterpret_cast<void*&>(r.fn_exits.slots), nullptr);
  EXPECT_EQ(serve(R"({"cmd":"fn_exit_dump","id":7})").text, error(7, "not initialized"));
  r.fn_exits.slots = static_cast<FnExitRecord*>(kept);
}

}  // namespace
