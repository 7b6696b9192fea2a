// Guest memory set-up: loading the BIOS image (and refusing a missing or
// short one with the process ending in status 1 and a recorded reason),
// developer RAM and the direct accessors.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "memory_fixture.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory.h"

namespace {

using memory_fixture::bios_image;
using memory_fixture::kRomPattern;

// Checks what memory_init accepts, what it resets and how the RAM size changes. The MemoryInit
// tests call it directly without the fixture, while the MemorySetup tests start from the fixture's
// reset guest and call it again to see old state disappear. This handler runs as a refused load
// exits and prints the recorded reason to stderr, where the death test can match it.
void report_exit_reason() {
  const char* reason = psx_crash_trace_fatal_reason();
  fprintf(stderr, "exit reason: %s\n", reason ? reason : "none");
}

TEST(MemoryInit, RefusesMissingOrShortBiosFiles) {
  struct Case { std::string path; std::string message; } cases[] = {
      {"/nonexistent/bios.bin", "FATAL: cannot open BIOS file: /nonexistent/bios.bin\n"},
      {bios_image(100), "FATAL: BIOS file .*_100.bin is 100 bytes \\(expected 524288\\)\n"},
      {bios_image(524287), "is 524287 bytes \\(expected 524288\\)\n"},
  };
  // EXPECT_EXIT runs its block in a child process, so neither the exit nor the atexit registration
  // reaches this one. The joined pattern requires the reason line to follow the message directly.
  for (const auto& c : cases) {
    // The exit must carry its reason: the report written at exit may not
    // describe a normal exit.
    EXPECT_EXIT(
        {
          atexit(report_exit_reason);
          memory_init(c.path.c_str());
        },
        testing::ExitedWithCode(1), c.message + "exit reason: bios_");
  }
}

TEST(MemoryInit, UsesTheFirst512KiBOfALongerFile) {
  memory_init(bios_image(600000).c_str());
  // The last word of the image: 0xBFC00000 + 0x7FFFC.
  EXPECT_EQ(psx_read_word(0xBFC7FFFC), 0x7FFFCu ^ kRomPattern);
  uint32_t sum = 0;
  // The expected checksum is the plain sum of the 131072 words, wrapping modulo 2^32; bytes past
  // 512 KiB do not count.
  for (uint32_t o = 0; o < PSX_BIOS_BYTES; o += 4) sum += o ^ kRomPattern;
  EXPECT_EQ(memory_get_bios_checksum(), sum);
}

using MemorySetup = GuestMemoryTest;

TEST_F(MemorySetup, InitClearsGuestState) {
  g_psx_ram[0x10] = 1;
  memory_get_scratchpad_ptr()[0] = 1;
  psx_write_word(0x1F801000, 5);
  i_stat = 3;
  i_mask = 3;
  psx_write_byte(0x80001000, 1);
  memory_init(bios_image(PSX_BIOS_BYTES).c_str());
  EXPECT_EQ(g_psx_ram[0x10], 0);
  EXPECT_EQ(memory_get_scratchpad_ptr()[0], 0);
  EXPECT_EQ(psx_read_word(0x1F801000), 0u);
  EXPECT_EQ(i_stat | i_mask, 0u);
  EXPECT_EQ(dirty_ram_get_bitmap_word(0), 0u);
  // The masks follow from the size: 0x200000 - 1 = 0x1FFFFF, and clearing its two low bits gives
  // 0x1FFFFC.
  struct Case { uint32_t got, expected; } accessors[] = {
      {memory_get_ram_size(), 0x200000}, {memory_get_ram_mask(), 0x1FFFFF},
      {memory_get_ram_word_mask(), 0x1FFFFC}, {uint32_t(memory_developer_ram_enabled()), 0},
  };
  for (const auto& a : accessors) EXPECT_EQ(a.got, a.expected);
  EXPECT_EQ(memory_get_ram_ptr(), g_psx_ram);
}

TEST_F(MemorySetup, DeveloperRamCopiesTheMirrors) {
  psx_write_word(0x80000100, 0x12345678);
  uint32_t gen = g_dirty_ram_code_gen;
  EXPECT_EQ(memory_enable_developer_ram(), 1);
  // A repeated call returns 0 and must not raise the code generation again, hence gen + 1 after
  // both calls.
  EXPECT_EQ(memory_enable_developer_ram(), 0);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  EXPECT_EQ(memory_get_ram_size(), 0x800000u);
  EXPECT_EQ(memory_get_ram_word_mask(), 0x7FFFFCu);
  for (uint32_t base : {0x80200100u, 0x80400100u, 0x80600100u}) EXPECT_EQ(psx_read_word(base), 0x12345678u);
  // Once enlarged, the former mirrors are separate storage, so this write must not show at
  // 0x80000100.
  psx_write_word(0x80600100, 1);
  EXPECT_EQ(psx_read_word(0x80000100), 0x12345678u);
  memory_init(bios_image(PSX_BIOS_BYTES).c_str());  // a new boot returns to 2 MiB
  EXPECT_EQ(memory_developer_ram_enabled(), 0);
}

TEST_F(MemorySetup, LowBootScratchClear) {
  // The fill spans both sides of the boundary: the word at 0x0C is cleared, the one at 0x10
  // survives.
  memset(g_psx_ram, 0xEE, 32);
  memory_clear_low_boot_scratch();
  EXPECT_EQ(psx_read_word(0x8000000C), 0u);
  EXPECT_EQ(psx_read_word(0x80000010), 0xEEEEEEEEu);
}

}  // namespace
