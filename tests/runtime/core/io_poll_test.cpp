// The direct road of the poll registers (I_STAT and I_MASK): generated
// code's inline road and the timed loads' road must leave the clock, the
// batch, the scoreboard and the bus counters exactly as the bus road does,
// and give the same value; the bus road is recognisable by its serial-port
// call (the routing of I_STAT calls sio_tick(0)).
#include <gtest/gtest.h>

#include <string.h>

#include "bus_doubles.h"
#include "memory_fixture.h"
#include "runtime/core/generated_state.h"
#include "runtime/devices/sio.h"

namespace {

using IoPoll = GuestMemoryTest;

constexpr uint64_t kFar = 1ull << 30;

// Where a load starts: the scoreboard, the pending cycles and the bound
// below which the registers read as they stand.
struct Start {
  const char* what;
  uint8_t pending;   // ld_pending (32: none)
  uint8_t cursor;    // ld_cursor and its credit
  uint8_t credit;
  uint32_t batch, acc;
  uint32_t mask;     // registers the load names
  uint64_t quiet_until;
};

struct End {
  uint32_t value;
  uint64_t clock;
  uint32_t batch, limit;
  uint64_t accesses, hits;
  uint8_t scoreboard[sizeof(((PsxCpuContext*)0)->ld_count)];
  uint8_t cursor, pending, last;
  uint32_t delay;
  std::string calls;
};

void set_up(PsxCpuContext& ctx, const Start& s) {
  memory_fixture::reset_guest(&ctx);
  i_stat = 0x0C5;
  i_mask = 0x00D;
  g_shadow_mmio_watch = 3;
  g_psx_mmio_wait = 1;
  psx_cycle_count = 1000;
  psx_next_service_cycle = kFar;
  g_psx_io_quiet_until = s.quiet_until;
  ctx.ld_pending = s.pending;
  ctx.ld_cursor = s.cursor;
  ctx.ld_count[s.cursor] = s.credit;
  ctx.ld_count[9] = 4;  // an unrelated credit the load may clear
  ctx.ld_delay = 5;
  ctx.ld_last = 3;
  g_psx_cyc_batch = s.batch;
  g_psx_cyc_batch_limit = 64;
  bus_doubles::reset();
}

End finish(const PsxCpuContext& ctx, uint32_t value) {
  End e;
  e.value = value;
  e.clock = psx_cycle_count;
  e.batch = g_psx_cyc_batch;
  e.limit = g_psx_cyc_batch_limit;
  e.accesses = g_mmio_access_count;
  e.hits = g_shadow_mmio_hits;
  memcpy(e.scoreboard, ctx.ld_count, sizeof e.scoreboard);
  e.cursor = ctx.ld_cursor;
  e.pending = ctx.ld_pending;
  e.last = ctx.ld_last;
  e.delay = ctx.ld_delay;
  e.calls = bus_doubles::calls();
  return e;
}

// One load of width bytes at address into r7 inside a generated function,
// through the bus road (direct = false) or the poll road.
End generated_load(PsxCpuContext& ctx, const Start& s, uint32_t address, uint32_t width, bool direct) {
  set_up(ctx, s);
  g_mmio_access_count = g_shadow_mmio_hits = 0;
  ++g_psx_cyc_bb_defer;
  PsxGenState st;
  psx_gen_begin(&st, &ctx);
  st.acc = s.acc;
  uint32_t v;
  if (direct) {
    v = psx_gen_load_io(&ctx, &st, address, 7, s.mask, width);
  } else {  // the timed load's timing, then the bus
    psx_gen_sync(&st);
    psx_cyc_load_word_timing_only(&ctx, address, 7, s.mask);
    v = width == 4 ? psx_read_word(address) : width == 2 ? psx_read_half(address) : psx_read_byte(address);
    psx_gen_refresh(&st);
  }
  psx_gen_sync(&st);
  --g_psx_cyc_bb_defer;
  return finish(ctx, v);
}

void expect_same(const End& a, const End& b, const std::string& what) {
  EXPECT_EQ(a.value, b.value) << what;
  EXPECT_EQ(a.clock, b.clock) << what;
  EXPECT_EQ(a.batch, b.batch) << what;
  EXPECT_EQ(a.limit, b.limit) << what;
  EXPECT_EQ(a.accesses, b.accesses) << what;
  EXPECT_EQ(a.hits, b.hits) << what;
  EXPECT_EQ(memcmp(a.scoreboard, b.scoreboard, sizeof a.scoreboard), 0) << what;
  EXPECT_EQ(a.cursor, b.cursor) << what;
  EXPECT_EQ(a.pending, b.pending) << what;
  EXPECT_EQ(a.last, b.last) << what;
  EXPECT_EQ(a.delay, b.delay) << what;
}

const Start kStarts[] = {
    {"nothing pending, nothing batched", PSX_LD_NONE, 0, 0, 0, 0, 1u << 30, kFar},
    {"a load pending on another register", 5, 0, 0, 10, 3, 1u << 30, kFar},
    {"a load pending on the target", 7, 0, 0, 0, 6, 1u << 30, kFar},
    {"overlapping an outstanding load", PSX_LD_NONE, 4, 2, 20, 1, 1u << 30, kFar},
    {"naming the register with the credit", 5, 9, 3, 0, 2, (1u << 9) | (1u << 30), kFar},
    {"an empty mask", 5, 4, 1, 7, 0, 0, kFar},
    {"the commit would reach the bound", PSX_LD_NONE, 0, 0, 0, 4, 1u << 30, 1009},
    {"the schedule is stale", PSX_LD_NONE, 0, 0, 0, 4, 1u << 30, 0},
};

struct Register {
  uint32_t address, width;
};
const Register kRegisters[] = {
    {0x1F801070, 4}, {0xBF801070, 4}, {0x9F801072, 2}, {0x1F801071, 1}, {0x1F801073, 1},
    {0x1F801074, 4}, {0x1F801076, 2}, {0x1F801075, 1}, {0x1F801071, 4},  // a misaligned word reads the register
};

TEST_F(IoPoll, GeneratedRoadMatchesTheBusRoad) {
  for (const Start& s : kStarts) {
    for (const Register& r : kRegisters) {
      const std::string what = std::string(s.what) + " at " + std::to_string(r.address) + "/" +
                               std::to_string(r.width);
      const End bus = generated_load(ctx, s, r.address, r.width, false);
      const End poll = generated_load(ctx, s, r.address, r.width, true);
      expect_same(poll, bus, what);
      const bool quiet = s.quiet_until == kFar;
      const bool istat = (r.address & 0x1FFFFFFC) == 0x1F801070;
      if (quiet && istat) {
        EXPECT_EQ(bus.calls, "sio_tick(0)") << what;
      }
      if (quiet) {
        EXPECT_EQ(poll.calls, "") << what << ": the direct road reaches no device";
      }
    }
  }
}

// I_STAT is read through the bus while the serial port watches its reads,
// and the road is off with the I/O wait states off.
TEST_F(IoPoll, GeneratedRoadStandsAsideWhenTheBusMustBeReached) {
  const Start& s = kStarts[1];
  g_sio_counting_accesses = 1;
  End poll = generated_load(ctx, s, 0x1F801070, 4, true);
  g_sio_counting_accesses = 0;
  EXPECT_EQ(poll.calls, "sio_tick(0)");
  set_up(ctx, s);
  ++g_psx_cyc_bb_defer;
  PsxGenState st;
  psx_gen_begin(&st, &ctx);
  g_psx_mmio_wait = 0;
  uint32_t v = 0;
  EXPECT_EQ(psx_gen_load_poll(&ctx, &st, 0x1F801074, 7, 0, 4, &v), 0);
  --g_psx_cyc_bb_defer;
  g_psx_mmio_wait = 1;
}

// The timed loads (the interpreter's road) read the register directly
// once their timing is charged, with the bus's counts.
TEST_F(IoPoll, TimedLoadsReadTheRegisterDirectly) {
  struct Case {
    uint32_t address, width;
    uint64_t quiet_until;
    const char* calls;
  } cases[] = {
      {0x1F801070, 4, kFar, ""},
      {0x1F801072, 2, kFar, ""},
      {0x1F801074, 1, kFar, ""},
      {0x1F801070, 4, 0, "sio_tick(0)"},  // stale: the bus road
  };
  for (const Case& c : cases) {
    const Start s = {"", PSX_LD_NONE, 0, 0, 0, 0, 1u << 30, c.quiet_until};
    set_up(ctx, s);
    g_mmio_access_count = g_shadow_mmio_hits = 0;
    const uint32_t v = c.width == 4   ? psx_cyc_load_word_slow(&ctx, c.address, 7, 1u << 30)
                       : c.width == 2 ? psx_cyc_load_half_slow(&ctx, c.address, 7, 1u << 30)
                                      : psx_cyc_load_byte(&ctx, c.address, 7, 1u << 30);
    const uint32_t reg = (c.address & 4) ? i_mask : i_stat;
    EXPECT_EQ(v, (reg >> ((c.address & 3) * 8)) & (c.width == 4 ? 0xFFFFFFFFu : (1u << (8 * c.width)) - 1));
    EXPECT_EQ(psx_cycle_count, 1000u + 1 + 3 + 2) << "the tick, the wait states, the +2";
    EXPECT_EQ(g_mmio_access_count, 1u);
    EXPECT_EQ(g_shadow_mmio_hits, 3u);
    EXPECT_EQ(bus_doubles::calls(), c.calls) << std::hex << c.address;
  }
}

}  // namespace
