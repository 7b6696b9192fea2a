// The dispatch and function-trace commands over loopback: the armed
// targets listed and cleared, the function trace's count cleared, the empty
// dispatch tail and address set, the dispatch counters and the event ring.
#include <gtest/gtest.h>

#include <string>

#include "debug/crash_traces.h"
#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "support/json_check.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/event_ring.h"
#include "runtime/core/fntrace.h"

namespace {

using debug_fixture::serve;

class DebugDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
  }
  void TearDown() override { fntrace_arm_clear(); }
};

TEST_F(DebugDispatch, ArmedTargetsAndTheirClearing) {
  EXPECT_EQ(serve(R"({"cmd":"fntrace_armed","id":1})").text, "{\"id\":1,\"ok\":true,\"count\":0,\"targets\":[]}\n");
  fntrace_arm(0x80012000);
  fntrace_arm(0x80013000);
  EXPECT_EQ(serve(R"({"cmd":"fntrace_armed","id":1})").text,
            "{\"id\":1,\"ok\":true,\"count\":2,\"targets\":[\"0x80012000\",\"0x80013000\"]}\n");
  EXPECT_EQ(serve(R"({"cmd":"fntrace_arm_clear","id":2})").text, "{\"id\":2,\"ok\":true}\n");
  EXPECT_EQ(fntrace_arm_count(), 0u);

  g_fntrace_entry_seq = 7;
  EXPECT_EQ(serve(R"({"cmd":"fntrace_clear","id":3})").text, "{\"id\":3,\"ok\":true}\n");
  EXPECT_EQ(g_fntrace_entry_seq, 0u);
}

TEST_F(DebugDispatch, TailSetAndCounters) {
  EXPECT_EQ(serve(R"({"cmd":"dispatch_tail","id":1,"count":"9"})").text,
            "{\"id\":1,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[]}\n\n");
  EXPECT_EQ(serve(R"({"cmd":"dispatch_check","id":2,"addr":"0x80012000"})").text,
            "{\"id\":2,\"ok\":true,\"addr\":\"0x80012000\",\"found\":false,\"total\":0}\n\n");
  EXPECT_EQ(serve(R"({"cmd":"dispatch_check","id":2})").text,
            "{\"id\":2,\"ok\":true,\"addr\":\"0x00000000\",\"found\":false,\"total\":0}\n\n");

  const uint64_t misses = crash_trace_unknown_seq_get();
  const uint32_t unique = debug_unknown_distinct();
  for (uint32_t pc : {0x80031000u, 0x80031000u, 0x80032000u}) psx_unknown_dispatch_record(pc, pc & 0x1FFFFFFF, 0, 0, 0);
  g_dispatch_static_hits = 41;
  EXPECT_EQ(serve(R"({"cmd":"dispatch_stats","id":3})").text,
            "{\"id\":3,\"ok\":true,\"static_hits\":41,\"miss_total\":" + std::to_string(misses + 3) +
                ",\"miss_unique\":" + std::to_string(unique + 2) + "}\n");
  g_dispatch_static_hits = 0;
}

TEST_F(DebugDispatch, EventRingTailAndClear) {
  EXPECT_EQ(serve(R"({"cmd":"event_ring_clear","id":1})").text, "{\"id\":1,\"ok\":true,\"cleared\":true}\n\n");
  EXPECT_EQ(serve(R"({"cmd":"event_ring_tail","id":2})").text,
            "{\"id\":2,\"ok\":true,\"ring\":{\"total\":0,\"events\":[]}}\n");
  for (uint16_t kind : {EVENT_RING_IRQ_DELIVER, EVENT_RING_DMA_KICK, EVENT_RING_DMA_DONE}) event_ring_record(kind, 2);
  // n 0 asks for one event, which the ring's buffer has room for.
  const std::string one = serve(R"({"cmd":"event_ring_tail","id":3,"n":0})").text;
  EXPECT_TRUE(test_support::valid_json(one)) << one;
  EXPECT_EQ(one.rfind("{\"id\":3,\"ok\":true,\"ring\":{\"total\":3,\"events\":[{", 0), 0u) << one;
  EXPECT_EQ(one.substr(one.size() - 5), "}]}}\n");
  event_ring_clear();
}

}  // namespace
