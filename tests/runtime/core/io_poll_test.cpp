// The roads of the registers poll loops read. Generated code's (its timing
// in place, then I_STAT and I_MASK read as they stand and the others
// through the bus) must leave the clock, the batch, the scoreboard and the
// bus counters exactly as the timed load (the interpreter's road) does, and
// give the same value; the timed loads' (I_STAT and I_MASK read as they
// stand once the timing is charged) must charge and count as the bus does,
// which is recognisable by its device calls (the routing of I_STAT calls
// sio_tick(0)).
#include <gtest/gtest.h>

#include <string.h>

#include "bus_doubles.h"
#include "memory_fixture.h"
#include "runtime/core/generated_state.h"
#include "runtime/devices/sio/sio.h"

namespace {

class IoPoll : public GuestMemoryTest {
 protected:
  void TearDown() override { g_shadow_mmio_watch = 0; }
};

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
// through the road of a load whose offset names the register at physical
// address reg (direct), or else through the timed load at that register and
// the plain load's road elsewhere.
End generated_load(PsxCpuContext& ctx, const Start& s, uint32_t address, uint32_t reg, uint32_t width, bool direct) {
  set_up(ctx, s);
  g_mmio_access_count = g_shadow_mmio_hits = 0;
  ++g_psx_cyc_bb_defer;
  PsxGenState st;
  psx_gen_begin(&st, &ctx);
  st.acc = s.acc;
  uint32_t v;
  if (direct) {
    v = psx_gen_load_io(&ctx, &st, address, reg, 7, s.mask, width);
  } else if ((address & 0x1FFFFFFF) != reg || address > 0xBFFFFFFF) {  // a plain load's road
    if (width == 4) {
      v = psx_gen_load_word(&ctx, &st, address, address, 7, s.mask);
    } else if (width == 2) {
      v = psx_gen_load_half(&ctx, &st, address, 7, s.mask);
    } else {
      PsxGenLoad r = psx_gen_load_slow(st, address, 7, s.mask, 1);
      st = r.st;
      v = r.value;
    }
  } else {  // the timed load, as the interpreter makes it
    psx_gen_sync(&st);
    v = width == 4   ? psx_cyc_load_word_slow(&ctx, address, 7, s.mask)
        : width == 2 ? psx_cyc_load_half_slow(&ctx, address, 7, s.mask)
                     : psx_cyc_load_byte(&ctx, address, 7, s.mask);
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
  uint32_t address, reg, width;
};
const Register kRegisters[] = {
    // I_STAT and I_MASK, read as they stand
    {0x1F801070, 0x1F801070, 4}, {0xBF801070, 0x1F801070, 4}, {0x9F801072, 0x1F801072, 2},
    {0x1F801071, 0x1F801071, 1}, {0x1F801073, 0x1F801073, 1}, {0x1F801074, 0x1F801074, 4},
    {0x1F801076, 0x1F801076, 2}, {0x1F801075, 0x1F801075, 1},
    {0x1F801071, 0x1F801071, 4},  // a misaligned word reads the register
    // registers read through the bus after the timing in place
    {0x1F801044, 0x1F801044, 4}, {0x1F8010A8, 0x1F8010A8, 4}, {0x1F801100, 0x1F801100, 2},
    {0x1F801800, 0x1F801800, 1}, {0x1F801803, 0x1F801803, 1}, {0xBF801814, 0x1F801814, 4},
    // the offset names a register but the base is another
    {0x80001070, 0x1F801070, 4}, {0x1F801C00, 0x1F801070, 2}, {0xFF801070, 0x1F801070, 4},
};

TEST_F(IoPoll, GeneratedRoadMatchesTheTimedLoad) {
  for (const Start& s : kStarts) {
    for (const Register& r : kRegisters) {
      const std::string what = std::string(s.what) + " at " + std::to_string(r.address) + "/" +
                               std::to_string(r.width);
      const End bus = generated_load(ctx, s, r.address, r.reg, r.width, false);
      const End poll = generated_load(ctx, s, r.address, r.reg, r.width, true);
      expect_same(poll, bus, what);
      EXPECT_EQ(poll.calls, (r.address & 0x1FFFFFFC) == 0x1F801070 && s.quiet_until == kFar ? "" : bus.calls)
          << what << ": I_STAT and I_MASK reach no device while quiet; the rest reach it as the bus does";
    }
  }
}

// I_STAT is read through the bus while the serial port watches its reads,
// and the road is off with the I/O wait states off.
TEST_F(IoPoll, GeneratedRoadStandsAsideWhenTheBusMustBeReached) {
  const Start& s = kStarts[1];
  g_sio_counting_accesses = 1;
  End poll = generated_load(ctx, s, 0x1F801070, 0x1F801070, 4, true);
  g_sio_counting_accesses = 0;
  EXPECT_EQ(poll.calls, "sio_tick(0)");
  set_up(ctx, s);
  ++g_psx_cyc_bb_defer;
  PsxGenState st;
  psx_gen_begin(&st, &ctx);
  g_psx_mmio_wait = 0;
  EXPECT_EQ(psx_gen_io_timing(&ctx, &st, 7, 0, 3), 0);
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
