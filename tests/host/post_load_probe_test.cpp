// The post-load probe driven step by step: GP0 words reach the GPU in every
// step but the withheld ones, and standard error carries the lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "debug/debug_server.h"
#include "host/run/post_load_probe.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/gpu/gpu.h"

namespace {

// Only text ended by a newline becomes a line: "a\nb" yields just "a", and empty input yields an
// empty list. A probe line written without its newline would therefore be missing from every
// comparison.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
  return out;
}

// The probe numbers of the "#n:" lines.
std::vector<int> probe_numbers(const std::vector<std::string>& lines) {
  std::vector<int> out;
  // The prefix is 17 characters long, so c_str() + 17 points at the digits, and atoi stops at the
  // colon: "post_load_probe #60:" gives 60.
  for (const std::string& l : lines)
    if (l.rfind("post_load_probe #", 0) == 0) out.push_back(std::atoi(l.c_str() + 17));
  return out;
}

// The probe, the debug pointers and the environment variable are process-wide, so they are put
// back on both sides of each test. The CPU contexts are locals of the test bodies, which is why
// debug_cpu_ptr must not keep its value past a test.
struct PostLoadProbe : ::testing::Test {
  void SetUp() override {
    gpu_init();
    host_post_load_probe_reset();
    debug_cpu_ptr = nullptr;
    g_debug_current_func_addr = 0;
  }
  void TearDown() override {
    host_post_load_probe_reset();
    unsetenv("PSX_POST_LOAD_PROBE");
    g_plp_cycle_diag = 0;
    g_debug_current_func_addr = 0;
    debug_cpu_ptr = nullptr;
  }
  // Arms the probe and runs its steps; stalled(n) withholds GP0 in step n.
  template <typename Stalled>
  std::vector<std::string> run(int steps, Stalled stalled) {
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    // Capturing starts before arming because the "armed" line is itself the first line the tests
    // expect. Fetching the capture below also ends it, so one test may call run() twice.
    testing::internal::CaptureStderr();
    host_post_load_probe_arm();
    for (int n = 1; n <= steps; ++n) {
      // The word goes out before the probe step, so step n sees exactly one new GP0 word, or none
      // when it is withheld. A step without a new word is what the probe treats as stalled.
      if (!stalled(n)) gpu_write_gp0(0x00000000);  // a NOP reaches the GPU
      run_post_load_probe(0, 1);
    }
    return lines_of(testing::internal::GetCapturedStderr());
  }
};

// The steps that print while the picture moves: 1 to 32, then the multiples of 15 from 45 to 300,
// which makes 50 lines for 300 steps.
std::vector<int> moving_numbers() {
  std::vector<int> want;
  for (int n = 1; n <= 300; ++n)
    if (n <= 32 || n % 15 == 0) want.push_back(n);
  return want;
}

TEST_F(PostLoadProbe, AMovingPictureThinsTheLinesAndEndsWithDone) {
  const auto lines = run(300, [](int) { return false; });
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)");
  EXPECT_EQ(probe_numbers(lines), moving_numbers());
  EXPECT_EQ(lines.back(), "post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=300");
  EXPECT_NE(lines[1].find(" turbo=0 reached=1 "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(" gp0=1 cd("), std::string::npos) << lines[1];
  EXPECT_EQ(g_plp_cycle_diag, 0);
  EXPECT_EQ(host_post_load_probe_left(), 0);
  run_post_load_probe(0, 1);  // disarmed: silent
}

TEST_F(PostLoadProbe, AStallPrintsEveryStepThenItsEndAndThePcLists) {
  PsxCpuContext cpu{};
  // The two addresses differ so that each list shows its source: pending_pc turns up in live_pcs,
  // the current function address in stall_pcs. The number after the multiplication sign counts the
  // steps that saw the address.
  cpu.pending_pc = 0x80012340;
  debug_cpu_ptr = &cpu;
  g_debug_current_func_addr = 0x80020000;
  const auto lines = run(300, [](int n) { return n >= 40 && n <= 49; });
  // Every stalled step has its line (45 among them, once); 50 ends the
  // stall without one.
  std::vector<int> want;
  // Between 33 and 59 the thinned numbers hold only 45, which lies inside the stall. Cutting at 32
  // and 60 leaves it to the loop over 40 to 49, so it is expected once.
  for (int n : moving_numbers())
    if (n <= 32) want.push_back(n);
  for (int n = 40; n <= 49; ++n) want.push_back(n);
  for (int n : moving_numbers())
    if (n >= 60) want.push_back(n);
  EXPECT_EQ(probe_numbers(lines), want);
  size_t end = 0;
  // Without a STALL_END line, end stops at lines.size() and the ASSERT below ends the test before
  // anything is indexed.
  for (; end < lines.size(); ++end)
    if (lines[end].rfind("post_load_probe STALL_END", 0) == 0) break;
  ASSERT_LT(end + 2, lines.size());
  EXPECT_EQ(lines[end].rfind("post_load_probe STALL_END at #50 after 10 vblanks (irq_pc=0x", 0), 0u) << lines[end];
  EXPECT_NE(lines[end + 1].find("stall_pcs (end): "), std::string::npos) << lines[end + 1];
  EXPECT_NE(lines[end + 1].find(" 0x80020000\u00D710"), std::string::npos) << lines[end + 1];
  EXPECT_EQ(lines[end + 2], "post_load_probe live_pcs (end): 0x80012340\u00D710");
  EXPECT_EQ(lines[end + 3].rfind("post_load_probe #60:", 0), 0u) << "no line at 50; the next at 60";
}

TEST_F(PostLoadProbe, AStallPastTheLastStepEndsStillStalled) {
  PsxCpuContext cpu{};
  cpu.pending_pc = 0x80011110;
  debug_cpu_ptr = &cpu;
  // Steps 291 to 300 are withheld: ten stalled steps still open at the end, hence the count of 10
  // and only 290 words in the total.
  const auto lines = run(300, [](int n) { return n > 290; });
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "post_load_probe live_pcs (done-still-stalled): 0x80011110\u00D710");
  EXPECT_EQ(lines.back(), "post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=290");
}

TEST_F(PostLoadProbe, NineLiveAddressesKeepTheFirstEight) {
  PsxCpuContext cpu{};
  debug_cpu_ptr = &cpu;
  setenv("PSX_POST_LOAD_PROBE", "1", 1);
  testing::internal::CaptureStderr();
  host_post_load_probe_arm();
  for (int n = 1; n <= 12; ++n) {
    // Steps 1 to 9 give 0x80010004 to 0x80010024. The ninth address finds no room and is left out,
    // while steps 10 to 12 raise the first entry from 1 to 4.
    cpu.pending_pc = 0x80010000 + 4 * uint32_t(n <= 9 ? n : 1);  // steps 10-12 come back to the first
    run_post_load_probe(0, 0);
  }
  // No word was sent in the twelve steps above, so this one ends the stall and makes the next step
  // print the "(end)" list.
  gpu_write_gp0(0);
  run_post_load_probe(0, 0);
  const auto lines = lines_of(testing::internal::GetCapturedStderr());
  std::string live;
  for (const std::string& l : lines)
    if (l.rfind("post_load_probe live_pcs (end):", 0) == 0) live = l;
  EXPECT_EQ(live,
            "post_load_probe live_pcs (end): 0x80010004\u00D74 0x80010008\u00D71 0x8001000C\u00D71 0x80010010\u00D71 "
            "0x80010014\u00D71 0x80010018\u00D71 0x8001001C\u00D71 0x80010020\u00D71");
  for (const std::string& l : lines) EXPECT_EQ(l.find("stall_pcs"), std::string::npos) << "all three PCs were 0";
}

// The record's words come through its own load function: the current
// thread from the kernel's process block, and the two words above gp.
uint32_t fake_load(uint32_t address) {
  // The thread takes two loads: 0x108 leads to 0x80001000, which holds 0xA000E1C0. The word at gp
  // + 0xA48 is 0xFFFFFFFD, so the expected "-3" also shows that it is printed as a signed number.
  switch (address) {
    case 0x108: return 0x80001000;       // the process block
    case 0x80001000: return 0xA000E1C0;  // its current thread
    case 0x80090000 + 0x9F8: return 7;
    case 0x80090000 + 0xA48: return uint32_t(-3);
    default: return 0;
  }
}

TEST_F(PostLoadProbe, TheRecordIsReadThroughItsLoadFunction) {
  PsxCpuContext cpu{};
  cpu.gpr[28] = 0x80090000;
  cpu.gpr[31] = 0x80012000;
  // 0x401 sets bit 0, the current interrupt enable, and bit 10, the mask bit for hardware
  // interrupts, which the line reports as iec=1 and im2=1.
  cpu.cop0[PSX_COP0_SR] = 0x401;
  cpu.load32 = fake_load;
  debug_cpu_ptr = &cpu;
  const auto lines = run(1, [](int) { return false; });
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[1].find(" ra=0x80012000 "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(" tcb=0xA000E1C0 gp9f8=7 gpA48=-3 "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(" sr=0x00000401 iec=1 im2=1 "), std::string::npos) << lines[1];
  // Without the function nothing is read through it.
  cpu.load32 = nullptr;
  const auto bare = run(1, [](int) { return false; });
  ASSERT_GE(bare.size(), 2u);
  EXPECT_NE(bare[1].find(" tcb=0x00000000 gp9f8=0 gpA48=0 "), std::string::npos) << bare[1];
}

TEST_F(PostLoadProbe, ModeZeroStaysSilent) {
  setenv("PSX_POST_LOAD_PROBE", "0", 1);
  testing::internal::CaptureStderr();
  host_post_load_probe_arm();
  // No GP0 word is sent here, so an armed probe would print a line for each of the five steps.
  for (int n = 0; n < 5; ++n) run_post_load_probe(0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_plp_cycle_diag, 0);
}

}  // namespace
