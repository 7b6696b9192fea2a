// The dispatch and function-trace commands over loopback: the armed
// targets listed and cleared, the function trace's count cleared, the empty
// dispatch tail and address set, the dispatch counters and the event ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "debug/crash_traces.h"
#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "support/json_check.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/trace/fntrace.h"

namespace {

using debug_fixture::count_of;
using debug_fixture::serve;

// The armed list, trace counters, event ring and unknown-dispatch log are process-wide and outlive
// a case. The unknown-dispatch log is not reset here, so the cases that add to it take its
// sequence number first and expect values relative to it.
class DebugDispatch : public ::testing::Test {
 protected:
  // A fatal assertion here makes gtest skip the test body, so no case sends requests to a server
  // that did not start.
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
  }
  // A target left armed would break the later cases that expect a count of 0 or "armed":0.
  void TearDown() override { fntrace_arm_clear(); }
};

TEST_F(DebugDispatch, ArmedTargetsAndTheirClearing) {
  EXPECT_EQ(serve(R"({"cmd":"fntrace_armed","id":1})").text, "{\"id\":1,\"ok\":true,\"count\":0,\"targets\":[]}\n");
  fntrace_arm(0x80012000);
  fntrace_arm(0x80013000);
  EXPECT_EQ(serve(R"({"cmd":"fntrace_armed","id":1})").text,
            "{\"id\":1,\"ok\":true,\"count\":2,\"targets\":[\"0x80012000\",\"0x80013000\"]}\n");
  EXPECT_EQ(serve(R"({"cmd":"fntrace_arm_clear","id":2})").text, "{\"id\":2,\"ok\":true}\n");
  // The reply says only ok, so the list itself is read to prove that it was emptied.
  EXPECT_EQ(fntrace_arm_count(), 0u);

  // Any non-zero start value will do: the zero read afterwards can then come only from the
  // command.
  g_fntrace_entry_seq = 7;
  EXPECT_EQ(serve(R"({"cmd":"fntrace_clear","id":3})").text, "{\"id\":3,\"ok\":true}\n");
  EXPECT_EQ(g_fntrace_entry_seq, 0u);
}

TEST_F(DebugDispatch, TailSetAndCounters) {
  // The comparisons are exact, down to the line ends: these dispatch replies finish with two
  // newlines, while dispatch_stats finishes with one.
  EXPECT_EQ(serve(R"({"cmd":"dispatch_tail","id":1,"count":"9"})").text,
            "{\"id\":1,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[]}\n\n");
  EXPECT_EQ(serve(R"({"cmd":"dispatch_check","id":2,"addr":"0x80012000"})").text,
            "{\"id\":2,\"ok\":true,\"addr\":\"0x80012000\",\"found\":false,\"total\":0}\n\n");
  // A missing address is looked up as 0 instead of being refused.
  EXPECT_EQ(serve(R"({"cmd":"dispatch_check","id":2})").text,
            "{\"id\":2,\"ok\":true,\"addr\":\"0x00000000\",\"found\":false,\"total\":0}\n\n");

  // Earlier cases may have recorded misses already, so both counters are taken as baselines.
  const uint64_t misses = crash_trace_unknown_seq_get();
  const uint32_t unique = debug_unknown_distinct();
  // Three records of two addresses raise the total by 3 and the distinct count by 2. The mask
  // drops the top three address bits, so 0x80031000 is recorded with physical address 0x00031000.
  // Neither address may be recorded earlier in the process, or the distinct count would rise by
  // less.
  for (uint32_t pc : {0x80031000u, 0x80031000u, 0x80032000u}) psx_unknown_dispatch_record(pc, pc & 0x1FFFFFFF, 0, 0, 0);
  g_dispatch_static_hits = 41;
  EXPECT_EQ(serve(R"({"cmd":"dispatch_stats","id":3})").text,
            "{\"id\":3,\"ok\":true,\"static_hits\":41,\"miss_total\":" + std::to_string(misses + 3) +
                ",\"miss_unique\":" + std::to_string(unique + 2) + "}\n");
  // The counter is global, so the made-up value is taken out again.
  g_dispatch_static_hits = 0;
}

TEST_F(DebugDispatch, EventRingTailAndClear) {
  // The ring is shared by the whole process; without this clear the total of 0 below would depend
  // on which cases ran before.
  EXPECT_EQ(serve(R"({"cmd":"event_ring_clear","id":1})").text, "{\"id\":1,\"ok\":true,\"cleared\":true}\n\n");
  EXPECT_EQ(serve(R"({"cmd":"event_ring_tail","id":2})").text,
            "{\"id\":2,\"ok\":true,\"ring\":{\"total\":0,\"events\":[]}}\n");
  for (uint16_t kind : {EVENT_RING_IRQ_DELIVER, EVENT_RING_DMA_KICK, EVENT_RING_DMA_DONE}) event_ring_record(kind, 2);
  // n 0 asks for one event, which the ring's buffer has room for.
  const std::string one = serve(R"({"cmd":"event_ring_tail","id":3,"n":0})").text;
  EXPECT_TRUE(test_support::valid_json(one)) << one;
  // rfind from position 0 is a prefix test. The total stays 3, the number recorded, though only
  // one event is asked for.
  EXPECT_EQ(one.rfind("{\"id\":3,\"ok\":true,\"ring\":{\"total\":3,\"events\":[{", 0), 0u) << one;
  // These five characters close the event, the list, the ring object and the reply, then end the
  // line.
  EXPECT_EQ(one.substr(one.size() - 5), "}]}}\n");
  event_ring_clear();
}

TEST_F(DebugDispatch, TracedDispatchDumpOfAnArmedFunction) {
  fntrace_clear();
  // With no filters given, the reply shows the defaults: a sequence window of 0 to 0 and a target
  // range over all 32-bit addresses.
  EXPECT_EQ(serve(R"({"cmd":"fntrace_dump","id":1})").text,
            "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"seq_lo\":0,\"seq_hi\":0,\"target_lo\":\"0x00000000\","
            "\"target_hi\":\"0xFFFFFFFF\",\"armed\":0,\"entries\":[],\"emitted\":0}\n");

  fntrace_arm(0x80012000);
  PsxCpuContext ctx{};
  // Each argument register gets a value of its own, so swapped fields would show: register 4 holds
  // 0x1110 x 4 = 0x4440 and register 7 holds 0x7770.
  for (int r = 4; r < 8; ++r) ctx.gpr[r] = 0x1110 * uint32_t(r);  // a0..a3
  ctx.gpr[29] = 0x801FFF00;
  ctx.gpr[31] = 0x80011234;
  fntrace_record(&ctx, 0x80013000);  // not armed: not traced
  fntrace_record(&ctx, 0x80012000);
  // Both armed calls count towards the total of 2, but one record is available, and it is the
  // second, with sequence number 1.
  fntrace_record(&ctx, 0x80012000);
  const std::string entry =
      "{\"seq\":1,\"target\":\"0x80012000\",\"ra\":\"0x80011234\",\"a0\":\"0x00004440\",\"a1\":\"0x00005550\","
      "\"a2\":\"0x00006660\",\"a3\":\"0x00007770\",\"s3\":\"0x00000000\",\"sp\":\"0x801FFF00\",\"frame\":0}";
  // Upper bounds are exclusive: a target_hi equal to the target lists nothing, and neither does
  // the window from 1 to 1. Without any window keys, 0 to 0 still lists the record. Addresses are
  // read as hex without a 0x prefix.
  const struct {
    const char* keys;
    std::string tail;
  } cases[] = {
      {"", "\"seq_lo\":0,\"seq_hi\":0,\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\",\"armed\":1,"
           "\"entries\":[" + entry + "],\"emitted\":1}\n"},
      {R"(,"target_lo":"80012001")", "\"entries\":[],\"emitted\":0}\n"},
      {R"(,"target_hi":"80012000")", "\"entries\":[],\"emitted\":0}\n"},
      {R"(,"seq_lo":0)", "\"seq_lo\":1,\"seq_hi\":2,"},  // raised to the one record kept
      {R"(,"seq_lo":0,"seq_hi":1)", "\"seq_lo\":1,\"seq_hi\":1,"},
      {R"(,"seq_lo":0,"seq_hi":1)", "\"entries\":[],\"emitted\":0}\n"},
  };
  for (const auto& c : cases) {
    const std::string reply = serve(std::string(R"({"cmd":"fntrace_dump","id":2)") + c.keys + "}").text;
    // The filters narrow the entries only; total and available stay the same in every reply.
    EXPECT_EQ(reply.rfind("{\"id\":2,\"ok\":true,\"total\":2,\"available\":1,", 0), 0u) << reply;
    EXPECT_NE(reply.find(c.tail), std::string::npos) << c.keys << ": " << reply;
  }
}

TEST_F(DebugDispatch, UnknownDispatchTailAndSummaries) {
  // This is the number the next record will get. The four records below take before to before + 3,
  // so a tail of 2 must open at before + 2, the third one, for 0x00E00010.
  const uint64_t before = crash_trace_unknown_seq_get();
  // Two addresses new to the table: 0x00E0_0010 three times, 0x00E0_0020 once.
  for (uint32_t phys : {0x00E00010u, 0x00E00020u, 0x00E00010u, 0x00E00010u})
    psx_unknown_dispatch_record(0x80000000u | phys, phys, 0x80011111, 1, 2);

  const std::string tail = serve(R"({"cmd":"unknown_dispatch_log","id":1,"tail":2})").text;
  EXPECT_EQ(count_of(tail, "{\"seq\":"), 2u) << tail;
  EXPECT_NE(tail.find("\"tail\":2,\"entries\":[{\"seq\":" + std::to_string(before + 2) +
                      ",\"addr\":\"0x80E00010\",\"phys\":\"0x00E00010\",\"ra\":\"0x80011111\",\"a0\":\"0x00000001\","
                      "\"a1\":\"0x00000002\","),
            std::string::npos)
      << tail;
  EXPECT_EQ(tail.substr(tail.size() - 3), "]}\n");

  // The first summary reports the counts since the last one, highest
  // first, and rebuilds them from the ring; the second repeats the rebuilt
  // counts.
  const std::string first = serve(R"({"cmd":"unknown_dispatch_log","id":2})").text;
  // The order of the two requests matters, because the first one changes the counts that the
  // second reports.
  const std::string second = serve(R"({"cmd":"unknown_dispatch_log","id":2})").text;
  const size_t a = first.find("{\"phys\":\"0x00E00010\",\"count\":");
  const size_t b = first.find("{\"phys\":\"0x00E00020\",\"count\":");
  ASSERT_NE(a, std::string::npos) << first;
  ASSERT_NE(b, std::string::npos) << first;
  // Three records outrank one, so 0x00E00010 must come first.
  EXPECT_LT(a, b);
  EXPECT_NE(first.find("{\"phys\":\"0x00E00010\",\"count\":3}"), std::string::npos) << first;
  EXPECT_NE(second.find("{\"phys\":\"0x00E00010\",\"count\":3}"), std::string::npos) << second;
  EXPECT_NE(second.find("{\"phys\":\"0x00E00020\",\"count\":1}"), std::string::npos) << second;

  // A full ring: the tail starts at the oldest record held and stops where
  // the 2 MiB reply is full, well before the 65,536 records.
  for (uint32_t i = 0; i < 65536; ++i) psx_unknown_dispatch_record(0x80E00010u, 0x00E00010u, i, 0, 0);
  // Read after the loop has filled the ring, so the oldest record still held is total - 65536.
  const uint64_t total = crash_trace_unknown_seq_get();
  const std::string big = serve(R"({"cmd":"unknown_dispatch_log","id":3,"tail":100000})").text;
  // Valid JSON shows that the cut falls between whole entries and that the list is still closed.
  EXPECT_TRUE(test_support::valid_json(big)) << big.substr(big.size() - 200);
  const std::vector<uint64_t> seqs = debug_fixture::seqs_of(big);
  ASSERT_FALSE(seqs.empty());
  EXPECT_EQ(seqs.front(), total - 65536);
  EXPECT_LT(seqs.size(), 65536u);
  // 2,096,896 is 256 bytes short of 2 MiB: the reply must come that close to its limit without
  // passing it.
  EXPECT_GT(big.size(), 2096896u);
  EXPECT_LE(big.size(), size_t(2) << 20);
}

}  // namespace
