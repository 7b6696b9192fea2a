// Timed loads: wait states by region and width, the +2 for a load with
// nothing pending, the scratchpad's free access, LWC2's own rules and the
// three environment switches.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "memory_fixture.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/memory/timed_load.h"

namespace {

using TimedLoads = GuestMemoryTest;

enum Kind { kWord, kHalf, kByte };

uint32_t timed_load(PsxCpuContext* ctx, Kind kind, uint32_t address) {
  switch (kind) {
    case kWord: return psx_cyc_load_word_slow(ctx, address, 8, 1u << 4);
    case kHalf: return psx_cyc_load_half_slow(ctx, address, 8, 1u << 4);
    default: return psx_cyc_load_byte(ctx, address, 8, 1u << 4);
  }
}

// Cycles one load charges, the instruction tick included; pending says
// whether the previous instruction left a load pending.
uint64_t load_cost(PsxCpuContext* ctx, Kind kind, uint32_t address, bool pending) {
  memory_fixture::reset_guest(ctx);
  psx_next_service_cycle = 1u << 30;
  if (pending) ctx->ld_pending = 5;
  timed_load(ctx, kind, address);
  return psx_get_cycle_count();
}

TEST_F(TimedLoads, WaitStatesByRegion) {
  struct Case { uint32_t address; Kind kind; bool pending; uint64_t cycles; } cases[] = {
      {0x1F801C00, kWord, true, 1 + 38},  // SPU
      {0x1F801C00, kWord, false, 1 + 38 + 2},
      {0x1F801C02, kHalf, false, 1 + 18 + 2},
      {0x1F801800, kByte, false, 1 + 8 + 2},  // CD-ROM
      {0x1F801804, kHalf, true, 1 + 14},
      {0x1F80180C, kWord, true, 1 + 26},
      {0x1F801814, kWord, true, 1 + 3},  // GPU
      {0x1F801824, kWord, true, 1 + 3},  // MDEC
      {0x1F801020, kWord, true, 1 + 3},  // memory control
      {0x1F801024, kWord, true, 1 + 2},  // past the timed memory-control words
      {0x1F801048, kHalf, true, 1 + 3},  // serial ports
      {0x1F801060, kWord, true, 1 + 2},  // RAM size
      {0x1F801074, kWord, true, 1 + 3},  // interrupt registers
      {0x1F8010F0, kWord, true, 1 + 3},  // DMA
      {0x1F801138, kWord, true, 1 + 3},  // root counters
      {0x1F802000, kByte, true, 1 + 2},  // expansion 2
      {0xBFC00000, kWord, true, 1 + 2},  // ROM
      {0x1F000000, kWord, true, 1 + 2},
      {0x80001000, kWord, true, 1 + 5},  // RAM
      {0x80001000, kByte, false, 1 + 5 + 2},
      {0x1F800000, kWord, false, 1},     // scratchpad: the tick only
  };
  for (const auto& c : cases)
    EXPECT_EQ(load_cost(&ctx, c.kind, c.address, c.pending), c.cycles)
        << std::hex << c.address << " kind " << c.kind << (c.pending ? " pending" : "");
}

TEST_F(TimedLoads, ScoreboardAfterALoad) {
  psx_next_service_cycle = 1u << 30;
  psx_cyc_load_word_slow(&ctx, 0x1F800010, 9, 0);
  EXPECT_EQ(ctx.ld_delay, 0u);  // scratchpad data leaves no overlap credit
  EXPECT_EQ(ctx.ld_pending, 9);
  psx_cyc_load_half_slow(&ctx, 0x1F801C00, 10, 0);
  EXPECT_EQ(ctx.ld_delay, 18u);
  EXPECT_EQ(ctx.ld_pending, 10);
  EXPECT_EQ(ctx.ld_last, 9);
}

TEST_F(TimedLoads, ByteLoadsReadMirroredRam) {
  g_psx_ram[0x1234] = 0x9C;
  EXPECT_EQ(psx_cyc_load_byte(&ctx, 0x80201234, 8, 0), 0x9Cu);
  EXPECT_EQ(psx_cyc_load_byte(&ctx, 0x00001234, 8, 0), 0x9Cu);
  memory_get_scratchpad_ptr()[7] = 0x42;
  EXPECT_EQ(psx_cyc_load_byte(&ctx, 0x1F800007, 8, 0), 0x42u);
}

TEST_F(TimedLoads, Lwc2HasNoTickAndLeavesNothingPending) {
  struct Case { uint32_t address; uint8_t last; uint64_t cycles; } cases[] = {
      {0x80001000, PSX_LD_NONE, 6}, {0x80001000, 3, 4}, {0x1F801C00, PSX_LD_NONE, 39},
      {0x1F800000, PSX_LD_NONE, 0}, {0xBFC00000, 3, 1},
  };
  for (const auto& c : cases) {
    memory_fixture::reset_guest(&ctx);
    psx_next_service_cycle = 1u << 30;
    ctx.ld_last = c.last;
    ctx.ld_pending = 7;
    psx_cyc_lwc2_read(&ctx, c.address);
    EXPECT_EQ(psx_get_cycle_count(), c.cycles) << std::hex << c.address;
    EXPECT_EQ(ctx.ld_pending, PSX_LD_NONE);
  }
  g_psx_ram[0x1000] = 0x78, g_psx_ram[0x1001] = 0x56, g_psx_ram[0x1002] = 0x34, g_psx_ram[0x1003] = 0x12;
  EXPECT_EQ(psx_cyc_lwc2_read(&ctx, 0x80201000), 0x12345678u);
}

TEST_F(TimedLoads, LoadDelayOffCostsNothing) {
  g_psx_load_delay = 0;
  psx_next_service_cycle = 1u << 30;
  PsxCpuContext before = ctx;
  psx_cyc_load_word_slow(&ctx, 0x1F801C00, 8, 1u << 4);
  psx_cyc_load_byte(&ctx, 0x80000000, 8, 1u << 4);
  psx_cyc_load_word_timing_only(&ctx, 0x1F801800, 8, 1u << 4);
  EXPECT_EQ(psx_get_cycle_count(), 0u);
  EXPECT_EQ(memcmp(&ctx, &before, sizeof ctx), 0);
}

// The switches are read once per process, so each case runs in a fresh one.
TEST(TimedLoadEnv, SwitchesChangeTheCharge) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [](const char* name, const char* value, Kind kind, uint32_t address) {
    setenv(name, value, 1);
    PsxCpuContext ctx;
    exit(int(load_cost(&ctx, kind, address, false)));
  };
  // PSX_MMIO_WAIT=0: every I/O address waits 2.
  EXPECT_EXIT(run("PSX_MMIO_WAIT", "0", kByte, 0x1F801800), testing::ExitedWithCode(1 + 2 + 2), "");
  EXPECT_EXIT(run("PSX_MMIO_WAIT", "1", kByte, 0x1F801800), testing::ExitedWithCode(1 + 8 + 2), "");
  // PSX_POLL_PROOF adds its cycles to RAM loads only.
  EXPECT_EXIT(run("PSX_POLL_PROOF", "3", kWord, 0x80001000), testing::ExitedWithCode(1 + 5 + 2 + 3), "");
  EXPECT_EXIT(run("PSX_POLL_PROOF", "3", kWord, 0xBFC00000), testing::ExitedWithCode(1 + 2 + 2), "");
  EXPECT_EXIT(run("PSX_POLL_PROOF", "x", kWord, 0x80001000), testing::ExitedWithCode(1 + 5 + 2), "");
}

}  // namespace
