// The core's control-flow rings after a real run: the rings guest program,
// translated as the game, stores forty times to the watched word, yields to
// a second thread on its own stack and takes VBlank interrupts; the ring
// commands answer over loopback.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "guest_harness.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/memory/memory.h"
#include "support/json_check.h"

namespace {

using debug_fixture::serve;
using debug_fixture::count_of;
using test_support::valid_json;

class RingsGuest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GT(debug_fixture::start_server(), 0);
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
    ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
    // Every interpreted call in RAM is recorded.
    serve(R"({"cmd":"callret_watch","id":1,"lo":"0x80000000","hi":"0x80200000"})");
    guest::run_from_reset(ctx);
    ASSERT_NE(guest::console().find("PASS rings"), std::string::npos) << guest::console();
    const size_t at = guest::console().find("rings: store ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(sscanf(guest::console().c_str() + at, "rings: store %x stack %x", &store_pc, &stack_top), 2);
    const size_t calls = guest::console().find("rings: calls ");
    ASSERT_NE(calls, std::string::npos);
    ASSERT_EQ(sscanf(guest::console().c_str() + calls, "rings: calls %x target %x", &calls_buf, &callee), 2);
  }
  static void TearDownTestSuite() { debug_server_set_cpu(nullptr); }
  static unsigned store_pc, stack_top, calls_buf, callee;
  static PsxCpuContext ctx;
};
unsigned RingsGuest::store_pc = 0, RingsGuest::stack_top = 0, RingsGuest::calls_buf = 0, RingsGuest::callee = 0;
PsxCpuContext RingsGuest::ctx;

TEST_F(RingsGuest, WatchedWordStores) {
  const std::string r = serve(R"({"cmd":"d44_ring","id":1})").text;
  EXPECT_TRUE(valid_json(r)) << r;
  EXPECT_EQ(r.rfind("{\"id\":1,\"ok\":true,\"total\":40,\"entries\":[{\"seq\":8,", 0), 0u) << r;
  EXPECT_EQ(count_of(r, "{\"seq\":"), 32u);
  char pc[40];
  snprintf(pc, sizeof pc, "\"store_pc\":\"0x%08X\"", store_pc);
  EXPECT_EQ(count_of(r, pc), 32u) << r;
  EXPECT_NE(r.find("\"new\":\"0x00001008\""), std::string::npos);
  EXPECT_NE(r.find("\"new\":\"0x00001027\",\"store_pc\""), std::string::npos);
}

TEST_F(RingsGuest, InterruptEntriesAndFrameBounds) {
  const std::string all = serve(R"({"cmd":"irqctx_ring","id":1})").text;
  EXPECT_TRUE(valid_json(all)) << all.substr(0, 300);
  EXPECT_EQ(all.find("\"total\":0,"), std::string::npos) << all.substr(0, 300);
  EXPECT_EQ(all.find("\"emitted\":0}"), std::string::npos);
  EXPECT_NE(all.find("\"frame\":0,"), std::string::npos);
  const std::string none = serve(R"({"cmd":"irqctx_ring","id":2,"frame_lo":5,"frame_hi":9})").text;
  EXPECT_TRUE(valid_json(none)) << none;
  EXPECT_NE(none.find("\"entries\":[],\"emitted\":0}"), std::string::npos) << none;
}

TEST_F(RingsGuest, StackSwitchesOfTheYield) {
  const std::string r = serve(R"({"cmd":"sp_ring","id":1,"count":512})").text;
  EXPECT_TRUE(valid_json(r)) << r.substr(0, 300);
  EXPECT_EQ(r.find("\"total\":0,"), std::string::npos);
  // Into the worker's stack and back out of it.
  bool into = false, out = false;
  for (size_t at = r.find("\"prev_sp\":\""); at != std::string::npos; at = r.find("\"prev_sp\":\"", at + 1)) {
    const unsigned prev = unsigned(std::stoul(r.substr(at + 11, 10), nullptr, 16));
    const unsigned next = unsigned(std::stoul(r.substr(at + 33, 10), nullptr, 16));
    const auto in_worker = [](unsigned sp) { return sp <= stack_top && sp + 2048 > stack_top; };
    into |= !in_worker(prev) && in_worker(next);
    out |= in_worker(prev) && !in_worker(next);
  }
  EXPECT_TRUE(into) << r.substr(0, 600);
  EXPECT_TRUE(out) << r.substr(0, 600);
}

TEST_F(RingsGuest, DispatchTail) {
  const std::string many = serve(R"({"cmd":"disp_ring","id":1,"count":500})").text;
  EXPECT_TRUE(valid_json(many)) << many.substr(0, 300);
  EXPECT_EQ(count_of(many, "{\"seq\":"), 128u);
  const uint64_t total = g_fntrace_dispatch_seq;
  const std::string one = serve(R"({"cmd":"disp_ring","id":2,"count":0})").text;
  char last[80];
  snprintf(last, sizeof last, "\"entries\":[{\"seq\":%llu,", static_cast<unsigned long long>(total - 1));
  EXPECT_NE(one.find(last), std::string::npos) << one;
  char target[40];
  snprintf(target, sizeof target, "\"target\":\"0x%08X\"", g_fntrace_dispatch_ring[(total - 1) % 128].pc);
  EXPECT_NE(one.find(target), std::string::npos) << one;
  EXPECT_EQ(count_of(one, "{\"seq\":"), 1u);
}

// A member of a JSON text from at on: the characters after "name": up to
// the next comma or brace, quotes removed.
std::string member_after(const std::string& text, size_t at, const char* name) {
  const std::string key = std::string("\"") + name + "\":";
  const size_t from = text.find(key, at);
  if (from == std::string::npos) return "";
  const size_t begin = from + key.size(), end = text.find_first_of(",}", begin);
  std::string value = text.substr(begin, end - begin);
  if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// The buffer's code ran interpreted: its JALR shows in the call/return
// window with the compiled callee and the state it returned with (back at
// the return address, the caller's stack, 41 in v0), and its entry
// in the per-PC table.
TEST_F(RingsGuest, InterpretedCallsAndTheirEntry) {
  const std::string window = serve(R"({"cmd":"callret_watch","id":1})").text;
  EXPECT_TRUE(valid_json(window)) << window.substr(0, 400);
  char call[96], back[16];
  snprintf(call, sizeof call, "\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\"", calls_buf + 8, callee);
  snprintf(back, sizeof back, "0x%08X", calls_buf + 16);
  EXPECT_EQ(count_of(window, call), 3u) << window.substr(0, 600);
  for (size_t at = window.find(call); at != std::string::npos; at = window.find(call, at + 1)) {
    const std::string entry = window.substr(at, window.find('}', at) - at);
    EXPECT_EQ(member_after(window, at, "path"), "1") << entry;  // the compiled main executable
    EXPECT_EQ(member_after(window, at, "pc_a"), back) << entry;
    EXPECT_EQ(member_after(window, at, "ra_a"), back) << entry;
    EXPECT_EQ(member_after(window, at, "sp_a"), member_after(window, at, "sp_b")) << entry;
    EXPECT_EQ(member_after(window, at, "v0_a"), "0x00000029") << entry;
    EXPECT_EQ(member_after(window, at, "bail"), "0") << entry;
  }
  const std::string stats = serve(R"({"cmd":"dirty_ram_stats","id":2})").text;
  EXPECT_TRUE(valid_json(stats)) << stats.substr(0, 400);
  char entry[48];
  snprintf(entry, sizeof entry, "{\"pc\":\"0x%08X\",\"hits\":", calls_buf & 0x1FFFFFFFu);
  EXPECT_NE(stats.find(entry), std::string::npos) << stats.substr(0, 600);
}

// The test ROM's image record against the ROM it loaded, and the live walk
// of the event blocks its kernel keeps (16 of 28 bytes, at the words 0x120
// and 0x124).
TEST_F(RingsGuest, BiosImageAndTheKernelsEventBlocks) {
  const std::string info = serve(R"({"cmd":"bios_info","id":1})").text;
  EXPECT_TRUE(valid_json(info)) << info;
  EXPECT_NE(info.find("\"match\":1}"), std::string::npos) << info;
  debug_server_set_cpu(&ctx);
  const std::string live = serve(R"({"cmd":"evcb_snapshot","id":2})").text;
  EXPECT_TRUE(valid_json(live)) << live.substr(0, 400);
  char base[128];
  snprintf(base, sizeof base, "\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":448,\"entry_count\":16,",
           psx_read_word(0x120));
  EXPECT_NE(live.find(base), std::string::npos) << live.substr(0, 400);
  EXPECT_EQ(count_of(live, "{\"i\":"), 16u);
  EXPECT_NE(live.find("{\"i\":15,"), std::string::npos);
}

}  // namespace
