// The irq guest program booted through the test ROM under the scheduler:
// VBlank interrupts delivered through the kernel's handler, critical
// sections and two BIOS threads. With the HLE thread scheduler the runtime
// makes the thread switches on the kernel's TCBs; without it the kernel's
// own SYSCALL handler does. The last-run report of the run shows where the
// guest went last: ROM, kernel and program code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "guest_harness.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/cpu/scheduler.h"

namespace {

// The PASS line once, no FAIL line, and the shell saw main return 0.
std::string program_verdict() {
  int passes = 0;
  std::string failures;
  for (const std::string& line : guest::console_lines()) {
    if (line.rfind("FAIL", 0) == 0) failures += line + "\n";
    if (line.rfind("PASS irq", 0) == 0) ++passes;
  }
  if (!failures.empty()) return failures;
  if (passes != 1) return "no PASS line";
  if (guest::console().find("shell: exit 00000000\n") == std::string::npos) return "no clean exit";
  return "";
}

int boot(PsxCpuContext& ctx) {
  std::string error;
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error) || !guest::sideload_exe(GUEST_EXE, error)) {
    ADD_FAILURE() << error;
    return -1;
  }
  return guest::run_from_reset(ctx);
}

// The "target" PCs of the report's dispatch_state_tail.
std::vector<uint32_t> dispatch_tail_targets(const std::string& report) {
  std::vector<uint32_t> pcs;
  const size_t at = report.find("\"dispatch_state_tail\"");
  const size_t end = report.find("\"thread_ctx_tail\"");
  if (at == std::string::npos || end == std::string::npos) return pcs;
  const std::string tail = report.substr(at, end - at);
  static const std::string key = "\"target\":\"0x";
  for (size_t pos = tail.find(key); pos != std::string::npos; pos = tail.find(key, pos + 1)) {
    const std::string digits = tail.substr(pos + key.size(), 8);
    if (digits.size() == 8 && digits.find_first_not_of("0123456789ABCDEF") == std::string::npos)
      pcs.push_back(uint32_t(std::stoul(digits, nullptr, 16)));
  }
  return pcs;
}

TEST(GuestIrq, InterruptsAndThreadSwitchesUnderTheScheduler) {
  PsxCpuContext ctx;
  EXPECT_EQ(boot(ctx), PSX_SCHED_END_STOPPED);
  EXPECT_EQ(program_verdict(), "") << guest::console();

  EXPECT_GE(g_vblank_deliver_count, 6u);
  // Six runtime switches (three there, three back); a save and a restore each.
  EXPECT_EQ(g_sched_escape_seq, 6u);
  int saves = 0, restores = 0;
  for (uint64_t i = 0; i < g_thread_ctx_ring_seq; ++i) (g_thread_ctx_ring[i].kind ? restores : saves)++;
  EXPECT_EQ(saves, 6);
  EXPECT_EQ(restores, 6);

  static char report[1 << 20];
  psx_crash_trace_format("atexit", report, sizeof report);
  bool rom = false, kernel = false, program = false;
  for (uint32_t pc : dispatch_tail_targets(report)) {
    const uint32_t phys = pc & 0x1FFFFFFF;
    rom |= phys >= 0x1FC00000;
    kernel |= phys < 0x10000;
    program |= phys >= 0x10000 && phys < 0x30000;
  }
  EXPECT_TRUE(rom && kernel && program) << report;
}

TEST(GuestIrq, KernelSwitchesThreadsWithoutTheHleScheduler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads the switch
  setenv("PSX_HLE_SCHEDULER", "0", 1);
  EXPECT_EXIT(
      {
        PsxCpuContext ctx;
        const int end = boot(ctx);
        const std::string verdict = program_verdict();
        fprintf(stderr, "%s", verdict.c_str());
        std::_Exit(end == PSX_SCHED_END_STOPPED && verdict.empty() && g_sched_escape_seq == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  unsetenv("PSX_HLE_SCHEDULER");
}

}  // namespace
