// Instruction-cache fetch costs and the tags a snapshot can hold, multiply
// latencies by operand size, and the multiply/divide and GTE stalls.
#include <gtest/gtest.h>
#include <string.h>

#include "device_doubles.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/generated_state.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/cpu/stalls.h"

namespace {

class StallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_doubles::reset();
    psx_cpu_context_reset(&ctx);
    psx_icache_reset();
  }
  // Cycles that fn charges.
  template <typename Fn>
  uint64_t cost(Fn fn) {
    uint64_t before = psx_get_cycle_count();
    fn();
    return psx_get_cycle_count() - before;
  }
  PsxCpuContext ctx;
};

TEST_F(StallsTest, FetchCosts) {
  struct Fetch {
    uint32_t pc;
    uint64_t cycles;
  } fetches[] = {
      {0x80001008, 5},  // miss on word 2: refill words 2 and 3
      {0x8000100C, 0},
      {0x80001000, 7},  // word 0 of the same line misses again
      {0x80001004, 0},
      {0x80001008, 0},
      {0x80003008, 5},  // same slots, other address: evicts
      {0x80001008, 5},
      {0x00001008, 5},  // KUSEG is cached, but tags hold the full address
      {0xBFC00000, 4},  // uncached: every fetch, never a hit
      {0xBFC00000, 4},
      {0xA0001000, 4},
  };
  for (const Fetch& f : fetches) {
    EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, f.pc); }), f.cycles) << std::hex << f.pc;
  }
  EXPECT_EQ(cost([&] { psx_icache_fetch_inline(&ctx, 0x00001008); }), 0u);
}

// The tags fetches leave pass, from reset and from a table never reset;
// one slot changed to a tag no fetch leaves there is refused.
TEST_F(StallsTest, TagsHoldOnlyWhatFetchesLeave) {
  for (uint32_t pc : {0x80001018u, 0x00002004u, 0x9FC3F00Cu, 0xBFC00000u}) psx_icache_fetch(&ctx, pc);
  uint32_t tags[PSX_ICACHE_WORDS];
  memcpy(tags, g_psx_icache_tv, sizeof tags);
  ASSERT_EQ(tags[4], 0x80001012u);  // word 0 of the line, before the fetched word: invalid
  EXPECT_EQ(psx_icache_tags_valid(tags), 1);
  struct Case {
    uint32_t slot, tag;
    bool valid;
  } cases[] = {
      {9, 0, true},            // the table as it is before its first reset
      {9, 0x80000024, true},   // the word of slot 9
      {9, 0x80000026, true},   // the same, invalid
      {9, 0x80000028, false},  // slot 10's word
      {9, 0x80000025, false},  // not word aligned
      {9, 0xA0000024, false},  // uncached: fetches there leave no tag
  };
  for (const Case& c : cases) {
    uint32_t edited[PSX_ICACHE_WORDS];
    memcpy(edited, tags, sizeof edited);
    edited[c.slot] = c.tag;
    EXPECT_EQ(psx_icache_tags_valid(edited), c.valid ? 1 : 0) << std::hex << c.tag;
  }
}

// Generated code fetches uncached code in place while the batch only grows:
// the clock, the batch and the scoreboard end as the model's own fetch
// leaves them, with cycles pending in the batch and in the function's
// state, with a load overlap under the cursor, and at a fetch that reaches
// the service deadline.
TEST_F(StallsTest, GeneratedUncachedFetchEndsAsTheModelDoes) {
  struct Case {
    const char* what;
    uint32_t batch, acc;
    uint8_t overlap;
    uint64_t to_deadline;
  } cases[] = {
      {"nothing pending", 0, 0, 0, 1000},
      {"batch and state pending", 6, 3, 0, 1000},
      {"overlap under the cursor", 0, 2, 4, 1000},
      {"reaches the deadline", 2, 1, 0, 7},
  };
  struct End {
    uint64_t clock;
    uint32_t batch;
    uint8_t overlap, cursor;
  };
  for (const Case& c : cases) {
    const auto run = [&](bool generated) {
      device_doubles::reset();
      psx_cycle_count = 5000;
      psx_next_service_cycle = psx_cycle_count + c.to_deadline;
      g_psx_cyc_batch = c.batch;
      ++g_psx_cyc_bb_defer;  // inside a generated function
      ctx.ld_cursor = 8;
      ctx.ld_count[8] = c.overlap;
      PsxGenState st;
      psx_gen_begin(&st, &ctx);
      st.acc = c.acc;
      if (generated) {
        psx_gen_fetch(&ctx, &st, 0xBFC00100u);
        psx_gen_sync(&st);
      } else {
        psx_gen_sync(&st);
        psx_icache_fetch(&ctx, 0xBFC00100u);
      }
      --g_psx_cyc_bb_defer;
      return End{psx_cycle_count, g_psx_cyc_batch, ctx.ld_count[8], ctx.ld_cursor};
    };
    const End model = run(false), generated = run(true);
    EXPECT_EQ(generated.clock, model.clock) << c.what;
    EXPECT_EQ(generated.batch, model.batch) << c.what;
    EXPECT_EQ(generated.overlap, model.overlap) << c.what;
    EXPECT_EQ(generated.cursor, model.cursor) << c.what;
  }
}

TEST_F(StallsTest, MissEndsLoadOverlap) {
  ctx.ld_cursor = 8;
  ctx.ld_count[8] = 4;
  psx_icache_fetch(&ctx, 0x80002000);
  EXPECT_EQ(ctx.ld_count[8], 0);
  EXPECT_EQ(ctx.ld_cursor, 0);
}

TEST_F(StallsTest, ShadowReplaysOnTheSnapshot) {
  // Three addresses of the same cache slot.
  const uint32_t before = 0x80001000, recorded = 0x80005000, replayed = 0x80009000;
  uint32_t& tag = g_psx_icache_tv[0];
  psx_icache_fetch(&ctx, before);
  ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
  psx_icache_fetch(&ctx, recorded);  // the recording run evicts it
  ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
  EXPECT_EQ(tag, before) << "the replay starts from the tags the recording started from";
  g_ls_replay_active = 1;
  EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, replayed); }), 0u) << "replay cycles do not reach the clock";
  EXPECT_EQ(tag, replayed);
  g_ls_replay_active = 0;
  psx_icache_shadow_replay_end();
  EXPECT_EQ(tag, recorded) << "live tags back";
  EXPECT_EQ(psx_icache_shadow_replay_begin(), 0) << "not recording";
}

TEST_F(StallsTest, MultiplyLatencyByOperandSize) {
  struct Case {
    uint32_t operand;
    uint32_t signed_cycles, unsigned_cycles;
  } cases[] = {
      {0, 7, 7},           {0x7FF, 7, 7},        {0x800, 10, 10},       {0xFFFFF, 10, 10},
      {0x100000, 14, 14},  {0xFFFFFFFF, 7, 14},  {0xFFFFF800, 7, 14},   {0xFFFFF7FF, 10, 14},
      {0x80000000, 14, 14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(psx_mult_latency_s(c.operand), c.signed_cycles) << std::hex << c.operand;
    EXPECT_EQ(psx_mult_latency_u(c.operand), c.unsigned_cycles) << std::hex << c.operand;
  }
}

TEST_F(StallsTest, MultiplyDivideStall) {
  struct Case {
    const char* name;
    uint32_t latency, elapsed;
    uint8_t credit;  // overlap credit under the cursor
    uint64_t charged;
    uint8_t credit_after;
  } cases[] = {
      {"result ready", 7, 7, 3, 0, 3},
      {"one cycle early: free", 7, 6, 3, 0, 3},
      {"waits the rest, using up overlap credit", 37, 30, 3, 7, 0},
      {"credit larger than the wait", 10, 5, 9, 5, 4},
  };
  for (const Case& c : cases) {
    device_doubles::reset();
    psx_muldiv_set(&ctx, c.latency);
    psx_cyc_commit(c.elapsed);
    ctx.ld_cursor = 8;
    ctx.ld_count[8] = c.credit;
    EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx); }), c.charged) << c.name;
    EXPECT_EQ(ctx.ld_count[8], c.credit_after) << c.name;
  }
}

TEST_F(StallsTest, GteCommandsWaitForEachOther) {
  EXPECT_EQ(psx_gte_cmd_latency(0x4A180001), 14u);  // RTPS
  EXPECT_EQ(psx_gte_cmd_latency(0x4A280030), 22u);  // RTPT
  EXPECT_EQ(psx_gte_cmd_latency(0x4A000002), 0u);
  psx_gte_set(&ctx, psx_gte_cmd_latency(0x30));
  EXPECT_EQ(cost([&] { psx_gte_set(&ctx, 14); }), 22u) << "the second command waits for the first";
  EXPECT_EQ(ctx.gte_ready_cycle, 22u + 14);
  // Pending instructions count against the wait: a flush comes first.
  for (int i = 0; i < 4; ++i) psx_cyc_tick(&ctx, 0);
  EXPECT_EQ(cost([&] { psx_gte_stall(&ctx); }), 14u - 4);
  EXPECT_EQ(psx_cycle_count, 36u);
  psx_gte_set(&ctx, 6);
  EXPECT_EQ(cost([&] { psx_gte_read(&ctx, 9); }), 6u);
  EXPECT_EQ(ctx.ld_delay, 6u);
  EXPECT_EQ(ctx.ld_pending, 9);
  EXPECT_EQ(cost([&] { psx_gte_read(&ctx, 9); }), 0u) << "idle GTE";
  EXPECT_EQ(ctx.ld_delay, 0u);
}

}  // namespace
