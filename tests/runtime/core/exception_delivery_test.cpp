// Interrupt delivery: when a pending interrupt reaches the guest kernel's
// handler, where and how the interrupted code resumes, the gate that spaces
// deliveries, a GTE command at the resume point, the sentinel EPC, and the
// BIOS thread switches a handler makes (at once at top level, deferred
// inside a nested dispatch).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guest_fixture.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/kernel/syscalls.h"
#include "runtime/devices/gte/gte.h"

namespace {

using guest_fixture::define;
using guest_fixture::define_jump;
using guest_fixture::rd;
using guest_fixture::tcb;
using guest_fixture::wr;

constexpr uint32_t kHandler = 0x80000C80;
constexpr uint32_t kResume = 0x80004000;
constexpr uint32_t kIStat = 0x1F801070, kIMask = 0x1F801074;

// A kernel whose handler counts, optionally acknowledges every pending line,
// lets a test act, and returns from the exception to EPC.
class DeliveryTest : public GuestCoreTest {
 protected:
  void SetUp() override {
    GuestCoreTest::SetUp();
    wr(0x80000080, 0x3C1A8000);  // LUI k0, 0x8000
    wr(0x80000084, 0x275A0C80);  // ADDIU k0, k0, 0x0C80
    define(kHandler, [this](PsxCpuContext* c) { handler(c); });
    define(0xBFC00180, [this](PsxCpuContext* c) {
      rom_handler = true;
      handler(c);
    });
    ctx.cop0[PSX_COP0_SR] = 0x401;
    wr(kIMask, 0x7FF);
  }

  void handler(PsxCpuContext* c) {
    ++calls;
    epc_seen = c->cop0[PSX_COP0_EPC];
    k0_seen = c->gpr[26];
    c->gpr[16] = 0xDEAD;  // the handler uses s0
    if (ack) wr(kIStat, ~rd(kIStat));
    if (during) during(c);
    uint32_t& sr = c->cop0[PSX_COP0_SR];
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
    c->pending_pc = return_to ? return_to : c->cop0[PSX_COP0_EPC];
  }

  void raise(uint32_t line) { psx_irq_raise(line, 0); }

  int calls = 0;
  uint32_t epc_seen = 0, k0_seen = 0, return_to = 0;
  bool ack = true, rom_handler = false;
  std::function<void(PsxCpuContext*)> during;
};

TEST_F(DeliveryTest, ResumesAtTheTargetWithTheInterruptedRegisters) {
  raise(0);
  ctx.gpr[16] = 0x1616;
  EXPECT_EQ(psx_check_interrupts_at(&ctx, kResume), 0);  // back at the target
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(epc_seen, kResume);
  EXPECT_EQ(k0_seen, kHandler);  // the vector's register, set as its jump would
  EXPECT_EQ(ctx.gpr[16], 0x1616u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x7C, 0u);
  EXPECT_FALSE(psx_get_in_exception());
  EXPECT_EQ(g_vblank_deliver_count, g_irq_deliver_count);
}

TEST_F(DeliveryTest, AHandlerReturningElsewhereLeavesItsRegisters) {
  raise(0);
  return_to = kResume + 4;
  ctx.gpr[16] = 0x1616;
  EXPECT_EQ(psx_check_interrupts_at(&ctx, kResume), 1);
  EXPECT_EQ(ctx.pending_pc, kResume + 4);
  EXPECT_EQ(ctx.gpr[16], 0xDEADu);
}

TEST_F(DeliveryTest, WhenTheCpuRefuses) {
  struct Case {
    const char* what;
    uint32_t sr, cause, line;
    int delivered;
  } cases[] = {
      {"IEc clear", 0x400, 0, 0, 0},
      {"IM2 clear", 0x001, 0, 0, 0},
      {"accepted", 0x401, 0, 0, 1},
      {"software interrupt, IM0 enabled", 0x101, 0x100, 32, 1},
      {"software interrupt, IM0 masked", 0x001, 0x100, 32, 0},
  };
  for (const Case& c : cases) {
    guest_fixture::reset(&ctx);
    SetUp();
    calls = 0;
    ctx.cop0[PSX_COP0_SR] = c.sr;
    ctx.cop0[PSX_COP0_CAUSE] = c.cause;
    if (c.line < 32) raise(c.line);
    if (c.cause) return_to = kResume;  // the software interrupt stays set
    psx_check_interrupts_at(&ctx, kResume);
    EXPECT_EQ(calls, c.delivered) << c.what;
  }
}

// After a delivery the next one waits: 8,192 cycles while the handler left
// the interrupt pending, 128 after it acknowledged, none when the serial
// line was involved.
TEST_F(DeliveryTest, GateSpacesDeliveries) {
  struct Case {
    const char* what;
    bool ack;
    uint32_t line;
    uint64_t wait;
  } cases[] = {
      {"not acknowledged", false, 0, 8192},
      {"acknowledged", true, 0, 128},
      {"serial line", true, 7, 0},
  };
  for (const Case& c : cases) {
    guest_fixture::reset(&ctx);
    SetUp();
    calls = 0;
    ack = c.ack;
    raise(c.line);
    psx_check_interrupts_at(&ctx, kResume);
    ASSERT_EQ(calls, 1) << c.what;
    const uint64_t delivered_at = psx_get_cycle_count();
    raise(c.line);
    if (c.wait) {
      psx_cycle_count = delivered_at + c.wait - 1;
      psx_check_interrupts_at(&ctx, kResume);
      EXPECT_EQ(calls, 1) << c.what;
    }
    psx_cycle_count = delivered_at + c.wait;
    psx_check_interrupts_at(&ctx, kResume);
    EXPECT_EQ(calls, 2) << c.what;
  }
}

TEST_F(DeliveryTest, WithBevTheRomVectorRuns) {
  ctx.cop0[PSX_COP0_SR] = 0x400401;
  raise(0);
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_TRUE(rom_handler);
}

TEST_F(DeliveryTest, AGteCommandAtTheResumePointRunsOnceBeforeTheHandler) {
  wr(kResume, 0x4A000006);  // NCLIP
  gte_write_data(&ctx, 12, 0);
  gte_write_data(&ctx, 13, 10);          // SXY1 = (10, 0)
  gte_write_data(&ctx, 14, 10u << 16);   // SXY2 = (0, 10)
  uint32_t mac0_in_handler = 0;
  during = [&](PsxCpuContext* c) { mac0_in_handler = gte_read_data(c, 24); };
  const uint64_t commands = gte_get_exec_count();
  raise(0);
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(mac0_in_handler, 100u);
  EXPECT_EQ(gte_get_exec_count(), commands + 1);
  EXPECT_EQ(epc_seen, kResume);  // the handler finds the command at EPC
}

TEST_F(DeliveryTest, WithoutAResumePcTheSentinelEndsTheHandler) {
  wr(PSX_EXCEPTION_SENTINEL, 0x12345678);
  raise(0);
  ctx.gpr[16] = 0x1616;
  ctx.pending_pc = 0;
  psx_check_interrupts(&ctx);  // no compiled resume PC
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(epc_seen, PSX_EXCEPTION_SENTINEL);
  EXPECT_EQ(rd(PSX_EXCEPTION_SENTINEL), 0u);  // a no-op there
  EXPECT_EQ(ctx.pending_pc, 0u);
  EXPECT_EQ(ctx.gpr[16], 0x1616u);
  EXPECT_FALSE(psx_get_in_exception());
}

// A ChangeThread inside the handler returns to the current thread from its
// TCB (saved there at the exception's entry) and ends the handler.
TEST_F(DeliveryTest, ChangeThreadInsideAHandlerEndsIt) {
  bool after_syscall = false;
  during = [&](PsxCpuContext* c) {
    wr(tcb(0) + PSX_TCB_RESUME_PC, c->cop0[PSX_COP0_EPC]);
    wr(tcb(0) + PSX_TCB_SR, 0x404);
    c->gpr[4] = 3;
    c->gpr[5] = tcb(1);
    c->pending_pc = 0x80000D00;
    psx_syscall(c);
    after_syscall = true;
  };
  raise(0);
  EXPECT_EQ(psx_check_interrupts_at(&ctx, kResume), 0);
  EXPECT_FALSE(after_syscall);
  const PsxIrqCtxRecord& r = g_irqctx_ring[(g_irqctx_seq - 1) % PSX_IRQCTX_RING_ENTRIES];
  EXPECT_EQ(r.reason, 2u);
  EXPECT_EQ(r.exit_pc, kResume);
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u);
}

// Under the scheduler: main (TCB 0) takes an interrupt whose handler makes
// the worker (TCB 1) current, as a kernel's scheduler would.
class HandlerSwitchTest : public DeliveryTest {
 protected:
  void SetUp() override {
    DeliveryTest::SetUp();
    wr(tcb(0) + PSX_TCB_RESUME_PC, 0x80003000);
    wr(tcb(0) + PSX_TCB_SR, 0x404);  // interrupts on once restored
    wr(tcb(1), PSX_TCB_IN_USE);
    wr(tcb(1) + PSX_TCB_RESUME_PC, 0x80005000);
    wr(tcb(1) + PSX_TCB_SR, 0x404);
    during = [](PsxCpuContext* c) {
      wr(tcb(0) + PSX_TCB_RESUME_PC, c->cop0[PSX_COP0_EPC]);  // the kernel saves the old thread
      wr(guest_fixture::kPcb, tcb(1));
    };
    return_to = 0x80005000;
    define(0x80005000, [this](PsxCpuContext* c) {
      trace.push_back("worker");
      c->pending_pc = 0;
    });
  }
  // Main's code (game code: only switches that interrupt code above the
  // kernel's first 64 KiB wait): an exit to 0x80013100, where the interrupt
  // comes, then one to 0x80013200.
  void main_code(PsxCpuContext* c) {
    trace.push_back("main");
    raise(0);
    if (psx_check_interrupts_at(c, 0x80013100)) return;
    trace.push_back("main after the interrupt");
    if (psx_check_interrupts_at(c, 0x80013200)) return;
    trace.push_back("main after the next check");
    c->pending_pc = 0;
  }
  std::vector<std::string> trace;
};

TEST_F(HandlerSwitchTest, AtTopLevelTheSwitchIsImmediate) {
  define(0x80003000, [this](PsxCpuContext* c) { main_code(c); });
  EXPECT_EQ(psx_scheduler_run(&ctx), PSX_SCHED_END_STOPPED);
  EXPECT_EQ(trace, (std::vector<std::string>{"main", "worker"}));
  EXPECT_EQ(rd(tcb(0) + PSX_TCB_RESUME_PC), 0x80013100u);
}

TEST_F(HandlerSwitchTest, InsideANestedDispatchItWaitsForTheNextCheck) {
  define(0x80003000, [](PsxCpuContext* c) {
    c->gpr[31] = 0x80003F00;
    psx_dispatch_call(c, 0x80003800, 0x80003F00);
    c->pending_pc = 0;
  });
  define(0x80003800, [this](PsxCpuContext* c) { main_code(c); });
  EXPECT_EQ(psx_scheduler_run(&ctx), PSX_SCHED_END_STOPPED);
  EXPECT_EQ(trace, (std::vector<std::string>{"main", "main after the interrupt", "worker"}));
  EXPECT_EQ(rd(tcb(0) + PSX_TCB_RESUME_PC), 0x80013200u);  // saved at the check that switched
}

TEST_F(DeliveryTest, DispatchEntryChecksOncePerCycleAndPc) {
  raise(0);
  psx_check_interrupts_at(&ctx, kResume);
  ASSERT_EQ(calls, 1);
  raise(0);
  EXPECT_EQ(psx_check_interrupts_dispatch_entry(&ctx, kResume), 0);  // checked at this cycle already
  EXPECT_EQ(calls, 1);
  psx_cycle_count += 200;
  psx_check_interrupts_dispatch_entry(&ctx, kResume);
  EXPECT_EQ(calls, 2);
}

// The quiet check only counts while the check word is clear; each event
// that can make a check do more sets it or is read as it stands, so the
// first check after the event does exactly what a full check would: a
// waiting interrupt is delivered at that check's cycle, the grace and the
// record suppression are ticked, the idle skip observes the loop, a
// request is taken.
TEST_F(DeliveryTest, EveryInputOfTheQuietCheckReachesTheNextCheck) {
  struct Case {
    const char* what;
    std::function<void(PsxCpuContext*)> before;  // a quiet state: nothing deliverable
    std::function<void(PsxCpuContext*)> event;
    std::function<bool(PsxCpuContext*)> done;    // after the first check past the event
  };
  uint64_t handler_cycle = 0;
  auto delivered = [&](PsxCpuContext*) { return calls == 1 && handler_cycle == psx_get_cycle_count(); };
  const Case cases[] = {
      {"I_STAT raised", nullptr, [this](PsxCpuContext*) { raise(0); }, delivered},
      {"I_MASK written", [this](PsxCpuContext*) { wr(kIMask, 0), raise(0); },
       [](PsxCpuContext*) { wr(kIMask, 1); }, delivered},
      {"SR written", [this](PsxCpuContext* c) { c->cop0[PSX_COP0_SR] = 0x400, raise(0); },
       [](PsxCpuContext* c) { c->cop0[PSX_COP0_SR] = 0x401; }, delivered},
      {"CAUSE written", [this](PsxCpuContext* c) { c->cop0[PSX_COP0_SR] = 0x101, return_to = kResume; },
       [](PsxCpuContext* c) { c->cop0[PSX_COP0_CAUSE] = 0x100; }, delivered},
      {"post-load grace armed", nullptr, [](PsxCpuContext*) { psx_post_load_grace_arm(); },
       [](PsxCpuContext*) { return g_psx_post_load_grace == 4095; }},
      {"record suppression begun", nullptr, [](PsxCpuContext*) { ls_suppress_begin(); },
       [](PsxCpuContext*) { return g_ls_suppress_record == 0; }},
      {"idle skipping switched on", nullptr, [](PsxCpuContext*) { psx_idle_skip_set_enabled(1); },
       [](PsxCpuContext*) { return psx_last_irq_check_cycle() == psx_get_cycle_count(); }},
      {"handler entered with IEc set", nullptr,
       [this](PsxCpuContext* c) {
         // The handler lets interrupts in; a second line comes while it runs.
         // Once only: the hook must not destroy itself while it runs.
         auto armed = std::make_shared<bool>(true);
         during = [this, armed](PsxCpuContext* h) {
           if (!*armed) return;
           *armed = false;
           h->cop0[PSX_COP0_SR] |= 1;
           raise(2);
           psx_check_interrupts_at(h, kHandler + 0x40);
         };
         raise(0);
         (void)c;
       },
       [this](PsxCpuContext*) { return calls == 2; }},
  };
  for (const Case& c : cases) {
    guest_fixture::reset(&ctx);
    SetUp();
    calls = 0;
    return_to = 0;
    during = nullptr;
    ack = true;
    g_psx_post_load_grace = 0;  // none left from an earlier case
    psx_idle_skip_set_enabled(0);
    if (c.before) c.before(&ctx);
    for (int i = 0; i < 3; ++i) {
      psx_cycle_count += 10;
      psx_check_interrupts_at(&ctx, kResume);
    }
    ASSERT_EQ(g_psx_irq_check.any, 0u) << c.what << ": the check word is clear in a quiet state";
    ASSERT_EQ(calls, 0) << c.what;
    c.event(&ctx);
    auto prior = during;
    during = [&, prior](PsxCpuContext* h) {
      if (!handler_cycle) handler_cycle = psx_get_cycle_count();
      if (prior) prior(h);
    };
    handler_cycle = 0;
    psx_cycle_count += 10;
    psx_check_interrupts_at(&ctx, kResume);
    EXPECT_TRUE(c.done(&ctx)) << c.what;
  }
  psx_idle_skip_set_enabled(0);
}

// Quiet checks ask the host's service question once per 1,024 cycles and
// the hook runs at most once per 33,868, at a question: with a check every
// 100 cycles the questions come 1,100 apart, so the hook runs 31 questions
// (34,100 cycles) apart, every check counts as one, and a line raised at a
// question's check is delivered there.
std::vector<uint64_t> g_hook_cycles;
void record_hook_cycle() { g_hook_cycles.push_back(psx_get_cycle_count()); }

TEST_F(DeliveryTest, TheHostServiceQuestionKeepsItsCadence) {
  g_hook_cycles.clear();
  psx_interrupts_set_host_service_hook(record_hook_cycle);
  uint64_t entered0 = 0, entered = 0, idle0 = 0, idle = 0;
  psx_interrupt_check_path_diag(&entered0, nullptr, &idle0, nullptr, nullptr, nullptr);
  constexpr int kChecks = 720;
  for (int i = 0; i < kChecks; ++i) {
    psx_cycle_count += 100;
    ASSERT_EQ(psx_check_interrupts_at(&ctx, kResume), 0);
  }
  psx_interrupt_check_path_diag(&entered, nullptr, &idle, nullptr, nullptr, nullptr);
  EXPECT_EQ(entered - entered0, uint64_t(kChecks));
  EXPECT_EQ(idle - idle0, uint64_t(kChecks));
  ASSERT_EQ(g_hook_cycles.size(), 3u);
  EXPECT_EQ(g_hook_cycles[1] - g_hook_cycles[0], 34100u);
  EXPECT_EQ(g_hook_cycles[2] - g_hook_cycles[1], 34100u);
  // The next question comes 1,100 cycles after the last hook, at the 11th
  // check from it; a line raised just before is delivered at that check.
  while (psx_get_cycle_count() < g_hook_cycles[2] + 1000) {
    psx_cycle_count += 100;
    psx_check_interrupts_at(&ctx, kResume);
  }
  ASSERT_EQ(calls, 0);
  raise(0);
  psx_cycle_count += 100;
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(calls, 1);
  psx_interrupts_set_host_service_hook(nullptr);
}

// A return-to-lobby request made by guest code is taken at the next check.
TEST_F(DeliveryTest, ARequestIsTakenAtTheNextCheck) {
  int checks = 0;
  define(0x80003000, [&](PsxCpuContext* c) {
    for (;;) {
      if (++checks == 3) psx_request_return_to_lobby();
      psx_cycle_count += 10;
      if (psx_check_interrupts_at(c, 0x80003000) || checks == 10) break;
    }
    c->pending_pc = 0;
  });
  wr(tcb(0) + PSX_TCB_RESUME_PC, 0x80003000);
  EXPECT_EQ(psx_scheduler_run(&ctx), PSX_SCHED_END_LOBBY);
  EXPECT_EQ(checks, 3);
  psx_clear_return_to_lobby();
}

}  // namespace
