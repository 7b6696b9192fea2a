// The command dispatcher: unknown words, busy time, the canonical write-back,
// the replay window and the attribution it feeds.
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "runtime/core/cpu/stalls.h"
#include "runtime/devices/gte/gte_attribution.h"
#include "runtime/devices/gte_fixture.h"
#include "runtime/devices/gte/gte_state.h"

namespace gte_test {
namespace {

using GteDispatch = GteTest;

// An opcode without a command still passes through the dispatcher: it is counted, remembered with
// its word and PC, and charged busy time from the table, which is not zero for 0x00 and 0x1A. Only
// the registers must stay as they were.
TEST_F(GteDispatch, UnknownCommandWordsChangeNoRegister) {
  const struct {
    uint32_t op, busy;
  } cases[] = {{0x00, 14}, {0x1A, 7}, {0x02, 0}, {0x1F, 0}, {0x3C, 0}};
  for (const auto& c : cases) {
    // Resets the clock and the ready cycle, so the busy time of one case does not delay the next.
    SetUp();
    vertex(0, 10, 20, 30);
    ir(0x100, -0x200, 0x7FFF);
    wd(MAC0, 0x12345678);
    // A nonzero FLAG shows up a dispatcher that clears it before finding out that the opcode is
    // unknown.
    wc(FLAG, 0x81000000);
    wc(H, 0x8000);
    const PsxCpuContext before = ctx;
    // The counters run on across cases and tests, so only differences are compared.
    uint64_t count0, count1;
    gte_get_unknown_command_stats(&count0, nullptr, nullptr);
    const uint64_t exec0 = gte_get_exec_count();

    // All the fields are filled, so the remembered word must be the whole command and not just its
    // opcode.
    const uint32_t word = cmd(c.op, true, true, 3, 3, 3);
    gte_execute_at(&ctx, word, 0x80012340);

    EXPECT_EQ(std::memcmp(before.gte_data, ctx.gte_data, sizeof ctx.gte_data), 0) << "op " << c.op;
    EXPECT_EQ(std::memcmp(before.gte_ctrl, ctx.gte_ctrl, sizeof ctx.gte_ctrl), 0) << "op " << c.op;
    uint32_t last_word = 0, last_pc = 0;
    gte_get_unknown_command_stats(&count1, &last_word, &last_pc);
    EXPECT_EQ(count1, count0 + 1);
    EXPECT_EQ(last_word, word);
    EXPECT_EQ(last_pc, 0x80012340u);
    EXPECT_EQ(gte_get_exec_count(), exec0 + 1);
    EXPECT_EQ(ctx.gte_ready_cycle, psx_cycle_count + c.busy) << "op " << c.op;
  }
}

TEST_F(GteDispatch, BusyCyclesOfEveryCommand) {
  uint32_t busy[64] = {};
  const uint32_t listed[][2] = {{0x00, 14}, {0x01, 14}, {0x06, 7},  {0x0C, 5},  {0x10, 7},  {0x11, 7},
                                {0x12, 7},  {0x13, 18}, {0x14, 12}, {0x16, 43}, {0x1A, 7},  {0x1B, 16},
                                {0x1C, 10}, {0x1E, 13}, {0x20, 29}, {0x28, 4},  {0x29, 7},  {0x2A, 16},
                                {0x2D, 4},  {0x2E, 4},  {0x30, 22}, {0x3D, 4},  {0x3E, 4},  {0x3F, 38}};
  // Opcodes missing from the list keep 0 and are expected to take no time.
  for (const auto& l : listed) busy[l[0]] = l[1];
  // The mask sets bits 6 to 24, every bit above the opcode up to there, to show that the low six
  // bits alone choose the latency.
  for (uint32_t op = 0; op < 64; ++op) EXPECT_EQ(psx_gte_cmd_latency(op | 0x1FFFFC0u), busy[op]) << "op " << op;
}

// A command waits out the one before it; transfers wait for the last one,
// and a read hands the wait to the load-delay scoreboard.
TEST_F(GteDispatch, CommandsInARowWaitForEachOther) {
  // Issuing does not move the clock by itself. RTPT starts at 0 and is busy until 22; NCLIP first
  // waits until 22, then adds its 7 cycles to reach 29.
  run(cmd(kRTPT));
  EXPECT_EQ(psx_cycle_count, 0u);
  EXPECT_EQ(ctx.gte_ready_cycle, 22u);
  run(cmd(kNCLIP));
  EXPECT_EQ(psx_cycle_count, 22u);
  EXPECT_EQ(ctx.gte_ready_cycle, 29u);
  psx_gte_stall(&ctx);
  EXPECT_EQ(psx_cycle_count, 29u);
  psx_gte_stall(&ctx);  // idle: nothing more
  EXPECT_EQ(psx_cycle_count, 29u);

  // Starts at 29 and takes 4 cycles, so the read below waits until 33 and notes those 4 cycles as
  // the delay of register 8.
  run(cmd(kAVSZ3));
  psx_gte_read(&ctx, 8);
  EXPECT_EQ(psx_cycle_count, 33u);
  EXPECT_EQ(ctx.ld_delay, 4u);
  EXPECT_EQ(ctx.ld_pending, 8u);
  // Nothing is left to wait for at 33, so the delay must be set back to 0 and not keep the 4 of
  // the read before.
  psx_gte_read(&ctx, 9);
  EXPECT_EQ(ctx.ld_delay, 0u);
}

// Every command through the dispatcher (which moves only the registers the
// command works on) against the command functions on a fully loaded record,
// from many register files: a command that reads outside what the
// dispatcher loads, or a register left out of the write-back, shows here
// (debug builds fill the unloaded part of the record with a pattern).
TEST_F(GteDispatch, DispatcherMatchesTheCommandFunctionsOnAFullRecord) {
  namespace G = Corvane::GTE;
  using Fn = std::function<void(G::GTEState*, uint32_t)>;
  // Does the FLAG work around a bare command function: clear it first, then set bit 31 if any of
  // bits 30 to 23 or 18 to 13 is set. Functions listed without it are expected to leave FLAG
  // finished themselves.
  auto bracket = [](void (*f)(G::GTEState*, uint32_t)) {
    return Fn([f](G::GTEState* s, uint32_t w) {
      s->FLAG = 0;
      f(s, w);
      if (s->FLAG & 0x7F87E000u) s->FLAG |= 0x80000000u;
    });
  };
  const struct {
    uint32_t op;
    Fn fn;
  } commands[] = {
      {kRTPS, G::gte_rtps},   {kRTPT, G::gte_rtpt},   {kNCLIP, bracket(G::gte_nclip)},
      {kAVSZ3, [](G::GTEState* s, uint32_t) { G::gte_avsz3(s); }},
      {kAVSZ4, [](G::GTEState* s, uint32_t) { G::gte_avsz4(s); }},
      {kOP, bracket(G::gte_op)},       {kDPCS, G::gte_dpcs},   {kINTPL, G::gte_intpl},
      {kMVMVA, bracket(G::gte_mvmva)}, {kNCDS, G::gte_ncds},   {kCDP, bracket(G::gte_cdp)},
      {kNCDT, bracket(G::gte_ncdt)},   {kNCCS, G::gte_nccs},   {kCC, bracket(G::gte_cc)},
      {kNCS, G::gte_ncs},              {kNCT, G::gte_nct},     {kSQR, bracket(G::gte_sqr)},
      {kDPCL, bracket(G::gte_dpcl)},   {kDPCT, bracket(G::gte_dpct)}, {kGPF, bracket(G::gte_gpf)},
      {kGPL, bracket(G::gte_gpl)},     {kNCCT, bracket(G::gte_ncct)},
  };
  // A fixed seed, so a failing round comes back with the same registers and words.
  std::mt19937 rng(20);
  // Small words have a low half from -0x1000 to 0x1000. A negative one already has all its upper
  // bits set, so the OR changes nothing; otherwise the upper half becomes 0 to 0xFFF. Even rounds
  // use these to keep many results clear of the clamps, odd rounds use full random words.
  auto word = [&](bool small) {
    const uint32_t w = rng();
    return small ? (uint32_t)((int32_t)(w % 0x2001) - 0x1000) | (w & 0x0FFF0000) : w;
  };
  for (int round = 0; round < 200; ++round) {
    SetUp();
    const bool small = round % 2 == 0;
    for (uint32_t r = 0; r < 32; ++r) {
      wd(r, word(small));
      wc(r, word(small));
    }
    const PsxCpuContext start = ctx;
    for (const auto& c : commands) {
      // Random bits go into 6 to 24 only, so the opcode stays as chosen while every field varies.
      const uint32_t w = c.op | (rng() & 0x1FFFFC0u);
      // Each command starts from the same registers, so a mismatch belongs to that command and not
      // to an earlier one.
      ctx = start;
      run(w);
      G::GTEState ref;
      G::gte_state_load(&ref, start.gte_data, start.gte_ctrl);
      c.fn(&ref, w);
      uint32_t d[32], k[32];
      // Seeded with the starting registers, so a register that the store leaves alone is compared
      // with its value before the command.
      std::memcpy(d, start.gte_data, sizeof d);
      std::memcpy(k, start.gte_ctrl, sizeof k);
      G::gte_state_store(&ref, d, k);
      for (uint32_t r = 0; r < 32; ++r) {
        ASSERT_EQ(ctx.gte_data[r], d[r]) << "op " << c.op << " word " << std::hex << w << " data " << std::dec << r;
        ASSERT_EQ(ctx.gte_ctrl[r], k[r]) << "op " << c.op << " word " << std::hex << w << " ctrl " << std::dec << r;
      }
    }
  }
}

TEST_F(GteDispatch, CommandsWriteEveryRegisterBackCanonically) {
  // Registers the command works on, and ones it does not touch.
  for (uint32_t op : {kNCLIP, kSQR, kRTPS, kDPCS}) {
    SetUp();
    write_foreign_words();
    // Only the low half counts, sign-extended: 0x7FFF0010 becomes 0x10, whether or not the command
    // reads VZ0.
    ctx.gte_data[VZ0] = 0x7FFF0010;
    ctx.gte_ctrl[FLAG] = 0xFFFFFFFF;
    run(cmd(op));
    EXPECT_EQ(ctx.gte_data[VZ0], 0x10u) << "op " << op;
    EXPECT_EQ(ctx.gte_data[SXYP], ctx.gte_data[SXY2]) << "op " << op;
    // The stored LZCS is 1, which has 31 leading zeros, so the stale 7 in LZCR must be replaced.
    EXPECT_EQ(ctx.gte_data[LZCR], 31u) << "op " << op;
    EXPECT_EQ(ctx.gte_ctrl[H], 0xFFFF8000u) << "op " << op;
    EXPECT_EQ(ctx.gte_ctrl[ZSF3], 1u) << "op " << op;
    EXPECT_EQ(ctx.gte_ctrl[RT33], 0x7FFFu) << "op " << op;
    EXPECT_EQ(ctx.gte_data[ORGB], ctx.gte_data[IRGB]) << "op " << op;
    EXPECT_EQ(ctx.gte_ctrl[FLAG] & 0xFFFu, 0u) << "op " << op;
    // NCLIP writes none of the registers in the table. The others overwrite some of them, such as
    // IR2, with results, so the table's values would not hold.
    if (op == kNCLIP) expect_foreign_words_canonical();
  }
}

TEST_F(GteDispatch, ReplayedCommandsAreNotCountedOrAttributed) {
  gte_attribution_reset();
  ctx.gpr[31] = 0x80020008;
  run(cmd(kNCLIP));
  const uint64_t exec = gte_get_exec_count();
  EXPECT_EQ(Corvane::GTE::gte_current_origin()->last_caller, 0x80020008u);

  // The window does not nest: a second begin returns 0 and leaves the first open, and a single end
  // closes it.
  ASSERT_EQ(gte_replay_side_effects_begin(), 1);
  EXPECT_EQ(gte_replay_side_effects_begin(), 0);
  ctx.gpr[31] = 0x80030008;
  // With a zero rotation matrix the depth is the Z translation alone, hence SZ3 = 0x100 below.
  vector3(TRX, 0, 0, 0x100);
  run(cmd(kRTPS));
  EXPECT_EQ(rd(SZ3), 0x100u);  // the command itself runs
  EXPECT_EQ(gte_get_exec_count(), exec);
  EXPECT_EQ(gte_attribution_total_count(), 1u);
  EXPECT_EQ(Corvane::GTE::gte_current_origin()->last_caller, 0x80030008u);
  gte_replay_side_effects_end();
  gte_replay_side_effects_end();  // harmless when closed

  // No command has run since the window closed, so ending it is what brings back the caller from
  // before.
  EXPECT_EQ(Corvane::GTE::gte_current_origin()->last_caller, 0x80020008u);
  run(cmd(kNCLIP));
  EXPECT_EQ(gte_get_exec_count(), exec + 1);
  EXPECT_EQ(gte_attribution_total_count(), 2u);
  // GteTest has no TearDown to do this, so the test turns recording off itself.
  gte_attribution_set_enabled(0);
}

TEST_F(GteDispatch, ExecutionsAreAttributedByTierAndSite) {
  gte_attribution_reset();
  ctx.gpr[31] = 0x80040010;
  // The entry point decides the tier: gte_execute_at records tier 1, gte_execute tier 0 with no
  // PC, and gte_execute_at_tier the tier it is given.
  for (int i = 0; i < 10; ++i) gte_execute_at(&ctx, cmd(kNCLIP), 0x80050000);
  // A zero return address is recorded as unknown, as the first site shows.
  ctx.gpr[31] = 0;
  gte_execute(&ctx, cmd(kAVSZ3));
  gte_execute_at_tier(&ctx, cmd(kAVSZ3), 0x80050004, 3);

  GteAttributionSummary sum;
  std::vector<GteAttributionContextCounter> contexts(4);
  std::vector<GteAttributionSiteCounter> sites(4);
  ASSERT_EQ(gte_attribution_snapshot(&sum, contexts.data(), 4, sites.data(), 4), GTE_ATTRIBUTION_OK);
  gte_attribution_set_enabled(0);
  EXPECT_EQ(sum.total, 12u);
  EXPECT_EQ(sum.outside_producer, 12u);
  EXPECT_EQ(sum.tier_counts[0], 1u);
  EXPECT_EQ(sum.tier_counts[1], 10u);
  EXPECT_EQ(sum.tier_counts[3], 1u);
  // No producer is active, so the contexts differ by tier alone: 0, 1 and 3.
  EXPECT_EQ(sum.contexts_used, 3u);
  ASSERT_EQ(sum.sites_used, 3u);
  // The tier of the last execution stays current.
  EXPECT_EQ(sum.current_tier, 3u);
  // Sorted by tier first: the PC-less execution, then the ten, then tier 3.
  EXPECT_EQ(sites[0].key.pc_known, 0);
  EXPECT_EQ(sites[0].key.pc, 0u);
  EXPECT_EQ(sites[0].key.return_address_known, 0);
  EXPECT_EQ(sites[1].key.pc, 0x80050000u);
  EXPECT_EQ(sites[1].key.return_address, 0x80040010u);
  EXPECT_EQ(sites[1].key.command, cmd(kNCLIP));
  EXPECT_EQ(sites[1].key.command_present, 1);
  EXPECT_EQ(sites[1].count, 10u);
  EXPECT_EQ(sites[2].key.context.tier, 3u);

  // Disabled: nothing is recorded.
  gte_execute_at(&ctx, cmd(kNCLIP), 0x80050000);
  EXPECT_EQ(gte_attribution_total_count(), 12u);
}

}  // namespace
}  // namespace gte_test
