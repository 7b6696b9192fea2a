// The shape of generated functions, on the fixtures: the resume seed, the
// interrupt check at a backward branch, the alignment and overflow traps of
// BIOS code against game code, an overlay entered at a foreign label, the
// entry kinds (alias entries, untranslated-entry stubs), and the cycle count
// of a small program derived by hand.
#include "runtime/core/time/clock.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/overlay_static.h"
#include "runtime/core/cpu/scheduler.h"
#include "translated_fixture.h"

namespace {

using Template = fixture::EdgeMachine;

TEST_F(Template, ResumeSeedIsConsumedOnlyByFunctionsWithLabels) {
  constexpr uint32_t kCallsLabel = 0xBFC0024C;  // edge_calls, after its call
  // A function without labels leaves the seed alone.
  g_psx_resume_seed = kCallsLabel;
  EdgeROM_func_1FC00280(&ctx);
  EXPECT_EQ(g_psx_resume_seed, kCallsLabel);
  EXPECT_EQ(ctx.gpr[2], 9u);
  // One with labels clears a foreign seed and runs from its entry.
  ctx.gpr[4] = 3;
  EdgeROM_func_1FC00200(&ctx);
  EXPECT_EQ(g_psx_resume_seed, 0u);
  EXPECT_EQ(ctx.gpr[2], 3u);
  // Its own label resumes there: only the code after the call runs.
  g_psx_resume_seed = kCallsLabel;
  ctx.gpr[2] = 1;
  ctx.gpr[24] = 0x80012340;
  EdgeROM_func_1FC00240(&ctx);
  EXPECT_EQ(g_psx_resume_seed, 0u);
  EXPECT_EQ(ctx.gpr[2], 101u);
  EXPECT_EQ(ctx.pending_pc, 0x80012340u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(Template, BackwardBranchLeavesOnlyWhenAnInterruptIsTaken) {
  struct Case {
    int deliver_at;
    uint32_t iterations, checks, pending;
  } cases[] = {
      {0, 10, 10, 0x80011110},  // loops inside the function, leaves at jr ra
      {3, 3, 3, 0x80000080},    // the third backward branch takes the interrupt
  };
  for (const Case& c : cases) {
    doubles::reset();
    doubles::calls().deliver_at_check = c.deliver_at;
    // A quiet check stays inline; while the post-load grace runs none is
    // quiet, so the double sees every one.
    psx_post_load_grace_arm();
    ctx.gpr[4] = 10;
    ctx.gpr[31] = 0x80011110;
    EdgeROM_func_1FC00200(&ctx);
    EXPECT_EQ(ctx.gpr[2], c.iterations) << c.deliver_at;
    EXPECT_EQ(doubles::calls().checks, int(c.checks)) << c.deliver_at;
    EXPECT_EQ(ctx.pending_pc, c.pending) << c.deliver_at;
  }
}

TEST_F(Template, MisalignedStoreFaultsInBiosCodeAndStoresInGameCode) {
  ctx.store32 = doubles::record_store32;
  ctx.gpr[4] = 0x80001002;
  ctx.gpr[5] = 0x12345678;
  EdgeROM_func_1FC00180(&ctx);
  EXPECT_EQ(doubles::calls().stores32, 0);
  EXPECT_EQ(doubles::calls().unaligned, 1);
  EXPECT_EQ(doubles::calls().unaligned_address, 0x80001002u);
  EXPECT_EQ(doubles::calls().unaligned_pc, 0xBFC00180u);
  func_80010100(&ctx);
  EXPECT_EQ(doubles::calls().stores32, 1);
  EXPECT_EQ(doubles::calls().store_address, 0x80001002u);
  EXPECT_EQ(doubles::calls().unaligned, 1);
}

TEST_F(Template, AddiOverflowInBiosCodeTrapsAndKeepsTheRegister) {
  struct Case {
    uint32_t a0, v0, overflows;
  } cases[] = {{0x7FFFFFF8, 0x1111, 1}, {0x7FFFFFF0, 0x7FFFFFF8, 0}, {0xFFFFFFF8, 0, 0}};
  for (const Case& c : cases) {
    doubles::reset();
    ctx.gpr[4] = c.a0;
    ctx.gpr[2] = 0x1111;
    EdgeROM_func_1FC001C0(&ctx);
    EXPECT_EQ(ctx.gpr[2], c.v0) << std::hex << c.a0;
    EXPECT_EQ(doubles::calls().overflows, int(c.overflows)) << std::hex << c.a0;
    if (c.overflows) {
      EXPECT_EQ(doubles::calls().overflow_pc, 0xBFC001C0u);
    }
  }
}

TEST_F(Template, OverlayEnteredAtAForeignLabelRunsNothing) {
  fixture::poke(0x100000, fixture::file_bytes(EDGE_OVL_A_IMAGE));
  constexpr uint32_t kFirstLabel = 0x8010000C, kSecond = 0x80100040;
  ctx.gpr[2] = 7;
  ctx.pending_pc = kFirstLabel;  // a label of ovl_first, entering ovl_second
  EXPECT_EQ(psx_overlay_dispatch(&ctx, kSecond), 1);
  EXPECT_EQ(doubles::calls().bad_entries, 1);
  EXPECT_EQ(doubles::calls().bad_entry, kSecond);
  EXPECT_EQ(doubles::calls().bad_label, kFirstLabel);
  EXPECT_EQ(ctx.pending_pc, kFirstLabel);
  EXPECT_EQ(ctx.gpr[2], 7u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  // Entered cleanly it runs.
  ctx.pending_pc = 0;
  ctx.gpr[31] = 0x80011110;
  EXPECT_EQ(psx_overlay_dispatch(&ctx, kSecond), 1);
  EXPECT_EQ(ctx.gpr[2], 0x41u);
  EXPECT_EQ(ctx.pending_pc, 0x80011110u);
}

TEST_F(Template, AliasEntriesRunTheSharedCodeFromTheirOwnAddress) {
  struct Case {
    void (*fn)(PsxCpuContext*);
    uint32_t entry, v0;
  } cases[] = {{func_80010380, 0x80010380, 13}, {func_80010384, 0x80010384, 12}};
  for (const Case& c : cases) {
    ctx.gpr[2] = 10;
    ctx.gpr[31] = 0x80011110;
    c.fn(&ctx);
    EXPECT_EQ(g_psx_last_fn_entry, c.entry);
    EXPECT_EQ(ctx.gpr[2], c.v0) << std::hex << c.entry;
    EXPECT_EQ(ctx.pending_pc, 0x80011110u);
  }
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(Template, UntranslatedEntryOnlyAsksTheUnknownAddressPath) {
  doubles::calls().unknown_forward = false;
  ctx.gpr[31] = 0x80011110;
  func_800103C0(&ctx);
  EXPECT_EQ(doubles::calls().unknowns, 1);
  EXPECT_EQ(doubles::calls().unknown_address, 0x800103C0u);
  EXPECT_EQ(doubles::calls().unknown_phys, 0x000103C0u);
  EXPECT_EQ(doubles::calls().checks, 0);
  EXPECT_EQ(ctx.pending_pc, 0u);
}

// game_cycles with a0 -> {1, 2, 3} and v0 = 0, instruction cache cold, load
// delay timing on (fetch points: 0x280, 0x284, 0x290, 0x298, 0x2A0):
//   fetch 0x280: miss at word 0 of its line                         7
//   li t0, 3                                                        1
//   loop x3: lw (its tick 1 + latency 7, no load pending)           8
//            addiu t0 (retires the load: t1 gets 5 credit)           1
//            addu v0, v0, t1 (overlaps the load, then names it)      0
//            bnez t0                                                 1
//            addiu a0 (delay slot)                                   1
//   fetch 0x284 hits every time; fetch 0x290 misses once             7
//   fetch 0x298 hits (filled with 0x290's line)                      0
//   mult v0, v0 (6: a 7-cycle multiply)                              1
//   mflo: its tick, then the wait (ready 7 after the committed count
//         of the last block exit; nothing committed since)          1 + 7
//   fetch 0x2A0: miss                                                7
//   jr ra, nop                                                       2
// total 7 + 1 + 3 * 11 + 7 + 1 + 8 + 7 + 2 = 66, with v0 = 36.
TEST_F(Template, SmallProgramCostsTheCyclesDerivedByHand) {
  fixture::poke(0x1000, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
  ctx.gpr[4] = 0x80001000;
  ctx.gpr[2] = 0;
  const uint64_t before = psx_get_cycle_count();
  func_80010280(&ctx);
  EXPECT_EQ(psx_get_cycle_count() - before, 66u);
  EXPECT_EQ(ctx.gpr[2], 36u);
}

}  // namespace
