// The inline helpers of generated code: cycle batches against the service
// cycle, the clock's special modes, load costs through the load-delay
// scoreboard (run through the C++ copy, the C copy and the runtime's slow
// path, which must agree), and the LWL/LWR/SWL/SWR merges.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "bus_doubles.h"
#include "memory_fixture.h"
#include "runtime/core/guest_inline.h"

extern "C" {
uint32_t c_load_word_fast(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask);
uint32_t c_load_lwl(PsxCpuContext* ctx, uint32_t address, uint32_t old);
uint32_t c_load_lwr(PsxCpuContext* ctx, uint32_t address, uint32_t old);
void c_tick(PsxCpuContext* ctx, uint32_t mask);
}

namespace {

using CycleHelpers = GuestMemoryTest;

uint64_t now() { return psx_get_cycle_count(); }
int services() { return bus_doubles::log().service_calls; }

TEST_F(CycleHelpers, BatchesEndOnTheServiceCycle) {
  struct Case { uint64_t distance; int ticks; uint64_t clock, batch; int services; } cases[] = {
      {1, 1, 1, 0, 1},      // a distance of 1 commits at once and services
      {100, 63, 0, 63, 0},  // batches hold at most 64 cycles
      {100, 64, 64, 0, 0},
      {100, 100, 100, 0, 1},  // the second batch ends exactly on the service cycle
      {0, 1, 1, 0, 1},      // already due: the limit is 1
  };
  for (const auto& c : cases) {
    psx_cycles_reset_for_boot();
    bus_doubles::reset();
    psx_next_service_cycle = c.distance;
    for (int i = 0; i < c.ticks; ++i) psx_cyc_tick(&ctx, 0);
    EXPECT_EQ(psx_cycle_count, c.clock) << "distance " << c.distance << " ticks " << c.ticks;
    EXPECT_EQ(g_psx_cyc_batch, c.batch) << "distance " << c.distance << " ticks " << c.ticks;
    EXPECT_EQ(services(), c.services) << "distance " << c.distance << " ticks " << c.ticks;
  }
}

TEST_F(CycleHelpers, GeneratedFunctionsBatchUntilTheirExit) {
  psx_next_service_cycle = 100;
  g_psx_cyc_bb_defer = 2;  // a nested generated function
  for (int i = 0; i < 200; ++i) psx_cyc_tick(&ctx, 0);
  psx_cyc_add(7);
  EXPECT_EQ(g_psx_cyc_batch, 207u);
  EXPECT_EQ(psx_cycle_count, 0u);
  psx_cyc_leave();  // the inner epilogue keeps the batch
  EXPECT_EQ(g_psx_cyc_batch, 207u);
  psx_cyc_leave();  // the outermost one flushes and services
  EXPECT_EQ(psx_cycle_count, 207u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(services(), 1);
}

TEST_F(CycleHelpers, AddAndCommitFoldThePendingBatch) {
  psx_next_service_cycle = 1000;
  for (int i = 0; i < 10; ++i) psx_cyc_tick(&ctx, 0);
  psx_cyc_add(20);
  EXPECT_EQ(g_psx_cyc_batch, 30u);
  psx_cyc_commit(5);
  EXPECT_EQ(psx_cycle_count, 35u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  psx_cyc_add(2000);  // beyond the service cycle: straight to the clock
  EXPECT_EQ(psx_cycle_count, 2035u);
  EXPECT_EQ(services(), 1);
}

TEST_F(CycleHelpers, SpecialClockModes) {
  psx_next_service_cycle = 1000;
  // Conservative stepping: every cycle is advanced at once, never batched.
  g_event_step_conservative = 1;
  psx_cyc_tick(&ctx, 0);
  psx_cyc_add(4);
  EXPECT_EQ(psx_cycle_count, 5u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  g_event_step_conservative = 0;
  // A replay runs on its own clock: the real one does not move.
  g_ls_replay_active = 1;
  psx_cyc_tick(&ctx, 0);
  psx_cyc_commit(9);
  EXPECT_EQ(psx_cycle_count, 5u);
  g_ls_replay_active = 0;
  // During device service cycles go straight to the clock.
  psx_in_device_service = 1;
  psx_cyc_tick(&ctx, 0);
  psx_cyc_add(3);
  psx_in_device_service = 0;
  EXPECT_EQ(psx_cycle_count, 9u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(services(), 0);
}

// One step of a scoreboard sequence: a load of register rt (base register
// r4), or an instruction naming the registers in mask.
struct Step {
  bool load;
  uint32_t reg_or_mask;
  uint64_t cycles;
};

Step L(uint32_t rt, uint64_t cycles) { return {true, rt, cycles}; }
Step T(uint32_t mask, uint64_t cycles) { return {false, mask, cycles}; }

using LoadFn = std::function<uint32_t(PsxCpuContext*, uint32_t, uint32_t, uint32_t)>;
using TickFn = std::function<void(PsxCpuContext*, uint32_t)>;

struct Road {
  const char* name;
  LoadFn load;
  TickFn tick;
};

const Road kRoads[] = {
    {"inline C++", psx_cyc_load_word_fast, psx_cyc_tick},
    {"inline C", c_load_word_fast, c_tick},
    {"slow path", psx_cyc_load_word_slow, psx_cyc_tick},
};

constexpr uint32_t kR2 = 1u << 2, kR8 = 1u << 8, kBase = 1u << 4;

TEST_F(CycleHelpers, LoadCostsThroughTheScoreboard) {
  struct Sequence { const char* name; std::vector<Step> steps; } sequences[] = {
      {"two loads", {L(8, 8), L(9, 6)}},
      {"load, unrelated, load", {L(8, 8), T(kR2, 1), L(9, 7)}},
      {"credit of five", {L(8, 8), T(kR2, 1), T(kR2, 0), T(kR2, 0), T(kR2, 0), T(kR2, 0), T(kR2, 0), T(kR2, 1)}},
      {"naming the target ends it", {L(8, 8), T(kR2, 1), T(kR8 | kR2, 0), T(kR2, 1)}},
      {"same target twice", {L(8, 8), L(8, 6), T(kR2, 1), T(kR2, 0)}},
  };
  for (const Road& road : kRoads) {
    for (const auto& seq : sequences) {
      memory_fixture::reset_guest(&ctx);
      psx_next_service_cycle = 1u << 30;
      for (size_t i = 0; i < seq.steps.size(); ++i) {
        const Step& s = seq.steps[i];
        uint64_t before = now();
        if (s.load) road.load(&ctx, 0x80001000, s.reg_or_mask, kBase);
        else road.tick(&ctx, s.reg_or_mask);
        EXPECT_EQ(now() - before, s.cycles) << road.name << ", " << seq.name << ", step " << i;
      }
    }
  }
}

TEST_F(CycleHelpers, SupersededLoadLeavesNoCredit) {
  psx_next_service_cycle = 1u << 30;
  psx_cyc_load_word_fast(&ctx, 0x80001000, 8, kBase);
  psx_cyc_load_word_fast(&ctx, 0x80001004, 8, kBase);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(ctx.ld_count[r], 0) << "r" << r;
  EXPECT_EQ(ctx.ld_pending, 8);
}

TEST_F(CycleHelpers, LoadDelayOffMakesFastLoadsFree) {
  g_psx_load_delay = 0;
  psx_next_service_cycle = 1u << 30;
  g_psx_ram[0x1000] = 0x5A;
  PsxCpuContext before = ctx;
  EXPECT_EQ(psx_cyc_load_word_fast(&ctx, 0x80001000, 8, kBase), 0x5Au);
  EXPECT_EQ(now(), 0u);
  EXPECT_EQ(memcmp(&ctx, &before, sizeof ctx), 0);
}

TEST_F(CycleHelpers, LoadDelaySwitchFromTheEnvironment) {
  struct Case { const char* value; int32_t expected; } cases[] = {
      {nullptr, 1}, {"", 1}, {"1", 1}, {"yes", 1}, {"0", 0}, {"07", 0},
  };
  for (const auto& c : cases) {
    if (c.value) setenv("PSX_LOAD_DELAY", c.value, 1);
    else unsetenv("PSX_LOAD_DELAY");
    g_psx_load_delay = -1;
    EXPECT_EQ(psx_load_delay_enabled(), c.expected) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(g_psx_load_delay, c.expected);
  }
  unsetenv("PSX_LOAD_DELAY");
}

TEST_F(CycleHelpers, MergingLoads) {
  const uint32_t old = 0x11223344;
  g_psx_ram[0x1000] = 0xDD, g_psx_ram[0x1001] = 0xCC, g_psx_ram[0x1002] = 0xBB, g_psx_ram[0x1003] = 0xAA;
  struct Case { uint32_t offset, lwl, lwr; } cases[] = {
      {0, 0xDD223344, 0xAABBCCDD},
      {1, 0xCCDD3344, 0x11AABBCC},
      {2, 0xBBCCDD44, 0x1122AABB},
      {3, 0xAABBCCDD, 0x112233AA},
  };
  for (const auto& c : cases) {
    uint32_t a = 0x80001000 + c.offset;
    EXPECT_EQ(psx_cyc_load_lwl(&ctx, a, old, 8, kBase), c.lwl) << c.offset;
    EXPECT_EQ(psx_cyc_load_lwr(&ctx, a, old, 8, kBase), c.lwr) << c.offset;
    EXPECT_EQ(c_load_lwl(&ctx, a, old), c.lwl) << c.offset;
    EXPECT_EQ(c_load_lwr(&ctx, a, old), c.lwr) << c.offset;
    // The same merge through the slow path (scratchpad word).
    memcpy(memory_get_scratchpad_ptr(), g_psx_ram + 0x1000, 4);
    EXPECT_EQ(psx_cyc_load_lwl(&ctx, 0x1F800000 + c.offset, old, 8, kBase), c.lwl) << c.offset;
  }
}

int s_load32_calls;
uint32_t counting_load32(uint32_t a) {
  ++s_load32_calls;
  return psx_read_word(a);
}

TEST_F(CycleHelpers, MergingStores) {
  const uint32_t value = 0x11223344, memory = 0xAABBCCDD;
  struct Case { uint32_t offset, swl, swr; } cases[] = {
      {0, 0xAABBCC11, 0x11223344},
      {1, 0xAABB1122, 0x223344DD},
      {2, 0xAA112233, 0x3344CCDD},
      {3, 0x11223344, 0x44BBCCDD},
  };
  ctx.load32 = counting_load32;
  for (const auto& c : cases) {
    psx_write_word(0x80002000, memory);
    psx_swl_store(&ctx, 0x80002000 + c.offset, value);
    EXPECT_EQ(psx_read_word(0x80002000), c.swl) << c.offset;
    psx_write_word(0x80002000, memory);
    s_load32_calls = 0;
    psx_swr_store(&ctx, 0x80002000 + c.offset, value);
    EXPECT_EQ(psx_read_word(0x80002000), c.swr) << c.offset;
    EXPECT_EQ(s_load32_calls, 1) << c.offset;  // the old word is read even when fully replaced
  }
  EXPECT_EQ(now(), 0u);  // stores count no cycles of their own
}

}  // namespace
