// The window and snapshot commands over loopback: the call/return window's
// arming forms and its list, the event ring file, the event-control-block
// walks and the live walk from guest memory, and the serial port's windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "debug/debug_server.h"
#include "debug/rings.h"
#include "debug_fixture.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "support/json_check.h"

namespace {

using debug_fixture::count_of;
using debug_fixture::error;
using debug_fixture::serve;

class DebugWindows : public ::testing::Test {
 protected:
  // The assertions are fatal, so a server that fails to start skips the test body. The init also
  // empties the rings, which the sequence numbers expected below depend on.
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
  }
  // These globals outlive a test. The sequence must restart at 0 for the list's total to hold, and
  // the CPU pointer may refer to a context on the stack of a test body that has already returned.
  void TearDown() override {
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
    debug_server_set_cpu(nullptr);
  }
  // Checks that the reply is valid JSON before handing it back, so the tests can search it for
  // fragments.
  std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
};

TEST_F(DebugWindows, CallReturnWindowArmingForms) {
  // The cases run in order. The second gives lo alone and must leave the window of the first
  // armed. The third stores its bounds but does not arm, because hi equals lo. The fourth also
  // lacks hi, yet a lo of 0 disarms instead of failing. In the fifth, disarm wins over a pair of
  // bounds that would otherwise arm.
  struct Case {
    const char* request;
    const char* reply;
    uint32_t lo, hi;
  } cases[] = {
      {R"({"cmd":"callret_watch","id":1,"lo":"0x80010000","hi":"0x80020000"})",
       "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"armed\":true}\n\n", 0x80010000, 0x80020000},
      {R"({"cmd":"callret_watch","id":2,"lo":"0x80030000"})",
       "{\"id\":2,\"ok\":false,\"error\":\"lo without hi\",\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\","
       "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n\n",
       0x80010000, 0x80020000},
      {R"({"cmd":"callret_watch","id":3,"lo":"0x80010000","hi":"0x80010000"})",
       "{\"id\":3,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\",\"armed\":false,"
       "\"note\":\"empty window (hi <= lo) - NOT recording\"}\n\n",
       0x80010000, 0x80010000},
      {R"({"cmd":"callret_watch","id":4,"lo":"0"})",
       "{\"id\":4,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
       "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n\n",
       0, 0},
      {R"({"cmd":"callret_watch","id":5,"disarm":true,"lo":"0x1","hi":"0x2"})",
       "{\"id\":5,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n\n", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serve(c.request).text, c.reply) << c.request;
    // The globals are checked beside the reply, since they are the window itself and the reply
    // only reports it.
    EXPECT_EQ(g_callret_lo, c.lo) << c.request;
    EXPECT_EQ(g_callret_hi, c.hi) << c.request;
  }

  // The list: the newest 64 of 70 records, oldest first.
  for (uint32_t i = 0; i < 70; ++i) {
    // The sequence counts every record ever written, and its remainder picks the slot; it starts
    // at 0 here, so the total comes out as 70.
    PsxCallRetRecord& r = g_callret_ring[g_callret_seq++ % PSX_CALLRET_RING];
    r = PsxCallRetRecord{};
    r.call_pc = 0x80010000 + 4 * i;
    r.outcome = 3;
  }
  // The newest holds a distinct value in every member.
  PsxCallRetRecord& last = g_callret_ring[(g_callret_seq - 1) % PSX_CALLRET_RING];
  // The values are given by position, so adding or moving a member of the record shifts them. The
  // reply uses another order: path, the 4 here, comes ninth in the record but fifth in the text,
  // and esc is printed before in_exc.
  last = PsxCallRetRecord{7,          2,          0x80010114, 0x80020000, 0x801FFF00, 0x80010200, 0x11, 0x13, 4,
                          0x80010118, 0x80010208, 0x801FFF08, 0x16,       0x19,       0x29,       1,    8,    9,
                          3,          5,          6,          2,          0x80021000};
  // A request with neither bounds nor disarm lists the records and leaves the window alone.
  const std::string list = ask(R"({"cmd":"callret_watch","id":6})");
  EXPECT_EQ(count_of(list, "\"cyc\":"), 64u);
  // 70 records less the 64 shown skips the first 6, so the list opens with i = 6, whose pc is
  // 0x80010000 + 4 * 6 = 0x80010018.
  EXPECT_NE(list.find("\"total\":70,\"entries\":[{\"cyc\":0,\"f\":0,\"pc\":\"0x80010018\",\"tgt\":\"0x00000000\","
                      "\"path\":3"),
            std::string::npos)
      << list.substr(0, 300);
  EXPECT_NE(list.find(",{\"cyc\":7,\"f\":2,\"pc\":\"0x80010114\",\"tgt\":\"0x80020000\",\"path\":4,"
                      "\"sp_b\":\"0x801FFF00\",\"ra_b\":\"0x80010200\",\"s0_b\":\"0x00000011\",\"s3_b\":\"0x00000013\","
                      "\"pc_a\":\"0x80010118\",\"ra_a\":\"0x80010208\",\"sp_a\":\"0x801FFF08\",\"s0_a\":\"0x00000016\","
                      "\"s3_a\":\"0x00000019\",\"v0_a\":\"0x00000029\",\"bail\":1,\"rfe\":8,\"esc\":3,\"in_exc\":9,"
                      "\"dstatic\":5,\"dblocks\":6,\"dexc\":2,\"last_func\":\"0x80021000\"}]}"),
            std::string::npos)
      << list.substr(list.size() - 600);
}

TEST_F(DebugWindows, EventRingFileLiesBeneathTheOutputFolder) {
  // The process id keeps test processes that run at the same time from sharing a file.
  const std::string name = "event_ring_" + std::to_string(getpid()) + ".json";
  const std::string r = serve(R"({"cmd":"event_ring_dump","id":1,"path":")" + name + "\"}").text;
  EXPECT_EQ(r.rfind("{\"id\":1,\"ok\":true,\"file\":\"" + name + "\",\"entries\":", 0), 0u) << r;
  // The bare name is looked up in the working directory, so that is the output folder here.
  EXPECT_TRUE(std::filesystem::exists(name));
  std::filesystem::remove(name);
  // A path that climbs out of the folder is refused with an error.
  EXPECT_EQ(serve(R"({"cmd":"event_ring_dump","id":2,"path":"../e.json"})").text,
            error(2, "path outside the debug output folder"));
}

TEST_F(DebugWindows, EventBlockWalksAndTheLiveWalk) {
  // An empty ring still gives a closed array, with nothing in it but the line break.
  EXPECT_NE(ask(R"({"cmd":"evcb_walk_dump","id":1})").find("\"shown\":0,\"snapshots\":[\n]}"), std::string::npos);
  DebugRings& rings = debug_rings();
  for (uint32_t i = 0; i < 3; ++i) {
    EvcbSnapshotRecord* s = debug_ring_append(rings.evcb);
    // Only the third snapshot is an exit, with class 0xF0000001 + 2 = 0xF0000003. Finding both in
    // a reply limited to two shows that the count keeps the newest.
    s->exit = i == 2;
    s->entry_count = 1;
    s->blocks[0].cls = 0xF0000001u + i;
  }
  const std::string walks = ask(R"({"cmd":"evcb_walk_dump","id":2,"count":2})");
  EXPECT_EQ(count_of(walks, "\"fn_entry_seq\""), 2u);
  EXPECT_NE(walks.find("\"tag\":\"exit\""), std::string::npos);
  EXPECT_NE(walks.find("\"class\":\"0xF0000003\""), std::string::npos) << walks;

  // Has to run before the context is set below: without a CPU the live walk answers an error.
  EXPECT_EQ(serve(R"({"cmd":"evcb_snapshot","id":3})").text, error(3, "no cpu ptr"));
  PsxCpuContext ctx{};
  psx_cpu_context_reset(&ctx);
  // Register 4 is a0 in the MIPS convention, and the reply reports it under that name.
  ctx.gpr[4] = 0x1234;
  debug_server_set_cpu(&ctx);
  psx_write_word(0x120, 0x80004000u);  // the table and its size: two blocks
  // The size is 59 bytes at 28 per block; the 3 left over do not make a block, so entry_count is
  // 2.
  psx_write_word(0x124, 2 * 28 + 3);
  // The table pointer is 0x80004000, but the blocks are written at 0x4000, which reaches the same
  // memory. The class is the first word of a block.
  psx_write_word(0x4000, 0xF2000000u);
  // Offset 16 of the second block holds its handler, so the walk must step by 28 bytes to find it.
  psx_write_word(0x4000 + 28 + 16, 0x80050000u);
  const std::string live = ask(R"({"cmd":"evcb_snapshot","id":4})");
  // A live walk reports 2^64 - 1, all bits set, as its seq, which keeps it apart from numbered
  // snapshots.
  EXPECT_NE(live.find("\"seq\":18446744073709551615,"), std::string::npos) << live;
  EXPECT_NE(live.find("\"evcb_base\":\"0x80004000\",\"evcb_total_bytes\":59,\"entry_count\":2,\"a0\":\"0x00001234\""),
            std::string::npos)
      << live;
  EXPECT_NE(live.find("{\"i\":0,\"class\":\"0xF2000000\""), std::string::npos);
  EXPECT_NE(live.find("\"fhandler\":\"0x80050000\"}"), std::string::npos) << live;
}

TEST_F(DebugWindows, SerialPortWindows) {
  // These three windows are centred on byte_seq and have no default for it; the trace window below
  // needs seq instead.
  for (const char* cmd : {"sio_irq_window", "sio_ctrl_reg_window", "sio_pc_window"})
    EXPECT_EQ(serve(std::string("{\"cmd\":\"") + cmd + "\",\"id\":1}").text, error(1, "missing byte_seq")) << cmd;
  EXPECT_EQ(serve(R"({"cmd":"sio_trace_window","id":1})").text, error(1, "missing seq"));
  // Reaching 10 back from 5 would go below zero, and the reply must still be valid JSON.
  EXPECT_TRUE(test_support::valid_json(serve(R"({"cmd":"sio_irq_window","id":2,"byte_seq":5,"before":10})").text));
  EXPECT_TRUE(test_support::valid_json(serve(R"({"cmd":"sio_trace_window","id":2,"seq":0})").text));

  DebugRings& rings = debug_rings();
  for (uint32_t i = 0; i < 4; ++i) {
    SioCtrlRecord* r = debug_ring_append(rings.sio_ctrl);
    // The byte_seq values are 0, 2, 4 and 6 while the ring's own seq runs from 0 to 3, so the two
    // cannot be confused in the replies.
    r->byte_seq = 2 * i;
    r->value = 0x1000 + i;
  }
  // byte_seq 3 before 10: the lower end is 0, the upper 3 + 1.
  const std::string window = ask(R"({"cmd":"sio_ctrl_reg_window","id":3,"byte_seq":3,"before":10,"after":1})");
  // Both ends count: byte_seq 4 lies on the upper end and is listed as seq 2, while 6 is left out.
  EXPECT_EQ(debug_fixture::seqs_of(window), (std::vector<uint64_t>{0, 1, 2})) << window;
  // With a count of 1 the trace keeps the newest record, seq 3, whose value is 0x1000 + 3.
  const std::string trace = ask(R"({"cmd":"sio_ctrl_reg_trace","id":4,"count":1})");
  EXPECT_EQ(debug_fixture::seqs_of(trace), std::vector<uint64_t>{3});
  EXPECT_NE(trace.find("\"value\":\"0x00001003\""), std::string::npos);
  // A lower address without an upper one is accepted here, unlike in callret_watch, and the empty
  // ring answers with no entries.
  EXPECT_EQ(serve(R"({"cmd":"sio_pc_window","id":5,"byte_seq":4,"addr_lo":"0x1"})").text,
            "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":4,\"entries\":[],\"emitted\":0}\n");
}

}  // namespace
