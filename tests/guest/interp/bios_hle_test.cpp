// BIOS HLE of the event kernel calls on an EvCB table in guest RAM, the
// one-time shell skip, and the fibers BIOS threads run on.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <string>

#include "guest_harness.h"
#include "runtime/core/kernel/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/kernel/bios_threads.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/kernel/psx_fiber.h"

namespace {

constexpr uint32_t kTable = 0x80004000u;

class BiosHle : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
    // Saved after machine_init and before the two fields change, because psx_bios_image is
    // process-wide and later tests need the image as it was.
    saved = psx_bios_image;
    psx_bios_image.deliver_event_ret = 0x80000F00u;
    // ShellIsSkippedOnce passes this same address to the hook as the place the guest has reached.
    psx_bios_image.shell_entry_phys = 0x30000u;
    ASSERT_NE(psx_bios_hle_configure(1, 0), nullptr);
  }
  void TearDown() override {
    psx_bios_hle_configure(0, 0);
    psx_bios_image = saved;
  }
  // Writes the table's address and byte size where the kernel keeps them, through the uncached
  // mirror of low RAM, then clears the entries so that each has status 0, which is free. A size
  // that is not a multiple of 4 clears its last word whole.
  void table(uint32_t bytes) {
    ctx.store32(0xA0000120u, kTable);
    ctx.store32(0xA0000124u, bytes);
    for (uint32_t i = 0; i < bytes; i += 4) ctx.store32(kTable + i, 0);
  }
  // Entries are 28 bytes long with the status word at offset 4, so entry 1's status is at kTable +
  // 32.
  uint32_t status(uint32_t i) { return ctx.load32(kTable + 28 * i + 4); }
  // One B0 call: handled?, v0 and the cycles it charged.
  int call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    // The kernel's calling convention: the function number in t1, the arguments in a0 to a3, the
    // result in v0.
    ctx.gpr[9] = fn;
    ctx.gpr[4] = a0;
    ctx.gpr[5] = a1;
    ctx.gpr[6] = a2;
    ctx.gpr[7] = a3;
    // A marker, so that a handled call that failed to set v0 cannot pass on a leftover value.
    ctx.gpr[2] = 0xDEAD;
    const uint64_t before = psx_get_cycle_count();
    const int handled = g_psx_bios_hle_hook(&ctx, 0xB0);
    cycles = psx_get_cycle_count() - before;
    return handled;
  }
  PsxCpuContext ctx;
  PsxBiosImage saved;
  uint64_t cycles = 0;
};

TEST_F(BiosHle, EventCallsOnTheTable) {
  table(4 * 28 + 5);  // not a multiple of 28: four entries
  struct Step {
    uint32_t fn, a0, a1, a2;
    uint32_t v0;
    uint64_t cycles;
    // The steps share one table and their order matters: each starts from the status the one
    // before left in entry 0. OpenEvent returns 0xF1000000 plus the entry's index, and the later
    // calls take that handle, while DeliverEvent finds the entry by class and spec. Its charge
    // covers all four entries: 12 x 4 + 36 = 84 cycles.
    uint32_t status0;
  } steps[] = {
      {8, 0xF0000001u, 0x20, 0x2000, 0xF1000000u, 6 * 1 + 40, 0x1000},  // OpenEvent: entry 0, disabled
      {12, 0xF1000000u, 0, 0, 1, 40, 0x2000},                         // EnableEvent
      {11, 0xF1000000u, 0, 0, 0, 40, 0x2000},                         // TestEvent: not ready
      {7, 0xF0000001u, 0x20, 0, 0, 12 * 4 + 36, 0x4000},              // DeliverEvent marks it ready
      {11, 0xF1000000u, 0, 0, 1, 40, 0x2000},                         // TestEvent: ready, consumed
      {13, 0xF1000000u, 0, 0, 1, 40, 0x1000},                         // DisableEvent
      {9, 0xF1000000u, 0, 0, 1, 36, 0},                               // CloseEvent
  };
  for (const Step& s : steps) {
    ASSERT_EQ(call(s.fn, s.a0, s.a1, s.a2), 1) << s.fn;
    EXPECT_EQ(ctx.gpr[2], s.v0) << s.fn;
    EXPECT_EQ(cycles, s.cycles) << s.fn;
    EXPECT_EQ(status(0), s.status0) << s.fn;
  }
  // A full table: 0xFFFFFFFF and 6 x count + 40 cycles.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(call(8, 1, 2, 0x2000), 1);
  // CloseEvent freed entry 0 above, so the four opens before this took all four entries and the
  // fifth finds none. The call still counts as handled: the failure is reported in v0.
  EXPECT_EQ(call(8, 1, 2, 0x2000), 1);
  EXPECT_EQ(ctx.gpr[2], 0xFFFFFFFFu);
  EXPECT_EQ(cycles, 6u * 4 + 40);
  // WaitEvent and functions outside 7..13 are the BIOS's, and recorded.
  EXPECT_EQ(call(10, 0xF1000000u), 0);
  EXPECT_EQ(call(20), 0);
  // The sequence number is that of the next entry, so one less is the newest, here the call of
  // function 20.
  const PsxHleRingEntry* e = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->function, 20u);
  EXPECT_EQ(e->mode, 0);
}

TEST_F(BiosHle, TablesTheKernelMustServe) {
  // 27 bytes cannot hold even one 28-byte entry, and a null pointer means no table although the
  // size is valid. The hook returns 0 for both, leaving the call to the BIOS.
  struct Case {
    uint32_t pointer, bytes;
  } cases[] = {{kTable, 27}, {0, 28 * 4}};
  for (const Case& c : cases) {
    // Resets the table first, so that only the pointer or size written next can be the cause of
    // the refusal.
    table(28 * 4);
    ctx.store32(0xA0000120u, c.pointer);
    ctx.store32(0xA0000124u, c.bytes);
    EXPECT_EQ(call(8, 1, 2, 0x2000), 0) << c.pointer << " " << c.bytes;
  }
}

TEST_F(BiosHle, RepeatedCallsCountInOneEntry) {
  table(28 * 2);
  const uint64_t seq = psx_hle_ring_seq();
  // Three identical calls move the sequence on by one, not three; the entry's repeat field carries
  // the count.
  for (int i = 0; i < 3; ++i) call(11, 0xF1000001u);
  EXPECT_EQ(psx_hle_ring_seq(), seq + 1);
  EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1)->repeat, 3u);
}

TEST_F(BiosHle, ShellIsSkippedOnce) {
  // Replaces the configuration from SetUp. The hook stays installed for the skip although
  // kernel-call HLE now reads as disabled.
  ASSERT_NE(psx_bios_hle_configure(0, 1), nullptr);  // the skip alone
  EXPECT_EQ(psx_bios_hle_enabled(), 0);
  EXPECT_EQ(g_psx_bios_hle_hook(&ctx, 0x30000u), 1);
  EXPECT_EQ(ctx.gpr[2], 0u);
  // The second arrival at the same address is not taken, so the shell runs if the guest enters it
  // again.
  EXPECT_EQ(g_psx_bios_hle_hook(&ctx, 0x30000u), 0);
  // Without a shell entry there is nothing to skip, and with HLE off as well configure has no hook
  // to give.
  psx_bios_image.shell_entry_phys = 0;
  EXPECT_EQ(psx_bios_hle_configure(0, 1), nullptr);
}

// Every combination of the six inputs, in binary order: hle_wanted,
// keep_intro, skip_intro, image_has_event_return, image_has_shell_entry,
// game_range_known -> enable, boot_skip, hle_unavailable, skip_unavailable.
// Kernel-call HLE alone takes the intro along ("100111"); a kept intro stays
// even with the skip asked for ("011111").
TEST(BiosHlePlan, EveryCombinationOfTheSixInputs) {
  // A skip needs the intro not kept, a shell entry and a known game range. "001011" has them and
  // gives "0100"; "001001" lacks the shell entry and gives "0001", skip unavailable; "001010"
  // lacks the range and gives neither. HLE needs only the event return, so "100011" reports it
  // unavailable yet still skips.
  const char* const cases[64][2] = {
      {"000000", "0000"}, {"000001", "0000"}, {"000010", "0000"}, {"000011", "0000"},
      {"000100", "0000"}, {"000101", "0000"}, {"000110", "0000"}, {"000111", "0000"},
      {"001000", "0000"}, {"001001", "0001"}, {"001010", "0000"}, {"001011", "0100"},
      {"001100", "0000"}, {"001101", "0001"}, {"001110", "0000"}, {"001111", "0100"},
      {"010000", "0000"}, {"010001", "0000"}, {"010010", "0000"}, {"010011", "0000"},
      {"010100", "0000"}, {"010101", "0000"}, {"010110", "0000"}, {"010111", "0000"},
      {"011000", "0000"}, {"011001", "0000"}, {"011010", "0000"}, {"011011", "0000"},
      {"011100", "0000"}, {"011101", "0000"}, {"011110", "0000"}, {"011111", "0000"},
      {"100000", "0010"}, {"100001", "0011"}, {"100010", "0010"}, {"100011", "0110"},
      {"100100", "1000"}, {"100101", "1001"}, {"100110", "1000"}, {"100111", "1100"},
      {"101000", "0010"}, {"101001", "0011"}, {"101010", "0010"}, {"101011", "0110"},
      {"101100", "1000"}, {"101101", "1001"}, {"101110", "1000"}, {"101111", "1100"},
      {"110000", "0010"}, {"110001", "0010"}, {"110010", "0010"}, {"110011", "0010"},
      {"110100", "1000"}, {"110101", "1000"}, {"110110", "1000"}, {"110111", "1000"},
      {"111000", "0010"}, {"111001", "0010"}, {"111010", "0010"}, {"111011", "0010"},
      {"111100", "1000"}, {"111101", "1000"}, {"111110", "1000"}, {"111111", "1000"},
  };
  for (int i = 0; i < 64; ++i) {
    int in[6];
    for (int k = 0; k < 6; ++k) in[k] = cases[i][0][k] - '0';
    // Proves that each row's inputs spell its own index, so no combination is missing or listed
    // twice: "100111" must be row 39.
    ASSERT_EQ(in[0] << 5 | in[1] << 4 | in[2] << 3 | in[3] << 2 | in[4] << 1 | in[5], i) << "row " << i;
    const PsxBiosHlePlan p = psx_bios_hle_plan(in[0], in[1], in[2], in[3], in[4], in[5]);
    const std::string got = {char('0' + p.enable), char('0' + p.boot_skip), char('0' + p.hle_unavailable),
                             char('0' + p.skip_unavailable)};
    EXPECT_EQ(got, cases[i][1]) << cases[i][0];
  }
}

// ---- Fibers -----------------------------------------------------------------

PsxFiber* g_main_fiber;
int g_steps;

// Each switch into the fiber adds the step once and goes back to the main fiber. The next one
// resumes after psx_fiber_switch and loops, so the function never returns.
void ping(void* arg) {
  for (;;) {
    g_steps += *static_cast<int*>(arg);
    psx_fiber_switch(g_main_fiber);
  }
}

TEST(Fiber, SmallRequestsGetTheMinimumAndSwitchesComeBack) {
  g_main_fiber = psx_fiber_convert_thread();
  ASSERT_NE(g_main_fiber, nullptr);
  // Converting a thread that is already a fiber gives back the same fiber.
  EXPECT_EQ(psx_fiber_convert_thread(), g_main_fiber);
  int step = 5;
  PsxFiber* f = psx_fiber_create(100, ping, &step);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(psx_fiber_stack_size(f), 8192u);
  g_steps = 0;
  psx_fiber_switch(f);
  // Resumes inside ping's loop instead of starting it again, which brings g_steps to 5 + 5 = 10.
  psx_fiber_switch(f);
  EXPECT_EQ(g_steps, 10);
  EXPECT_EQ(psx_fiber_current(), g_main_fiber);
  psx_fiber_destroy(f);
  psx_fiber_destroy(nullptr);
}

TEST(Fiber, StackKbSetting) {
  EXPECT_EQ(psx_fiber_stack_kb_parse(nullptr), 1024);
  EXPECT_EQ(psx_fiber_stack_kb_parse(""), 1024);
  // An unset or empty setting means 1024 KB; 64 is raised to the minimum of 256.
  EXPECT_EQ(psx_fiber_stack_kb_parse("64"), 256);
  EXPECT_EQ(psx_fiber_stack_kb_parse("2048"), 2048);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

void overflow(void*) {
  // Twice the 8192-byte stack it runs on. The writes climb from the array's lowest address, beyond
  // the stack's low end, and volatile keeps them from being optimised away.
  volatile char big[16384];
  for (size_t i = 0; i < sizeof big; ++i) big[i] = char(i);
  psx_fiber_switch(g_main_fiber);
}

TEST(FiberDeathTest, OverflowFaultsOnTheGuardPage) {
  // This style runs the death test in a freshly started process, so the fibers and the fault stay
  // out of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_main_fiber = psx_fiber_convert_thread();
        PsxFiber* f = psx_fiber_create(8192, overflow, nullptr);
        psx_fiber_switch(f);
        std::_Exit(0);
      },
      // Killed by the fault; a sanitizer build reports the overflow and exits,
      // or aborts when it is told to abort on errors.
      [](int status) {
        // Exit status 0 is the failing case: the child reaches _Exit(0) only if the overflow went
        // unnoticed and the fiber switched back.
        if (WIFEXITED(status)) return WEXITSTATUS(status) != 0;
        const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return sig == SIGSEGV || (kSanitized && sig == SIGABRT);
      },
      "");
}

}  // namespace
