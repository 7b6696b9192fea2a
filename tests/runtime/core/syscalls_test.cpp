// Synchronous exceptions and the unknown-address fallback: the critical
// sections, the kernel's SYSCALL handler, ChangeThread under the scheduler,
// the fatal stops with their messages, the jump stubs the fallback follows
// and what happens when nothing can run a PC.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "debug/debug_server.h"
#include "guest_fixture.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/kernel/syscalls.h"

namespace {

using guest_fixture::define;
using guest_fixture::rd;
using guest_fixture::tcb;
using guest_fixture::wr;

using SyscallTest = GuestCoreTest;

constexpr uint32_t kSyscallPc = 0x80001230;

// The kernel vector: LUI k0, 0x8000 / ADDIU k0, k0, 0x0C80 (handler 0x80000C80).
void install_kernel_vector() {
  wr(0x80000080, 0x3C1A8000);
  wr(0x80000084, 0x275A0C80);
}

// Runs stop() in a child whose working directory is a fresh folder; checks
// status 1 and returns psx_crash.txt.
template <class F>
std::string fatal_crash_file(F stop) {
  const std::string dir = guest_fixture::temp_dir();
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::_Exit(2);
        stop();
      },
      testing::ExitedWithCode(1), "");
  return guest_fixture::read_file(dir + "/psx_crash.txt");
}

TEST_F(SyscallTest, CriticalSections) {
  struct Case {
    uint32_t number, sr, want_sr, want_v0;
  } cases[] = {
      {1, 0x401, 0x400, 1},  // enter: interrupts were enabled
      {1, 0x400, 0x400, 0},  // enter again
      {2, 0x400, 0x401, 7},  // exit: v0 untouched
      {2, 0x000, 0x401, 7},
  };
  for (const Case& c : cases) {
    ctx.gpr[4] = c.number;
    ctx.gpr[2] = 7;
    ctx.cop0[PSX_COP0_SR] = c.sr;
    ctx.pending_pc = kSyscallPc;
    EXPECT_EQ(psx_syscall(&ctx), 0);
    EXPECT_EQ(ctx.pending_pc, 0u);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], c.want_sr) << c.number << " " << c.sr;
    EXPECT_EQ(ctx.gpr[2], c.want_v0) << c.number << " " << c.sr;
  }
}

TEST_F(SyscallTest, OtherNumbersEnterTheKernelHandler) {
  install_kernel_vector();
  ctx.gpr[4] = 9;
  ctx.cop0[PSX_COP0_SR] = 0x401;
  ctx.cop0[PSX_COP0_CAUSE] = 0x7C;
  ctx.pending_pc = kSyscallPc;
  EXPECT_EQ(psx_syscall(&ctx), 1);
  EXPECT_EQ(ctx.pending_pc, 0x80000C80u);
  EXPECT_EQ(ctx.gpr[26], 0x80000C80u);  // the vector's register
  EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], kSyscallPc);
  EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0x20u);  // code 8
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x404u);

  ctx.cop0[PSX_COP0_SR] = 0x400000;  // BEV: the ROM's vector
  ctx.pending_pc = kSyscallPc;
  EXPECT_EQ(psx_syscall(&ctx), 1);
  EXPECT_EQ(ctx.pending_pc, 0xBFC00180u);
}

TEST_F(SyscallTest, FatalStopsWriteTheirMessage) {
  struct Case {
    void (*stop)(PsxCpuContext*);
    const char* message;
  } cases[] = {
      {[](PsxCpuContext* c) {
         c->gpr[4] = 7;
         c->pending_pc = kSyscallPc;
         psx_syscall(c);
       },
       "SYSCALL 7 with no handler @ PC=0x80001230\n"},
      {[](PsxCpuContext* c) {
         install_kernel_vector();
         c->gpr[4] = 7;
         c->gpr[31] = 0x80010044;
         c->pending_pc = 0;  // game code gives no SYSCALL address
         psx_syscall(c);
       },
       "SYSCALL 7 from game code (ra=0x80010044): no address to return to after the handler\n"},
      {[](PsxCpuContext* c) { psx_break(c, 0x400, 0x80001000); }, "BREAK @ PC=0x80001000, code=0x00400\n"},
      {[](PsxCpuContext* c) { psx_break(c, 0x7, 0x80001000); }, "BREAK @ PC=0x80001000, code=0x00007\n"},
      {[](PsxCpuContext* c) {
         c->pending_pc = 0x80001234;
         psx_arith_overflow(c);
       },
       "OVERFLOW @ PC=0x80001234\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(fatal_crash_file([&] { c.stop(&ctx); }), c.message);
}

TEST_F(SyscallTest, DeveloperBreakIsSkipped) {
  memory_enable_developer_ram();
  psx_break(&ctx, 0x400, 0x80001000);
  EXPECT_EQ(ctx.pending_pc, 0x80001004u);
}

TEST_F(SyscallTest, MisalignedAccessReportsTheCallbackTable) {
  for (uint32_t i = 0; i <= 10; ++i) wr(0x800DFEE0 + 4 * i, 0x80020000 + i);
  wr(0x800DFF0C, 0xF00D);
  ctx.gpr[31] = 0x80010008;
  ctx.gpr[16] = 0x16;
  const std::string text = fatal_crash_file([&] { psx_unaligned_access(&ctx, 0x80001002, 0x80001000); });
  EXPECT_EQ(text.rfind("ADEL: addr=0x80001002 PC=0x80001000 ra=0x80010008 ", 0), 0u) << text;
  EXPECT_NE(text.find("(hit #1)\n  Callback table at 0x800DFEE0: [0]=0x80020000 [1]=0x80020001"), std::string::npos);
  EXPECT_NE(text.find("[10]=0x8002000A\n  Mask=0x0000F00D s0=0x00000016"), std::string::npos) << text;
}

// ChangeThread while the scheduler runs; main is TCB 0, the target TCB 1.
class ChangeThreadTest : public GuestCoreTest {
 protected:
  void SetUp() override {
    GuestCoreTest::SetUp();
    install_kernel_vector();
    wr(tcb(0) + PSX_TCB_RESUME_PC, 0x80003000);
  }
  // Runs one ChangeThread to `target` from main; the result and what
  // followed it.
  int change_to(uint32_t target) {
    int result = -1;
    define(0x80003000, [&](PsxCpuContext* c) {
      c->gpr[4] = 3;
      c->gpr[5] = target;
      c->gpr[2] = 1;
      c->pending_pc = kSyscallPc;
      result = psx_syscall(c);
      after = c->pending_pc;
      c->pending_pc = 0;
    });
    psx_scheduler_run(&ctx);
    return result;
  }
  uint32_t after = 0xFFFFFFFF;
};

TEST_F(ChangeThreadTest, ToTheRunningThreadChangesNothing) {
  const uint64_t escapes = g_sched_escape_seq;
  EXPECT_EQ(change_to(tcb(0)), 0);
  EXPECT_EQ(after, 0u);  // continue after the SYSCALL
  EXPECT_EQ(g_sched_escape_seq, escapes);
}

// The runtime does not switch into a TCB that is not in use (or is no TCB):
// the kernel's own handler decides.
TEST_F(ChangeThreadTest, ToAThreadNotInUseGoesToTheKernel) {
  for (uint32_t target : {tcb(1), tcb(1) + 4, 0x80000000u}) {
    EXPECT_EQ(change_to(target), 1) << std::hex << target;
    EXPECT_EQ(after, 0x80000C80u);
    EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], kSyscallPc);
    EXPECT_EQ(psx_sched_current_tcb(&ctx), tcb(0));
  }
}

// Stub words at 0x80002000 and the PC each one leads to.
TEST_F(SyscallTest, UnknownDispatchFollowsJumpStubs) {
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    uint32_t want;
  } cases[] = {
      {"J", {0x08000000 | (0x00123450 >> 2)}, 0x80123450},
      {"JR t1", {0x01200008}, 0x80034560},
      {"ADDIU t0, zero / JR t0", {0x24081000, 0x01000008, 0}, 0x00001000},
      {"LUI / ADDIU / JR", {0x3C0A8004, 0x254AFFF0, 0x01400008}, 0x8003FFF0},
      {"LUI / ORI / JR", {0x3C0A8004, 0x354A8010, 0x01400008}, 0x80048010},
      // LUI t3 / ADDIU t3 / SLL t4, a0, 2 / ADDU t3, t3, t4 / LW t3, 8(t3) / JR t3
      {"jump table", {0x3C0B8005, 0x256B0100, 0x00046080, 0x016C5821, 0x8D6B0008, 0x01600008}, 0x80061234},
      {"jump table, NOP before the JR",
       {0x3C0B8005, 0x256B0100, 0x00046080, 0x016C5821, 0x8D6B0008, 0, 0x01600008},
       0x80061234},
  };
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < 8; ++i) wr(0x80002000 + 4 * i, i < c.words.size() ? c.words[i] : 0xFFFFFFFF);
    ctx.gpr[9] = 0x80034560;
    ctx.gpr[4] = 2;                            // the table index
    wr(0x80050100 + 8 + 4 * 2, 0x80061234);    // table entry 2
    ctx.gpr[10] = ctx.gpr[11] = 0xAAAA;
    psx_unknown_dispatch(&ctx, 0x80002000, 0x00002000);
    EXPECT_EQ(ctx.pending_pc, c.want) << c.what;
  }
  // A stub's registers: the delay slot of ADDIU / JR is an ADDIU too.
  wr(0x80002000, 0x24081000);
  wr(0x80002004, 0x01000008);
  wr(0x80002008, 0x2405FFFF);  // ADDIU a1, zero, -1
  ctx.gpr[10] = 0xAAAA;
  psx_unknown_dispatch(&ctx, 0x80002000, 0x00002000);
  EXPECT_EQ(ctx.gpr[5], 0xFFFFFFFFu);
  wr(0x80002000, 0x3C0A8004);  // LUI / ADDIU / JR writes no register
  wr(0x80002004, 0x254AFFF0);
  wr(0x80002008, 0x01400008);
  psx_unknown_dispatch(&ctx, 0x80002000, 0x00002000);
  EXPECT_EQ(ctx.gpr[10], 0xAAAAu);
}

TEST_F(SyscallTest, UnknownDispatchQuietEnds) {
  const uint64_t recorded = crash_trace_unknown_seq_get();
  for (uint32_t address : {0u, 0x80000E10u, 0xA0000E10u}) {
    ctx.pending_pc = 0x1234;
    psx_unknown_dispatch(&ctx, address, address & 0x1FFFFFFF);
    EXPECT_EQ(ctx.pending_pc, 0u) << std::hex << address;
  }
  EXPECT_EQ(crash_trace_unknown_seq_get(), recorded);
}

TEST_F(SyscallTest, UnknownDispatchFailsFastWithAReport) {
  ctx.gpr[31] = 0x80010008;
  ctx.gpr[4] = 0x44;
  const std::string dir = guest_fixture::temp_dir();
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::_Exit(2);
        psx_unknown_dispatch(&ctx, 0x80777000, 0x00777000);
      },
      testing::ExitedWithCode(1), "");
  const std::string crash = guest_fixture::read_file(dir + "/psx_crash.txt");
  EXPECT_EQ(crash.rfind("FAIL-FAST unknown dispatch: addr=0x80777000 phys=0x00777000 ra=0x80010008 a0=0x00000044 "
                        "a1=0x00000000 — see psx_last_run_report.json\n",
                        0),
            0u)
      << crash;
  const std::string report = guest_fixture::read_file(dir + "/psx_last_run_report.json");
  EXPECT_NE(report.find("\"unknown_dispatch_tail\":{\"total\":1,\"count\":1,\"entries\":[{\"seq\":0,\"addr\":"
                        "\"0x80777000\""),
            std::string::npos)
      << report;
}

TEST_F(SyscallTest, UnknownDispatchSurvivesAfterASavestateLoad) {
  psx_post_load_grace_arm();
  testing::internal::CaptureStderr();
  ctx.pending_pc = 0x1234;
  psx_unknown_dispatch(&ctx, 0x80777000, 0x00777000);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ctx.pending_pc, 0u);
  EXPECT_EQ(err.rfind("WARNING: unknown dispatch addr=0x80777000 phys=0x00777000 ra=", 0), 0u) << err;
  // It points at the report that lists the address, not at a file the
  // player does not have.
  EXPECT_NE(err.find("this save cannot be resumed correctly (psx_last_run_report.json lists the address at exit). "),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("ISSUES"), std::string::npos) << err;
  for (int i = 0; i < 4096; ++i) psx_post_load_grace_tick();
  EXPECT_FALSE(psx_post_load_grace_active());
}

TEST_F(SyscallTest, MisalignedTargetIsFatal) {
  wr(0x80001000, 0x80002002);  // where the bad value came from
  EXPECT_EXIT(
      {
        if (chdir(guest_fixture::temp_dir().c_str()) != 0) std::_Exit(2);
        psx_unknown_dispatch(&ctx, 0x80002002, 0x00002002);
      },
      testing::ExitedWithCode(1),
      "DISPATCH FATAL: misaligned target 0x80002002\n  aligned form: 0x80002000\n(.|\n)*RAM scan for "
      "0x80002002:\n    RAM\\[0x80001000\\] = 0x80002002\n");
}

}  // namespace
