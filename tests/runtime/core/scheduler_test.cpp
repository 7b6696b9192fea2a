// The scheduler: TCB validity and transfers, the run loop with its thread
// switches, switch-back, resume, requests and failed ends, and the bail
// ledger.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "guest_fixture.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/kernel/syscalls.h"

namespace {

using guest_fixture::define;
using guest_fixture::define_jump;
using guest_fixture::rd;
using guest_fixture::tcb;
using guest_fixture::wr;

using SchedulerTest = GuestCoreTest;

// The word at 0x110 holds the base of the TCB array and the word at 0x114 its size in bytes. A TCB
// takes 192 bytes, so 768 makes four: 0x1000 to 0x1240 are valid and 0x1300 is the first one past.
// An address below the base, 0x0F40, gives the unsigned offset 0xFFFFFF40, which the size check
// has to reject.
TEST_F(SchedulerTest, TcbValidity) {
  struct Case {
    uint32_t base, size, tcb;
    int valid;
  } cases[] = {
      {0x1000, 768, 0x1000, 1},            // first
      {0x1000, 768, 0x1000 + 3 * 192, 1},  // last
      {0x1000, 768, 0x1000 + 4 * 192, 0},  // past the size word
      {0x1000, 768, 0x1010, 0},            // not on a TCB boundary
      {0x1000, 768, 0x0F40, 0},            // below the base (wraps)
      {0, 768, 0x1000, 0},                 // no array
      {0x1000, 0, 0x1000, 0},              // no size
  };
  for (const Case& c : cases) {
    wr(0x110, c.base);
    wr(0x114, c.size);
    EXPECT_EQ(psx_sched_tcb_valid(&ctx, c.tcb), c.valid) << std::hex << c.base << " " << c.size << " " << c.tcb;
  }
}

TEST_F(SchedulerTest, SaveAndRestoreLeaveR0AndK0SlotsAlone) {
  const uint32_t t = tcb(1);
  // Fills the TCB with ones so that a slot the save skips can be told from one it writes, even
  // with 0.
  for (uint32_t off = 0; off < 192; off += 4) wr(t + off, 0xFFFFFFFF);
  for (uint32_t i = 1; i < 32; ++i) ctx.gpr[i] = 0x1000 + i;
  ctx.hi = 0x4111;
  ctx.lo = 0x4222;
  // The save stores SR with its low mode bits moved up by two, as on exception entry: 0x401
  // becomes 0x404. The restore moves them back down, which gives 0x401 again.
  ctx.cop0[PSX_COP0_SR] = 0x401;
  ctx.cop0[PSX_COP0_CAUSE] = 0x20;
  // The ring counter runs on across the tests of a process, so the checks below are relative to
  // its value here.
  const uint64_t ring = g_thread_ctx_ring_seq;
  psx_sched_save_context(&ctx, t, 0x80002000);

  EXPECT_EQ(rd(t + PSX_TCB_REGS), 0xFFFFFFFFu);           // r0
  EXPECT_EQ(rd(t + PSX_TCB_REGS + 4 * 26), 0xFFFFFFFFu);  // k0
  EXPECT_EQ(rd(t + PSX_TCB_REGS + 4 * 31), 0x101Fu);
  EXPECT_EQ(rd(t + PSX_TCB_RESUME_PC), 0x80002000u);
  EXPECT_EQ(rd(t + PSX_TCB_HI), 0x4111u);
  EXPECT_EQ(rd(t + PSX_TCB_LO), 0x4222u);
  EXPECT_EQ(rd(t + PSX_TCB_SR), 0x404u);  // as an exception entry leaves it
  EXPECT_EQ(rd(t + PSX_TCB_CAUSE), 0x20u);

  // A second context with its registers and SR cleared, so that the values checked below can only
  // have come from the TCB.
  PsxCpuContext other = ctx;
  for (uint32_t i = 1; i < 32; ++i) other.gpr[i] = 0;
  other.cop0[PSX_COP0_SR] = 0;
  EXPECT_EQ(psx_sched_restore_context(&other, t), 0x80002000u);
  for (uint32_t i = 1; i < 32; ++i) {
    // k0 has no saved value to compare: the restore loads it with the resume PC, which is checked
    // separately.
    if (i == 26) continue;
    EXPECT_EQ(other.gpr[i], 0x1000 + i) << i;
  }
  EXPECT_EQ(other.gpr[0], 0u);
  EXPECT_EQ(other.gpr[26], 0x80002000u);  // the kernel returns through k0
  EXPECT_EQ(other.cop0[PSX_COP0_SR], 0x401u);
  // One entry for the save, kind 0, and one for the restore, kind 1. The sequence keeps counting
  // past the ring's size, hence the modulo.
  ASSERT_EQ(g_thread_ctx_ring_seq, ring + 2);
  EXPECT_EQ(g_thread_ctx_ring[ring % PSX_THREAD_CTX_RING_ENTRIES].kind, 0);
  EXPECT_EQ(g_thread_ctx_ring[(ring + 1) % PSX_THREAD_CTX_RING_ENTRIES].kind, 1);
}

// Each stop is fatal: status 1 and its message in psx_crash.txt.
TEST_F(SchedulerTest, NonDispatchableResumePointsHalt) {
  // The stops are plain function pointers, so their lambdas capture nothing and get the context as
  // an argument. The address 0x800010C0 in the messages is TCB 1: 0x80001000 + 192.
  struct Case {
    const char* what;
    void (*stop)(PsxCpuContext*);
    const char* message;
  } cases[] = {
      {"save", [](PsxCpuContext* c) { psx_sched_save_context(c, tcb(1), PSX_EXCEPTION_SENTINEL); },
       "fatal: exception sentinel 0x80000048 persisted in TCB 0x800010C0 resume PC (save_context_to_tcb)\n"},
      {"restore",
       [](PsxCpuContext* c) {
         wr(tcb(1) + PSX_TCB_RESUME_PC, PSX_EXCEPTION_SENTINEL);
         psx_sched_restore_context(c, tcb(1));
       },
       "fatal: exception sentinel 0x80000048 persisted in TCB 0x800010C0 resume PC (restore_context_from_tcb)\n"},
      {"resume at 0", [](PsxCpuContext*) { psx_scheduler_resume_at(0); },
       "savestate restore: non-dispatchable resume PC 0x00000000\n"},
      {"resume at the sentinel", [](PsxCpuContext*) { psx_scheduler_resume_at(PSX_EXCEPTION_SENTINEL); },
       "savestate restore: non-dispatchable resume PC 0x80000048\n"},
      {"current TCB resumes at 0",
       [](PsxCpuContext* c) {
         wr(tcb(0) + PSX_TCB_RESUME_PC, 0);
         psx_scheduler_run(c);
       },
       "scheduler: TCB 0x80001000 has non-dispatchable resume PC 0x00000000\n"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so a crash file can only come from that case.
    const std::string dir = guest_fixture::temp_dir();
    // The stop runs in a child process: its change of directory and its writes to guest memory do
    // not reach the parent or the next case. Status 2 would mean that the folder could not be
    // entered.
    EXPECT_EXIT(
        {
          if (chdir(dir.c_str()) != 0) std::_Exit(2);
          c.stop(&ctx);
        },
        testing::ExitedWithCode(1), "")
        << c.what;
    EXPECT_EQ(guest_fixture::read_file(dir + "/psx_crash.txt"), c.message) << c.what;
  }
}

// Main (TCB 0) switches to a worker (TCB 1) through ChangeThread; when the
// worker's dispatch ends the loop switches back to main, which resumes at
// its return address with the registers it had.
class SchedulerRunTest : public GuestCoreTest {
 protected:
  // Prepares both threads: main starts at 0x80003000, the worker at 0x80004000 with a stack
  // pointer of its own. The guest functions capture the fixture, so a test can change free_main
  // after this, or define a PC again to replace its function.
  void SetUp() override {
    GuestCoreTest::SetUp();
    wr(tcb(0) + PSX_TCB_RESUME_PC, 0x80003000);
    wr(tcb(1), PSX_TCB_IN_USE);
    wr(tcb(1) + PSX_TCB_RESUME_PC, 0x80004000);
    wr(tcb(1) + PSX_TCB_REGS + 4 * 29, 0x801F0000);
    // Issues ChangeThread: a0 = 3 and a1 = the target TCB. psx_syscall does not come back here,
    // because the switch leaves this host frame. Main goes on at ra, 0x80003100, as a new guest
    // function.
    define(0x80003000, [this](PsxCpuContext* c) {
      trace.push_back("main");
      c->gpr[17] = 0x5117;  // kept across the switch
      c->gpr[4] = 3;
      c->gpr[5] = tcb(1);
      c->gpr[31] = 0x80003100;
      c->pending_pc = 0x80003010;  // the SYSCALL
      psx_syscall(c);
      trace.push_back("not reached");
    });
    define(0x80004000, [this](PsxCpuContext* c) {
      trace.push_back("worker");
      // Clears s1 in the live registers, so main can find 0x5117 again only if its own TCB was
      // saved and restored.
      c->gpr[17] = 0;
      if (free_main) wr(tcb(0), PSX_TCB_FREE);
      // A pending PC of 0 ends the worker's dispatch, and that is when the loop looks for a thread
      // to switch back to.
      c->pending_pc = 0;
    });
    define(0x80003100, [this](PsxCpuContext* c) {
      trace.push_back(c->gpr[17] == 0x5117 ? "main again" : "main, s1 lost");
      c->pending_pc = 0;
    });
  }
  std::vector<std::string> trace;
  bool free_main = false;
};

TEST_F(SchedulerRunTest, SwitchesToTheWorkerAndBack) {
  // Both the ChangeThread and the switch back are logged as escapes, so the sequence has to grow
  // by exactly two.
  const uint64_t escapes = g_sched_escape_seq;
  EXPECT_EQ(psx_scheduler_run(&ctx), PSX_SCHED_END_STOPPED);
  EXPECT_EQ(trace, (std::vector<std::string>{"main", "worker", "main again"}));
  ASSERT_EQ(g_sched_escape_seq, escapes + 2);
  const PsxSchedEscapeEntry& there = g_sched_escape_ring[escapes % PSX_SCHED_ESCAPE_RING_ENTRIES];
  const PsxSchedEscapeEntry& back = g_sched_escape_ring[(escapes + 1) % PSX_SCHED_ESCAPE_RING_ENTRIES];
  EXPECT_EQ(there.from_tcb, tcb(0));
  EXPECT_EQ(there.to_tcb, tcb(1));
  EXPECT_EQ(back.from_tcb, tcb(1));
  EXPECT_EQ(back.to_tcb, tcb(0));
  EXPECT_EQ(psx_sched_current_tcb(&ctx), tcb(0));
  EXPECT_FALSE(psx_scheduler_running());
}

TEST_F(SchedulerRunTest, NeverSwitchesBackToAFreedThread) {
  // The worker then marks main's TCB as free before it ends. With nothing to go back to, the run
  // stops normally and main's second part never appears in the trace.
  free_main = true;
  EXPECT_EQ(psx_scheduler_run(&ctx), PSX_SCHED_END_STOPPED);
  EXPECT_EQ(trace, (std::vector<std::string>{"main", "worker"}));
}

TEST_F(SchedulerRunTest, WithoutAValidCurrentTcbRunsThePendingPc) {
  // Points the current thread 4 bytes into TCB 0, which is no TCB boundary. The run then ignores
  // the resume PC in the TCB and starts at the context's pending PC; the empty trace shows that
  // main did not run.
  wr(guest_fixture::kPcb, tcb(0) + 4);
  define_jump(0x80006000, 0);
  ctx.pending_pc = 0x80006000;
  const uint64_t rounds = g_fntrace_dispatch_seq;
  EXPECT_EQ(psx_scheduler_run(&ctx), PSX_SCHED_END_STOPPED);
  EXPECT_TRUE(trace.empty());
  // The function at 0x80006000 leaves with PC 0, so a single dispatch round is all there is.
  EXPECT_EQ(g_fntrace_dispatch_seq, rounds + 1);
}

TEST_F(SchedulerRunTest, ResumeAtRestartsTheLoopAtThePc) {
  int depth_at_resume = -1;
  // Replaces main with a function that makes a nested call; the resume request comes from inside
  // that call.
  define(0x80003000, [](PsxCpuContext* c) {
    psx_dispatch_call(c, 0x80003200, 0x80003300);  // a nested dispatch the resume drops
  });
  define(0x80003200, [](PsxCpuContext*) { psx_scheduler_resume_at(0x80005000); });
  define(0x80005000, [&](PsxCpuContext* c) {
    depth_at_resume = g_psx_dispatch_depth;
    trace.push_back("resumed");
    c->pending_pc = 0;
  });
  EXPECT_EQ(psx_scheduler_run(&ctx), PSX_SCHED_END_STOPPED);
  EXPECT_EQ(trace, (std::vector<std::string>{"resumed"}));
  // Only the loop's own dispatch is open at the new PC. A depth of 2 or more would mean that the
  // nested call had not been unwound.
  EXPECT_EQ(depth_at_resume, 1);
  EXPECT_EQ(g_psx_resume_seed, 0x80005000u);  // no generated function consumed it
  EXPECT_TRUE(psx_scheduler_top_level_resume_active());
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80005000u);
  // The resume state outlives the run, since the host lambda at 0x80005000 does not consume the
  // seed. Without clearing both here, the next test in this process would start with them set.
  psx_scheduler_top_level_resume_clear();
  g_psx_resume_seed = 0;
}

// A request made from host code returns to it; the run leaves at its next
// interrupt check.
TEST_F(SchedulerRunTest, LobbyRequestIsTakenAtTheNextCheck) {
  psx_request_return_to_lobby();  // outside the loop: only the flag
  EXPECT_TRUE(psx_return_to_lobby_requested());
  psx_clear_return_to_lobby();
  bool returned = false;
  // The request returns to its caller, which records that. The interrupt check after it does not
  // return: the run leaves from there.
  define(0x80003000, [&](PsxCpuContext* c) {
    psx_request_return_to_lobby();
    returned = true;
    psx_check_interrupts_at(c, 0x80003004);
    trace.push_back("not reached");
  });
  EXPECT_EQ(psx_scheduler_run(&ctx), PSX_SCHED_END_LOBBY);
  EXPECT_TRUE(returned);
  EXPECT_TRUE(trace.empty());
  // The end of the run leaves the flag set for the host to read, so the test has to clear it
  // itself.
  EXPECT_TRUE(psx_return_to_lobby_requested());
  psx_clear_return_to_lobby();
}

TEST_F(SchedulerRunTest, StopRequestEndsThisRunAndTheNext) {
  // Runs in a child process, as the stop request stays set after the first run and would also end
  // the runs of later tests.
  EXPECT_EXIT(
      {
        define(0x80003000, [](PsxCpuContext* c) {
          psx_request_stop();
          psx_check_interrupts_at(c, 0x80003004);
        });
        const int first = psx_scheduler_run(&ctx);
        const int second = psx_scheduler_run(&ctx);  // a request that came before the run
        std::_Exit(first == PSX_SCHED_END_STOP && second == PSX_SCHED_END_STOP && psx_stop_requested() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// With fail-fast off an unknown PC ends its dispatch. The run failed when
// that was the last round; a failure inside a nested call that the caller
// survives is not the run's end.
TEST_F(SchedulerRunTest, AnEndAtAnUnknownPcIsAFailure) {
  // The threadsafe style starts the test program anew for each child, so the child has the
  // variable in its environment from the start, whatever this process has already read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
  // Main jumps straight to a PC that nothing can run. This ends the last round, so the run reports
  // a failure and the reason stays readable.
  EXPECT_EXIT(
      {
        define_jump(0x80003000, 0x80777000);
        const int end = psx_scheduler_run(&ctx);
        const char* reason = psx_crash_trace_fatal_reason();
        std::_Exit(end == PSX_SCHED_END_FAILED && reason && std::string(reason) == "unknown_dispatch" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // The same unknown PC, now inside a nested call. The caller goes on to 0x80003100, which ends
  // normally, so the run counts as stopped and no fatal reason is left over.
  EXPECT_EXIT(
      {
        define(0x80003000, [](PsxCpuContext* c) {
          c->gpr[31] = 0x80003100;
          psx_dispatch_call(c, 0x80777000, 0x80003100);
          c->pending_pc = 0x80003100;
        });
        define_jump(0x80003100, 0);
        const int end = psx_scheduler_run(&ctx);
        std::_Exit(end == PSX_SCHED_END_STOPPED && !psx_crash_trace_fatal_reason() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // Gives the later tests in this process the default behaviour again.
  unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
}

// Needs a process in which no bail has been recorded yet. The outputs start out nonzero, so the
// zeros below prove that an empty ledger still writes them.
TEST(BailLedger, EmptyThenCollisionsCountOnTheHomeSlot) {
  uint32_t ra = 1, pc = 1, sp = 1, gsp = 1, distinct = 9;
  uint64_t count = 9;
  EXPECT_EQ(psx_bail_ledger_top(&ra, &pc, &sp, &gsp, &count, &distinct), 0u);
  EXPECT_EQ(ra | pc | sp | gsp, 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(distinct, 0u);

  // Seventeen pairs with one home slot: sixteen fill the probe window, the
  // seventeenth is counted on the home slot's entry.
  auto home = [](uint32_t r, uint32_t p) { return ((r * 0x9E3779B1u) ^ (p * 0x9E37u)) & 0x3FF; };
  // Collects return addresses that hash to the same one of 1024 slots as 0x80010000 when paired
  // with PC 0x1234. The search starts at that address, so it is ras[0] and takes the home slot
  // itself.
  std::vector<uint32_t> ras;
  for (uint32_t r = 0x80010000; ras.size() < 17; r += 4)
    if (home(r, 0x1234) == home(0x80010000, 0x1234)) ras.push_back(r);
  for (uint32_t r : ras) psx_bail_record(r, 0x801FFF00, 0x1234, 0x801FFE00);
  psx_bail_record(ras[0], 0x801FFF00, 0x1234, 0x801FFE00);  // and the first pair once more
  // Eighteen records give sixteen entries. The count of 3 on the first pair is its own record, the
  // seventeenth pair that found no room, and the repeat.
  EXPECT_EQ(psx_bail_ledger_top(&ra, &pc, nullptr, nullptr, &count, &distinct), 16u);
  EXPECT_EQ(ra, ras[0]);
  EXPECT_EQ(pc, 0x1234u);
  EXPECT_EQ(count, 3u);
  uint32_t first_ra = 0;
  // The first bail is kept apart from the counts, and outputs that are not wanted may be null here
  // as well as in the query for the top entry.
  EXPECT_TRUE(psx_bail_first(&first_ra, nullptr, nullptr));
  EXPECT_EQ(first_ra, ras[0]);
}

}  // namespace
