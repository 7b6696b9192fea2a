// Function trace: arming (directly and from the environment), the traced
// function entries and the frozen log, game-start detection with its
// consequences, the dispatch and stack-switch rings, and the event ring.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "debug/debug_server.h"
#include "debug/parity_trace.h"
#include "guest_fixture.h"
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/memory/memory.h"

// The boot-state capture the game start requests (the state subsystem's).
static int s_boot_captures;
extern "C" void boot_state_trigger_capture(PsxCpuContext*) { ++s_boot_captures; }

namespace {

using guest_fixture::rd;
using guest_fixture::wr;

class FntraceTest : public GuestCoreTest {
 protected:
  void SetUp() override {
    GuestCoreTest::SetUp();
    fntrace_arm_clear();
    fntrace_clear();
    g_insn_log_frozen = 0;
  }
};

TEST_F(FntraceTest, ArmingKeepsOneEntryPerAddressAndAtMost32) {
  fntrace_arm(0x80010000);
  fntrace_arm(0x80010000);
  EXPECT_EQ(fntrace_arm_count(), 1u);
  for (uint32_t i = 1; i <= 40; ++i) fntrace_arm(0x80010000 + 4 * i);
  EXPECT_EQ(fntrace_arm_count(), 32u);
  EXPECT_EQ(fntrace_arm_get(31), 0x80010000u + 4 * 31);
  EXPECT_EQ(fntrace_arm_get(32), 0u);
  fntrace_arm(0xFFFFFFFF);  // arm-all: the list stays
  EXPECT_EQ(fntrace_arm_count(), 32u);
  fntrace_arm(0);
  EXPECT_EQ(fntrace_arm_count(), 0u);
}

TEST_F(FntraceTest, ArmingFromTheEnvironment) {
  struct Case {
    const char* value;
    uint32_t count;
    bool traces_any;  // arm-all set
  } cases[] = {
      {"0x80010000, all;0", 0, false},  // armed, all, then cleared
      {"0x80010000,ALL", 1, true},
      {"017 12abc xyz\t0x80010000", 3, false},  // octal, digits then letters, no digits
  };
  for (const Case& c : cases) {
    fntrace_arm_clear();
    setenv("PSX_TEST_FNTRACE_ARM", c.value, 1);
    fntrace_arm_from_env("PSX_TEST_FNTRACE_ARM");
    EXPECT_EQ(fntrace_arm_count(), c.count) << c.value;
    const uint64_t seq = g_fntrace_entry_seq;
    fntrace_record(&ctx, 0x80123000);  // armed by nothing but arm-all
    EXPECT_EQ(g_fntrace_entry_seq - seq, c.traces_any ? 1u : 0u) << c.value;
  }
  fntrace_arm_clear();
  setenv("PSX_TEST_FNTRACE_ARM", "017 12abc", 1);
  fntrace_arm_from_env("PSX_TEST_FNTRACE_ARM");
  EXPECT_EQ(fntrace_arm_get(0), 15u);
  EXPECT_EQ(fntrace_arm_get(1), 12u);
  unsetenv("PSX_TEST_FNTRACE_ARM");
}

// The parity trace is armed and disarmed between dispatches, as the debug
// server does while the game runs: each dispatch is recorded exactly while
// the trace is armed.
TEST_F(FntraceTest, ParityTraceArmedAfterStartSeesTheNextDispatch) {
  parity_trace_arm(0);
  parity_trace_reset();
  const struct Step {
    int arm;
    uint32_t pc;
    uint64_t total;  // events after the dispatch
  } steps[] = {
      {0, 0x80010000, 0}, {1, 0x80010004, 1}, {1, 0x80010008, 2}, {0, 0x8001000C, 2}, {1, 0x80010010, 3},
  };
  for (const Step& s : steps) {
    parity_trace_arm(s.arm);
    fntrace_record(&ctx, s.pc);
    EXPECT_EQ(parity_trace_total(), s.total) << std::hex << s.pc;
  }
  ParityTraceRecord r{};
  ASSERT_EQ(parity_trace_get(&r, 1), 1);
  EXPECT_EQ(r.pc, 0x80010010u);
  parity_trace_arm(0);
  parity_trace_reset();
}

TEST_F(FntraceTest, ArmedEntryRecordsTheCall) {
  fntrace_arm(0x80010000);
  ctx.gpr[4] = 0xA0;
  ctx.gpr[19] = 0x53;
  ctx.gpr[31] = 0x80020008;
  ctx.gpr[29] = 0x801FFF00;
  fntrace_record(&ctx, 0x80010004);
  EXPECT_EQ(g_fntrace_entry_seq, 0u);
  fntrace_record(&ctx, 0x80010000);
  ASSERT_EQ(g_fntrace_entry_seq, 1u);
  EXPECT_EQ(g_fntrace_entry.pc, 0x80010000u);
  EXPECT_EQ(g_fntrace_entry.a0, 0xA0u);
  EXPECT_EQ(g_fntrace_entry.s3, 0x53u);
  EXPECT_EQ(g_fntrace_entry.ra, 0x80020008u);
  EXPECT_EQ(g_fntrace_entry.sp, 0x801FFF00u);
}

// PSX_FNTRACE_ALL is read once per process: a fresh one runs the case.
TEST_F(FntraceTest, TraceAllRecordsTheJumpToZeroThenFreezes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("PSX_FNTRACE_ALL", "1", 1);
  EXPECT_EXIT(
      {
        fntrace_record(&ctx, 0x80010000);
        fntrace_record(&ctx, 0x00000000);
        const bool frozen = g_insn_log_frozen;
        const uint64_t after_zero = g_fntrace_entry_seq;
        fntrace_record(&ctx, 0x80010004);
        std::_Exit(after_zero == 2 && frozen && g_fntrace_entry_seq == 2 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  unsetenv("PSX_FNTRACE_ALL");
}

TEST_F(FntraceTest, TheGameStartsOnceAtItsEntry) {
  for (uint32_t a = 0; a < 16; a += 4) wr(0x80000000 + a, 0x11111111);
  s_boot_captures = 0;
  fntrace_set_game_range(0x80010000, 0x1000);
  fntrace_record(&ctx, 0xBFC00000);
  fntrace_record(&ctx, 0x80010004);
  EXPECT_FALSE(fntrace_is_game_started());
  fntrace_record(&ctx, 0xA0010000);  // any segment of the entry
  EXPECT_TRUE(fntrace_is_game_started());
  EXPECT_EQ(s_boot_captures, 1);
  for (uint32_t a = 0; a < 16; a += 4) EXPECT_EQ(rd(0x80000000 + a), 0u) << a;
  wr(0x80000000, 0x11111111);
  fntrace_record(&ctx, 0x80010000);
  EXPECT_EQ(s_boot_captures, 1);
  EXPECT_EQ(rd(0x80000000), 0x11111111u);
  fntrace_set_game_range(0x80010000, 0);  // a new game range starts over
  EXPECT_FALSE(fntrace_is_game_started());
}

TEST_F(FntraceTest, RingsKeepRecentDispatchesAndStackSwitches) {
  const uint64_t dispatched = g_fntrace_dispatch_seq, switches = g_fntrace_stack_seq;
  ctx.gpr[31] = 0x80020008;
  ctx.gpr[29] = 0x801FFF00;
  fntrace_record(&ctx, 0x80010000);
  ctx.gpr[29] = 0x801FFE00;  // same 64 KiB: no switch
  fntrace_record(&ctx, 0x80010010);
  ctx.gpr[29] = 0x801E0000;
  fntrace_record(&ctx, 0x80010020);
  ASSERT_EQ(g_fntrace_dispatch_seq, dispatched + 3);
  const DispatchTailEntry& last = g_fntrace_dispatch_ring[(dispatched + 2) % PSX_DISPATCH_TAIL_ENTRIES];
  EXPECT_EQ(last.pc, 0x80010020u);
  EXPECT_EQ(last.ra, 0x80020008u);
  EXPECT_EQ(last.sp, 0x801E0000u);
  ASSERT_GE(g_fntrace_stack_seq, switches + 1);
  const StackSwitchEntry& sw = g_fntrace_stack_ring[(g_fntrace_stack_seq - 1) % PSX_STACK_SWITCH_ENTRIES];
  EXPECT_EQ(sw.prev_sp, 0x801FFF00u);  // the first sp seen in its 64 KiB
  EXPECT_EQ(sw.new_sp, 0x801E0000u);
  EXPECT_EQ(sw.pc, 0x80010020u);
  EXPECT_EQ(sw.kernel_word, guest_fixture::tcb(0));  // the current TCB
}

TEST(EventRing, KeepsTheLatestAndCountsAll) {
  event_ring_clear();
  for (uint32_t i = 0; i < 300; ++i) event_ring_record_aux(EVENT_RING_IRQ_GATE, i, 0xAB);
  char text[2048];
  const size_t n = event_ring_dump_json(text, sizeof text, 0);
  const std::string json(text, n);
  EXPECT_EQ(json.rfind("{\"total\":300,\"events\":[{\"seq\":299,", 0), 0u) << json;
  EXPECT_NE(json.find("\"kind\":\"IRQ_GATE\",\"mode\":\"STATIC\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"detail\":43,\"aux\":\"0x000000AB\"}]}"), std::string::npos) << json;  // 299 & 0xFF
  EXPECT_EQ(json.find("\"seq\":298"), std::string::npos);

  const std::string dir = guest_fixture::temp_dir();
  EXPECT_EQ(event_ring_dump_file((dir + "/events.json").c_str()), 1);
  EXPECT_EQ(guest_fixture::read_file(dir + "/events.json").rfind("[{\"seq\":299,", 0), 0u);
  EXPECT_EQ(event_ring_dump_file((dir + "/missing/events.json").c_str()), -1);
  event_ring_clear();
  EXPECT_EQ(event_ring_dump_file((dir + "/events.json").c_str()), 0);
  EXPECT_EQ(guest_fixture::read_file(dir + "/events.json"), "[]\n");
}

}  // namespace
