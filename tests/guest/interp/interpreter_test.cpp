// The interpreter, the fallback chain, precise slices and the load/store
// shadow on small code fixtures placed in guest RAM of the test ROM's
// machine: code above the overlay floor is always interpreted, code below
// 0x10000 is kernel code with the architectural load delay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "guest_harness.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/cpu/interp_callee_memo.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"

extern "C" uint64_t s_frame_count;
uint64_t s_frame_count = 0;

namespace {

constexpr uint32_t kCode = 0x80100000u;  // above the overlay floor
constexpr uint32_t kKernelCode = 0x8000E000u;

// Encoders of the few instructions the fixtures use.
uint32_t r_type(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
uint32_t ADDU(uint32_t d, uint32_t s, uint32_t t) { return r_type(0x21, s, t, d); }
uint32_t ADD(uint32_t d, uint32_t s, uint32_t t) { return r_type(0x20, s, t, d); }
uint32_t DIV(uint32_t s, uint32_t t) { return r_type(0x1A, s, t, 0); }
uint32_t ADDIU(uint32_t t, uint32_t s, int imm) { return i_type(0x09, s, t, uint32_t(imm)); }
uint32_t LW(uint32_t t, uint32_t s, int imm) { return i_type(0x23, s, t, uint32_t(imm)); }
uint32_t LBU(uint32_t t, uint32_t s, int imm) { return i_type(0x24, s, t, uint32_t(imm)); }
uint32_t LWR(uint32_t t, uint32_t s, int imm) { return i_type(0x26, s, t, uint32_t(imm)); }
uint32_t SW(uint32_t t, uint32_t s, int imm) { return i_type(0x2B, s, t, uint32_t(imm)); }
uint32_t SWR(uint32_t t, uint32_t s, int imm) { return i_type(0x2E, s, t, uint32_t(imm)); }
uint32_t BEQ(uint32_t s, uint32_t t, int off) { return i_type(0x04, s, t, uint32_t(off)); }
uint32_t BNE(uint32_t s, uint32_t t, int off) { return i_type(0x05, s, t, uint32_t(off)); }
uint32_t J(uint32_t target) { return (2u << 26) | ((target >> 2) & 0x3FFFFFF); }
uint32_t JR(uint32_t s) { return r_type(0x08, s, 0, 0); }
uint32_t JAL(uint32_t target) { return (3u << 26) | ((target >> 2) & 0x3FFFFFF); }
uint32_t MTC0(uint32_t t, uint32_t d) { return (0x10u << 26) | (4u << 21) | (t << 16) | (d << 11); }
constexpr uint32_t NOP = 0;

class Interp : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  }
  void put(uint32_t at, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) memcpy(g_psx_ram + ((at & 0x1FFFFF) + 4 * i), &words[i], 4);
  }
  // Steps from pc until a redirect or n instructions; returns the last PC
  // reached.
  uint32_t step(uint32_t pc, int n) {
    g_interp_abort = 0;
    interp_note_block_start();
    for (int i = 0; i < n; ++i) {
      uint32_t next;
      if (interp_step(&ctx, pc, &next)) return ctx.pending_pc;
      if (g_interp_abort) return pc;
      pc = next;
    }
    return pc;
  }
  PsxCpuContext ctx;
};

TEST_F(Interp, DivideByZeroAndOverflowTable) {
  struct Case {
    uint32_t n, d, hi, lo;
  } cases[] = {
      {uint32_t(-5), 0, uint32_t(-5), 1},
      {5, 0, 5, 0xFFFFFFFFu},
      {0x80000000u, 0xFFFFFFFFu, 0, 0x80000000u},
      {uint32_t(-7), 2, uint32_t(-1), uint32_t(-3)},
  };
  for (const Case& c : cases) {
    put(kCode, {DIV(8, 9)});
    ctx.gpr[8] = c.n;
    ctx.gpr[9] = c.d;
    step(kCode, 1);
    EXPECT_EQ(ctx.hi, c.hi) << c.n << "/" << c.d;
    EXPECT_EQ(ctx.lo, c.lo) << c.n << "/" << c.d;
  }
}

// Straight-line runs decode each RAM word once; words rewritten by any road
// (here written into RAM directly, as DMA or a savestate load would) run as
// they are now, in the run and in a branch's delay slot.
TEST_F(Interp, RewrittenWordsRunAsTheyAreNow) {
  const auto run = [&](uint32_t stop) {
    g_interp_abort = 0;
    interp_note_block_start();
    uint32_t next = 0;
    uint64_t count = 0;
    const int r = interp_run_straight(&ctx, kCode, kCode >> 12, stop, g_dirty_ram_insns_run, 64, &next, &count);
    EXPECT_EQ(g_interp_abort, 0);
    return r;
  };
  struct Case {
    const char* what;
    std::vector<uint32_t> first, second;
    uint32_t stop, expect_first, expect_second;
  } cases[] = {
      {"straight", {ADDIU(8, 0, 5), ADDU(8, 8, 8), NOP}, {ADDIU(8, 0, 7), ADDIU(8, 8, 1), NOP}, kCode + 8, 10, 8},
      {"class changes", {ADDIU(8, 0, 3), ADDU(8, 8, 8)}, {ADDIU(8, 0, 3), r_type(0x00, 0, 8, 8, 4)}, kCode + 8, 6, 48},
      {"delay slot", {BEQ(0, 0, 3), ADDIU(8, 0, 1)}, {BEQ(0, 0, 3), ADDIU(8, 0, 2)}, kCode + 0x40, 1, 2},
  };
  for (const Case& c : cases) {
    put(kCode, c.first);
    ctx.gpr[8] = 0;
    run(c.stop);
    EXPECT_EQ(ctx.gpr[8], c.expect_first) << c.what;
    put(kCode, c.second);
    ctx.gpr[8] = 0;
    ctx.pending_pc = 0;
    run(c.stop);
    EXPECT_EQ(ctx.gpr[8], c.expect_second) << c.what;
  }
}

// Inside a visit, a taken transfer to the run's own page is put to the
// visit's check, and the run goes on at its target only while the answer
// is to continue; a transfer to another page returns as before.
struct TransferChecks {
  std::vector<int> answers;  // then INTERP_TRANSFER_CHECKED
  std::vector<uint64_t> insns;
  std::vector<uint32_t> targets;
  uint64_t grant = 0;  // *until of each continue
  std::vector<uint64_t> grants = {};  // else *until of the continue by its answer
};

int check_transfer(PsxCpuContext* ctx, uint32_t target, uint32_t page, uint64_t insns, void* visit,
                   uint64_t* until) {
  auto& c = *static_cast<TransferChecks*>(visit);
  EXPECT_EQ(page, kCode >> 12);
  EXPECT_EQ(ctx->pending_pc, target);
  EXPECT_EQ(*until, 0u);
  const size_t i = c.insns.size();
  c.insns.push_back(insns);
  c.targets.push_back(target);
  const int answer = i < c.answers.size() ? c.answers[i] : INTERP_TRANSFER_CHECKED;
  if (answer == INTERP_TRANSFER_CONTINUE) {
    ctx->pending_pc = 0;
    *until = i < c.grants.size() ? c.grants[i] : c.grant;
  }
  return answer;
}

// Inside a visit cycles only batch, and the straight run holds the
// scoreboard and the batch's growth in locals; outside one they go to the
// clock at once. Both roads must give the same answers.
struct VisitNesting {
  explicit VisitNesting(bool inside) : inside(inside) {
    if (inside) ++g_psx_cyc_bb_defer;
  }
  ~VisitNesting() {
    if (inside) {
      --g_psx_cyc_bb_defer;
      psx_cyc_flush();
    }
  }
  bool inside;
};

TEST_F(Interp, SamePageTransfersAreCheckedByTheVisit) {
  const uint32_t far = kCode + 0x2000;
  struct Case {
    const char* what;
    uint32_t branch;  // at kCode + 4, with a NOP in its slot
    std::vector<int> answers;
    bool checked;
    int result;
    uint32_t loops;
  } cases[] = {
      {"continues twice", BEQ(0, 0, -2), {INTERP_TRANSFER_CONTINUE, INTERP_TRANSFER_CONTINUE}, true, 2, 3},
      {"ends the visit", BEQ(0, 0, -2), {INTERP_TRANSFER_ENDED}, true, 3, 1},
      {"no check", BEQ(0, 0, -2), {}, false, 1, 1},
      {"another page", J(far), {INTERP_TRANSFER_CONTINUE}, false, 1, 1},
  };
  for (const bool inside : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + std::string(inside ? " inside a visit" : ""));
    VisitNesting nesting(inside);
    put(kCode, {ADDIU(8, 8, 1), c.branch, NOP});
    ctx.gpr[8] = 0;
    ctx.pending_pc = 0;
    g_interp_abort = 0;
    interp_note_block_start();
    TransferChecks checks{c.answers, {}, {}};
    uint32_t next = 0;
    uint64_t count = 0;
    const bool with_check = c.what != std::string("no check");
    const int r = interp_run_straight_in_visit(&ctx, kCode, kCode >> 12, 0, g_dirty_ram_insns_run, 64, &next, &count,
                                               with_check ? check_transfer : nullptr, &checks);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(ctx.gpr[8], c.loops);
    EXPECT_EQ(count, 3u * c.loops);
    EXPECT_EQ(ctx.pending_pc, c.branch == J(far) ? far : kCode);
    if (!c.checked) {
      EXPECT_TRUE(checks.insns.empty());
      continue;
    }
    ASSERT_EQ(checks.insns.size(), c.loops);
    for (uint32_t i = 0; i < c.loops; ++i) {
      EXPECT_EQ(checks.insns[i], 3u * (i + 1));
      EXPECT_EQ(checks.targets[i], kCode);
    }
  }
}

// A continue that the visit grants up to a count is made again in place,
// with the transfer's exit check alone (a quiet interrupt check counted),
// while the count stays below it and nothing that ran out of line moved the
// code evidence: a byte load (out of line) leaves the grant standing, a
// store that makes a kernel page dirty makes the run ask at every transfer
// after it. The count's limit
// still ends a loop the run goes on with in place, whether the grant or a
// check let it go on, also when the limit passed in a branch's slot (the
// transfer is made, then one instruction, as on the general road), and a
// loop of transfers alone asks at the first one past the limit. A grant
// also holds after an out-of-line slot or an interpreted callee's call.
TEST_F(Interp, GrantedTransfersAreMadeInPlaceUntilTheGrantEnds) {
  const std::vector<uint32_t> loop = {ADDIU(8, 8, 1), BEQ(0, 0, -2), NOP};
  // A call to a callee on the page and back, round and round.
  const std::vector<uint32_t> call_loop = {JAL(kCode + 0x10), NOP, BEQ(0, 0, -3), NOP, JR(31), NOP};
  struct Case {
    const char* what;
    std::vector<uint32_t> body;  // a loop at kCode back to kCode
    uint64_t grant, limit;
    std::vector<uint64_t> asked;  // each a continue, but the last when the check ends the run
    uint32_t loops, in_place;
    int result;
    uint64_t count;
    bool modified = false;  // the page written since the text was loaded (callees interpreted)
  } cases[] = {
      {"granted", loop, 7, 64, {3, 9}, 3, 1, INTERP_TRANSFER_CHECKED, 9},
      {"granted, the slot out of line", {ADDIU(8, 8, 1), BEQ(0, 0, -2), LBU(9, 0, 0)}, 13, 64, {3, 15}, 5, 3,
       INTERP_TRANSFER_CHECKED, 15},
      // The callee's settled redirect makes no quiet check of its own (the
      // call's road made one: a third each round); the limit passes in the
      // return's slot, and the next transfer is asked.
      {"granted call and return", call_loop, 100, 64, {2, 4, 6, 66}, 0, 30, INTERP_TRANSFER_CHECKED, 66, true},
      // The slot's store (out of line) forgets the running page; the run
      // goes on there in place, so the page is marked again.
      {"granted transfer, a store into the page in its slot", {ADDIU(8, 8, 1), BEQ(0, 0, -2), SWR(0, 12, 0)}, 100,
       64, {3}, 22, 20, 0, 64, true},
      {"out of line, the evidence kept", {ADDIU(8, 8, 1), LBU(9, 0, 0), BEQ(0, 0, -3), NOP}, 13, 64, {4, 16}, 4, 2,
       INTERP_TRANSFER_CHECKED, 16},
      {"grant ends at once", loop, 6, 64, {3, 6}, 2, 0, INTERP_TRANSFER_CHECKED, 6},
      {"out of line, the evidence moved", {ADDIU(8, 8, 1), SW(0, 11, 0), ADDIU(11, 11, 0x1000), BEQ(0, 0, -4), NOP},
       100, 64, {5, 10, 15}, 3, 0, INTERP_TRANSFER_CHECKED, 15},
      {"limit in a granted loop", loop, 100, 7, {3}, 3, 1, 0, 7},
      {"limit in a checked loop", loop, 0, 7, {3, 6}, 3, 0, 0, 7},
      {"limit passed in a slot", loop, 100, 5, {3}, 3, 1, 0, 7},
      {"limit in a loop of transfers alone", {BEQ(0, 0, -1), NOP}, 100, 7, {2, 10}, 0, 3, INTERP_TRANSFER_CHECKED, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VisitNesting nesting(true);
    put(kCode, c.body);
    ctx.gpr[8] = 0;
    // Each store of the moved case makes another kernel page dirty.
    ctx.gpr[11] = 0x80001000u;
    ctx.gpr[12] = kCode + 0x800;
    uint32_t words[9] = {};
    if (c.modified) words[8] = 1u << ((kCode & 0x1FFFFFu) >> 12 & 31);
    dirty_ram_set_bitmap_words(words, 9);
    ctx.pending_pc = 0;
    g_interp_abort = 0;
    interp_note_block_start();
    const size_t continues = c.asked.size() - (c.result == INTERP_TRANSFER_CHECKED);
    TransferChecks checks{std::vector<int>(continues, INTERP_TRANSFER_CONTINUE), {}, {}, c.grant};
    // A full check leaves the quiet test's inputs summed up.
    ctx.pending_pc = kCode;
    ASSERT_EQ(psx_check_interrupts_at(&ctx, kCode), 0);
    ctx.pending_pc = 0;
    const int32_t quiet0 = g_psx_irq_quiet_left;
    uint32_t next = 0;
    uint64_t count = 0;
    EXPECT_EQ(interp_run_straight_in_visit(&ctx, kCode, kCode >> 12, 0, g_dirty_ram_insns_run, c.limit, &next,
                                           &count, check_transfer, &checks),
              c.result);
    EXPECT_EQ(count, c.count);
    if (c.result == 0) EXPECT_EQ(next, kCode + 4);
    EXPECT_EQ(ctx.gpr[8], c.loops);
    EXPECT_EQ(checks.insns, c.asked);
    // The transfers not asked about still made their quiet checks.
    EXPECT_EQ(quiet0 - g_psx_irq_quiet_left, int32_t(c.in_place));
    // Stores into the page take the bus's full road while it runs.
    const uint32_t phys = kCode & 0x1FFFFFu;
    EXPECT_TRUE((g_dirty_ram_exec_pages[phys >> 17] >> (phys >> 12 & 31)) & 1);
  }
}

// A store (out of line) that first changes the game's text moves only the
// call memo's epoch, not the code generation: the grants given before it
// end with it, and the next transfer is asked.
TEST_F(Interp, AGrantEndsWhenTheTextIsFirstChanged) {
  uint32_t entry = 0;
  std::string error;
  ASSERT_TRUE(guest::load_exe(HELLO_EXE, entry, error)) << error;
  ASSERT_TRUE(dirty_ram_text_image_registered());
  ASSERT_LT(g_dirty_ram_image_hi, kCode & 0x1FFFFFu);
  VisitNesting nesting(true);
  // The store writes the text's first word as it is, then one more.
  const uint32_t text = g_dirty_ram_image_lo;
  uint32_t word;
  memcpy(&word, g_psx_ram + text, 4);
  put(kCode, {ADDIU(8, 8, 1), SW(14, 13, 0), ADDIU(14, 14, 1), BEQ(0, 0, -4), NOP});
  ctx.gpr[8] = 0;
  ctx.gpr[13] = 0x80000000u | text;
  ctx.gpr[14] = word;
  const uint32_t code_gen = g_dirty_ram_code_gen, epoch = g_psx_call_memo_epoch;
  g_interp_abort = 0;
  interp_note_block_start();
  TransferChecks checks{{INTERP_TRANSFER_CONTINUE}, {}, {}, 100};
  // A full check leaves the quiet test's inputs summed up.
  ctx.pending_pc = kCode;
  ASSERT_EQ(psx_check_interrupts_at(&ctx, kCode), 0);
  ctx.pending_pc = 0;
  uint32_t next = 0;
  uint64_t count = 0;
  EXPECT_EQ(interp_run_straight_in_visit(&ctx, kCode, kCode >> 12, 0, g_dirty_ram_insns_run, 64, &next, &count,
                                         check_transfer, &checks),
            INTERP_TRANSFER_CHECKED);
  EXPECT_EQ(checks.insns, (std::vector<uint64_t>{5, 10}));
  EXPECT_EQ(ctx.gpr[8], 2u);
  EXPECT_EQ(g_dirty_ram_code_gen, code_gen);
  EXPECT_NE(g_psx_call_memo_epoch, epoch);
}

// A call whose callee lies on the run's own modified page is settled by the
// call's road (no native code holds it) and put to the visit's check too:
// on a continue the run goes on in the callee, and its return is a transfer
// the visit checks as any other.
TEST_F(Interp, AnInterpretedCalleeOnThePageIsPutToTheCheck) {
  VisitNesting nesting(true);
  const uint32_t callee = kCode + 0x10;
  put(kCode, {JAL(callee), NOP, ADDIU(9, 0, 7), NOP, ADDIU(8, 8, 1), JR(31), NOP});
  // The page written since the text was loaded: the call's road leaves
  // such a callee to the interpreter.
  uint32_t words[9] = {};
  words[8] = 1u << ((kCode & 0x1FFFFFu) >> 12 & 31);
  dirty_ram_set_bitmap_words(words, 9);
  ASSERT_TRUE(dirty_ram_code_modified(callee & 0x1FFFFFFFu));
  ctx.gpr[8] = ctx.gpr[9] = 0;
  ctx.pending_pc = 0;
  g_interp_abort = 0;
  interp_note_block_start();
  TransferChecks checks{{INTERP_TRANSFER_CONTINUE}, {}, {}};
  uint32_t next = 0;
  uint64_t count = 0;
  EXPECT_EQ(interp_run_straight_in_visit(&ctx, kCode, kCode >> 12, 0, g_dirty_ram_insns_run, 64, &next, &count,
                                         check_transfer, &checks),
            INTERP_TRANSFER_CHECKED);
  EXPECT_EQ(checks.targets, (std::vector<uint32_t>{callee, kCode + 8}));
  EXPECT_EQ(checks.insns, (std::vector<uint64_t>{2, 5}));
  EXPECT_EQ(ctx.gpr[8], 1u);
  EXPECT_EQ(ctx.gpr[9], 0u);
  EXPECT_EQ(ctx.gpr[31], kCode + 8);
  EXPECT_EQ(ctx.pending_pc, kCode + 8);
}

// The call road's answer for an interpreted callee is remembered, and a
// call made from the memo (in place) leaves what the road leaves: the
// registers, the count, the clock and the quiet checks. The answer is
// forgotten with the code evidence it rests on, and not taken while a
// native mod hooks a function or a block.
TEST_F(Interp, TheCalleeMemoFollowsTheCodeEvidence) {
  VisitNesting nesting(true);
  const uint32_t callee = kCode + 0x10;
  put(kCode, {JAL(callee), NOP, ADDIU(9, 0, 7), NOP, ADDIU(8, 8, 1), JR(31), NOP});
  uint32_t words[9] = {};
  words[8] = 1u << ((kCode & 0x1FFFFFu) >> 12 & 31);
  dirty_ram_set_bitmap_words(words, 9);
  struct Outcome {
    uint32_t r8, r31, pending;
    uint64_t count, cycles;
    int32_t quiet;
    std::vector<uint32_t> targets;
    bool operator==(const Outcome&) const = default;
  };
  const auto run = [&] {
    ctx.gpr[8] = 0;
    ctx.pending_pc = 0;
    g_interp_abort = 0;
    interp_note_block_start();
    // A full check leaves the quiet test's inputs summed up.
    ctx.pending_pc = kCode;
    EXPECT_EQ(psx_check_interrupts_at(&ctx, kCode), 0);
    ctx.pending_pc = 0;
    TransferChecks checks{{INTERP_TRANSFER_CONTINUE}, {}, {}};
    const int32_t quiet0 = g_psx_irq_quiet_left;
    const uint64_t cycles0 = psx_get_cycle_count();
    uint32_t next = 0;
    uint64_t count = 0;
    EXPECT_EQ(interp_run_straight_in_visit(&ctx, kCode, kCode >> 12, 0, g_dirty_ram_insns_run, 64, &next, &count,
                                           check_transfer, &checks),
              INTERP_TRANSFER_CHECKED);
    return Outcome{ctx.gpr[8], ctx.gpr[31], ctx.pending_pc, count, psx_get_cycle_count() - cycles0,
                   quiet0 - g_psx_irq_quiet_left, checks.targets};
  };
  run();  // the instruction cache filled: the runs below time alike
  interp_callee_memo_clear();
  const Outcome asked = run();
  EXPECT_EQ(asked.targets, (std::vector<uint32_t>{callee, kCode + 8}));
  ASSERT_TRUE(interp_callee_memo_holds(callee));
  EXPECT_EQ(run(), asked);
  struct Event {
    const char* what;
    void (*make)();
    void (*undo)();  // null: forgotten, asked again by the next call
  } events[] = {
      {"a kernel page first written", [] { dirty_ram_note_low_store(0x1000); }, nullptr},
      {"the code generation alone", [] { ++g_dirty_ram_code_gen; }, nullptr},
      {"the call memo's epoch alone (the text guard)", [] { psx_call_memo_forget(); }, nullptr},
      {"a page declined", [] { ++g_dirty_declined_gen; }, nullptr},
      {"a mod hooks a function", [] { g_mod_native_functions_hooked = 1; },
       [] { g_mod_native_functions_hooked = 0; }},
      {"a mod hooks a block", [] { g_mod_native_blocks_hooked = 1; }, [] { g_mod_native_blocks_hooked = 0; }},
  };
  for (const Event& e : events) {
    SCOPED_TRACE(e.what);
    e.make();
    EXPECT_FALSE(interp_callee_memo_holds(callee));
    if (e.undo) {
      e.undo();
      EXPECT_TRUE(interp_callee_memo_holds(callee));
      continue;
    }
    EXPECT_EQ(run(), asked);  // asked again, and noted again
    EXPECT_TRUE(interp_callee_memo_holds(callee));
    EXPECT_EQ(run(), asked);
  }
}

// A call's slot sees the link, and a JALR reads its target before the link
// replaces it, whether the page runner makes the slot in place (ALU) or
// leaves the call to the general road (a load based on r31, whose address
// the link decides).
TEST_F(Interp, ACallsSlotSeesTheLinkOnEveryRoad) {
  VisitNesting nesting(true);
  const uint32_t callee = kCode + 0x10;
  const uint32_t JALR31 = r_type(0x09, 10, 0, 31), JALR31_31 = r_type(0x09, 31, 0, 31);
  struct Case {
    const char* name;
    uint32_t call, slot, r31_before, r9_after;
  } cases[] = {
      {"JAL, slot reads r31", JAL(callee), ADDU(9, 31, 0), 0, kCode + 8},
      {"JALR r10, slot reads r31", JALR31, ADDU(9, 31, 0), 0, kCode + 8},
      {"JALR r31 to the old r31", JALR31_31, ADDU(9, 31, 0), callee, kCode + 8},
      {"JAL, slot loads through r31", JAL(callee), LW(9, 31, -8), 0, JAL(callee)},
  };
  uint32_t words[9] = {};
  words[8] = 1u << ((kCode & 0x1FFFFFu) >> 12 & 31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(kCode, {c.call, c.slot, NOP, NOP, ADDIU(8, 8, 1), JR(31), NOP});
    dirty_ram_set_bitmap_words(words, 9);
    ctx.gpr[8] = ctx.gpr[9] = 0;
    ctx.gpr[10] = callee;
    ctx.gpr[31] = c.r31_before;
    ctx.pending_pc = 0;
    g_interp_abort = 0;
    interp_note_block_start();
    TransferChecks checks{{INTERP_TRANSFER_CONTINUE}, {}, {}};
    uint32_t next = 0;
    uint64_t count = 0;
    EXPECT_EQ(interp_run_straight_in_visit(&ctx, kCode, kCode >> 12, 0, g_dirty_ram_insns_run, 64, &next, &count,
                                           check_transfer, &checks),
              INTERP_TRANSFER_CHECKED);
    EXPECT_EQ(checks.targets, (std::vector<uint32_t>{callee, kCode + 8}));
    EXPECT_EQ(ctx.gpr[8], 1u);
    EXPECT_EQ(ctx.gpr[9], c.r9_after);
    EXPECT_EQ(ctx.gpr[31], kCode + 8);
  }
}

// The heads of several loops on a page keep their grants across each
// other's checks while the count the grants hold up to stays the same, and
// only the newest once a check answers with another count. Grants are kept
// by target, one per slot of a direct-mapped table: two heads 32 words
// apart share a slot, and each one's grant takes the other's place.
TEST_F(Interp, GrantsOfSeveralHeadsOnAPage) {
  // An outer loop at kCode around an inner one at kCode + 4, twice a turn.
  const std::vector<uint32_t> nested = {ADDIU(9, 9, 1), ADDIU(8, 8, 1), BNE(8, 10, -2), NOP,
                                        ADDIU(8, 0, 0), BEQ(0, 0, -6),  NOP};
  // k heads in a ring, each a jump to the next.
  const auto ring = [](int k) {
    std::vector<uint32_t> words;
    for (int i = 0; i + 1 < k; ++i) words.insert(words.end(), {BEQ(0, 0, 1), NOP});
    words.insert(words.end(), {BEQ(0, 0, 1 - 2 * k), NOP});
    return words;
  };
  // Two heads 128 bytes apart, each a jump to the other.
  std::vector<uint32_t> one_slot(34, NOP);
  one_slot[0] = BEQ(0, 0, 31);
  one_slot[32] = BEQ(0, 0, -33);
  struct Case {
    const char* what;
    std::vector<uint32_t> body;
    std::vector<uint64_t> grants;  // each a continue
    std::vector<uint64_t> asked;
    uint32_t transfers;
  } cases[] = {
      {"inner and outer", nested, {30, 30}, {4, 10, 30}, 6},
      {"a new count", nested, {30, 40, 40}, {4, 10, 14, 40}, 8},
      {"four heads", ring(4), {16, 16, 16, 16}, {2, 4, 6, 8, 16}, 8},
      {"five heads", ring(5), {16, 16, 16, 16, 16}, {2, 4, 6, 8, 10, 16}, 8},
      {"two heads in one slot", one_slot, {16, 16, 16, 16}, {2, 4, 6, 8, 10}, 5},
  };
  // The clock past its first device service: the next one lies ahead of
  // the runs, so their flushes are quiet.
  psx_advance_cycles_slow(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VisitNesting nesting(true);
    put(kCode, c.body);
    // The code in the instruction cache: a miss is an out-of-line call,
    // after which the run asks again.
    for (uint32_t pc = kCode; pc < kCode + 4 * c.body.size(); pc += 4)
      g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1)] = pc;
    ctx.gpr[8] = ctx.gpr[9] = 0;
    ctx.gpr[10] = 2;
    g_interp_abort = 0;
    interp_note_block_start();
    TransferChecks checks{std::vector<int>(c.grants.size(), INTERP_TRANSFER_CONTINUE), {}, {}, 0, c.grants};
    // A full check leaves the quiet test's inputs summed up.
    ctx.pending_pc = kCode;
    ASSERT_EQ(psx_check_interrupts_at(&ctx, kCode), 0);
    ctx.pending_pc = 0;
    const int32_t quiet0 = g_psx_irq_quiet_left;
    uint32_t next = 0;
    uint64_t count = 0;
    EXPECT_EQ(interp_run_straight_in_visit(&ctx, kCode, kCode >> 12, 0, g_dirty_ram_insns_run, 64, &next, &count,
                                           check_transfer, &checks),
              INTERP_TRANSFER_CHECKED);
    EXPECT_EQ(checks.insns, c.asked);
    EXPECT_EQ(count, c.asked.back());
    // Every transfer not asked about was made in place.
    EXPECT_EQ(quiet0 - g_psx_irq_quiet_left, int32_t(c.transfers - c.asked.size()));
  }
}

// Straight runs end at stop_pc, the page's end and the count's limit alike
// outside a visit (the general loop) and inside one (the page runner): a
// stop in a branch's delay slot is passed over, and a first instruction
// off the run's page goes on onto it. Every page that ran code is noted.
TEST_F(Interp, StraightRunsEndAtTheirStopsOnBothRoads) {
  const uint32_t inc = ADDIU(9, 9, 1);
  struct Case {
    const char* what;
    uint32_t at;  // where the words go and the run starts
    std::vector<uint32_t> words;
    uint32_t stop, limit;
    uint32_t next, count, r9;
  } cases[] = {
      {"stop_pc", kCode, {inc, inc, inc}, kCode + 8, 64, kCode + 8, 2, 2},
      {"stop in a delay slot", kCode, {BEQ(0, 8, 8), NOP, inc, inc, inc, inc}, kCode + 4, 5, kCode + 0x14, 5, 3},
      {"page end", kCode + 0xFF8, {inc, inc, inc}, 0, 64, kCode + 0x1000, 2, 2},
      {"first off the page", kCode - 4, {inc, inc, inc, inc}, kCode + 8, 64, kCode + 8, 3, 3},
  };
  for (const bool inside : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + std::string(inside ? " inside a visit" : ""));
    VisitNesting nesting(inside);
    dirty_ram_exec_pages_reset();
    put(c.at, c.words);
    ctx.gpr[8] = 1;
    ctx.gpr[9] = 0;
    ctx.pending_pc = 0;
    g_interp_abort = 0;
    interp_note_block_start();
    uint32_t next = 0;
    uint64_t count = 0;
    EXPECT_EQ(interp_run_straight(&ctx, c.at, kCode >> 12, c.stop, g_dirty_ram_insns_run, c.limit, &next, &count), 0);
    EXPECT_EQ(next, c.next);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(ctx.gpr[9], c.r9);
    for (const uint32_t pc : {c.at, next - 4}) {
      const uint32_t page = (pc & 0x1FFFFFFF) >> 12;
      EXPECT_TRUE((g_dirty_ram_exec_pages[page >> 5] >> (page & 31)) & 1) << std::hex << pc;
    }
  }
}

// A store into a page the interpreter ran code on makes it forget the page
// (its bit and its store refusal), and the page's next instruction notes it
// again: after a run the bits are as the bus leaves them, whether the store
// was the run's last instruction, in a delay slot, or followed by more
// code on the page, and on both roads.
TEST_F(Interp, StoresIntoExecutedPagesLeaveTheBitsAsTheBusDoes) {
  const uint32_t code_page = (kCode & 0x1FFFFFFF) >> 12, other_page = code_page + 2;
  const auto executed = [](uint32_t page) {
    const bool bit = (g_dirty_ram_exec_pages[page >> 5] >> (page & 31)) & 1;
    EXPECT_EQ(bit, (g_psx_store_refusal[page] & PSX_STORE_REFUSE_EXEC) != 0) << page;
    return bit;
  };
  struct Case {
    const char* what;
    std::vector<uint32_t> words;  // r10 = kCode
    uint32_t stop, stored_at;
    bool code_page_after, other_page_after;
  } cases[] = {
      {"the page runs on", {SW(9, 10, 0x800), ADDIU(8, 0, 1), NOP}, kCode + 8, kCode + 0x800, true, true},
      {"last before the stop", {ADDIU(8, 0, 1), SW(9, 10, 0x800)}, kCode + 8, kCode + 0x800, false, true},
      {"in a slot leaving the page", {J(kCode + 0x3000), SW(9, 10, 0x800)}, 0, kCode + 0x800, false, true},
      {"another page", {SW(9, 10, 0x2000), ADDIU(8, 0, 1)}, kCode + 8, kCode + 0x2000, true, false},
  };
  for (const bool inside : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + std::string(inside ? " inside a visit" : ""));
    VisitNesting nesting(inside);
    dirty_ram_exec_pages_reset();
    dirty_ram_exec_page_mark(other_page);
    put(kCode, c.words);
    put(c.stored_at, {0});
    ctx.gpr[9] = 0x12345678u;
    ctx.gpr[10] = kCode;
    ctx.pending_pc = 0;
    g_interp_abort = 0;
    interp_note_block_start();
    uint32_t next = 0;
    uint64_t count = 0;
    interp_run_straight(&ctx, kCode, kCode >> 12, c.stop, g_dirty_ram_insns_run, 64, &next, &count);
    EXPECT_EQ(g_interp_abort, 0);
    EXPECT_EQ(count, 2u);
    uint32_t stored;
    memcpy(&stored, g_psx_ram + (c.stored_at & 0x1FFFFF), 4);
    EXPECT_EQ(stored, 0x12345678u);
    EXPECT_EQ(executed(code_page), c.code_page_after);
    EXPECT_EQ(executed(other_page), c.other_page_after);
  }
}

TEST_F(Interp, AddWithSignedOverflowWrapsAndRaisesNothing) {
  put(kCode, {ADD(10, 8, 9), NOP});
  ctx.gpr[8] = 0x7FFFFFFFu;
  ctx.gpr[9] = 1;
  EXPECT_EQ(step(kCode, 1), kCode + 4);
  EXPECT_EQ(ctx.gpr[10], 0x80000000u);
}

TEST_F(Interp, MisalignedWordLoadRaisesAddressError) {
  put(kCode, {LW(8, 9, 2)});
  ctx.gpr[9] = 0x80001000u;
  ctx.cop0[PSX_COP0_SR] = 0;
  EXPECT_EQ(step(kCode, 1), 0x80000080u);
  EXPECT_EQ((ctx.cop0[PSX_COP0_CAUSE] >> 2) & 31, 4u);
  EXPECT_EQ(ctx.cop0[8], 0x80001002u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], kCode);
}

TEST_F(Interp, ControlTransferInADelaySlotAborts) {
  put(kCode, {BEQ(0, 0, 4), J(kCode + 0x40), NOP});
  const uint32_t before = ctx.gpr[31];
  step(kCode, 1);
  EXPECT_EQ(g_interp_abort, 1);
  EXPECT_STREQ(g_interp_abort_reason, "control-transfer in delay slot");
  EXPECT_EQ(g_interp_abort_pc, kCode + 4);
  EXPECT_EQ(ctx.gpr[31], before);
}

TEST_F(Interp, KernelCodeSeesTheLoadOneInstructionLate) {
  const uint32_t data = 0x80001800u;
  const uint32_t loaded = 0x11223344u;
  memcpy(g_psx_ram + (data & 0x1FFFFF), &loaded, 4);
  ctx.gpr[10] = data;
  // LW r8; ADDU r9, r8, r0 (old r8); ADDU r11, r8, r0 (loaded r8).
  ctx.gpr[8] = 0xAAAA5555u;
  put(kKernelCode, {LW(8, 10, 0), ADDU(9, 8, 0), ADDU(11, 8, 0)});
  step(kKernelCode, 3);
  EXPECT_EQ(ctx.gpr[9], 0xAAAA5555u);
  EXPECT_EQ(ctx.gpr[11], loaded);
  // LW r8 then LWR r8 merges into the loaded value, not the old one.
  const uint32_t second = 0xCAFEF00Du;
  memcpy(g_psx_ram + (data & 0x1FFFFF) + 4, &second, 4);
  ctx.gpr[8] = 0;
  put(kKernelCode, {LW(8, 10, 0), LWR(8, 10, 5), NOP, NOP});
  step(kKernelCode, 4);
  EXPECT_EQ(ctx.gpr[8], (second >> 8) | (loaded & 0xFF000000u));
  // The same pair in ordinary RAM writes at once.
  ctx.gpr[8] = 0xAAAA5555u;
  put(kCode, {LW(8, 10, 0), ADDU(9, 8, 0)});
  step(kCode, 2);
  EXPECT_EQ(ctx.gpr[9], loaded);
}

TEST_F(Interp, CauseWritesOnlyTheSoftwareBitsAndTakeTheInterrupt) {
  // With interrupts off the write is kept to bits 8-9 and nothing is taken.
  put(kCode, {MTC0(8, PSX_COP0_CAUSE), NOP});
  ctx.gpr[8] = 0xFFFFFFFFu;
  ctx.cop0[PSX_COP0_SR] = 0;
  ctx.cop0[PSX_COP0_CAUSE] = 0;
  EXPECT_EQ(step(kCode, 1), kCode + 4);
  EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0x300u);
  // 0x0300 with SR = 0x0301: the software interrupt is taken at pc + 4.
  ctx.cop0[PSX_COP0_CAUSE] = 0;
  ctx.gpr[8] = 0x300;
  ctx.cop0[PSX_COP0_SR] = 0x0301;
  const uint64_t delivered = g_irq_deliver_count;
  step(kCode, 1);
  EXPECT_EQ(g_irq_deliver_count, delivered + 1);
  EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], kCode + 4);
}

TEST_F(Interp, RecursionLimitSetting) {
  struct Case {
    const char* value;
    int limit;
  } cases[] = {{nullptr, 256}, {"", 256}, {"10", 32}, {"31", 32}, {"32", 32}, {"300", 300}};
  for (const Case& c : cases) EXPECT_EQ(dirty_dispatch_recursion_limit_parse(c.value), c.limit) << c.value;
}

TEST_F(Interp, AdmissionOfCleanAndOutOfRangeCode) {
  // A RAM mirror beyond 2 MiB.
  EXPECT_EQ(dirty_ram_dispatch(&ctx, 0x00300000u, 0), 0);
  // Above the floor: 0xFFFFFFFF is no code; a valid word is admitted.
  put(kCode, {0xFFFFFFFFu});
  EXPECT_EQ(dirty_ram_dispatch(&ctx, kCode, 0), 0);
  // Clean pre-text code (below the text start, above 0xFFFF) holding a
  // jump back to the caller is admitted and its word marked executable.
  const uint32_t pre = 0x8000F000u + 0x1000u;
  if ((pre & 0x1FFFFF) < g_text_image_lo) {
    put(pre, {JR(31), NOP});
    ctx.gpr[31] = 0xBFC00000u;
    EXPECT_EQ(dirty_ram_dispatch(&ctx, pre, 0), 1);
    EXPECT_EQ(ctx.pending_pc, 0xBFC00000u);
  }
}

TEST_F(Interp, UnsupportedInstructionFirstOrMidVisit) {
  const uint32_t bad = 0x4C000000u;  // COP3
  put(kCode, {bad});
  EXPECT_EQ(dirty_ram_dispatch(&ctx, kCode, 0), 0);
  std::vector<uint32_t> code(10, ADDIU(8, 8, 1));
  code.push_back(bad);
  put(kCode, code);
  ctx.gpr[8] = 0;
  EXPECT_EQ(dirty_ram_dispatch(&ctx, kCode, 0), 1);
  EXPECT_EQ(ctx.pending_pc, 0u);
  EXPECT_EQ(g_dirty_ram_last_unsupported.insns, 10u);
  EXPECT_STREQ(g_dirty_ram_last_unsupported.reason, "primary opcode");
  EXPECT_EQ(ctx.gpr[8], 10u);
}

// A run that starts on the general loop (a kernel load's value still owed)
// and goes on in the page runner counts the instructions of both when the
// runner's first instruction aborts.
TEST_F(Interp, AbortAfterTheGeneralLoopCountsItsInstructions) {
  VisitNesting nesting(true);
  put(kCode, {ADDIU(8, 8, 1), ADDIU(8, 8, 1), 0x4C000000u /* COP3 */});
  ctx.gpr[8] = 0;
  ctx.gpr[10] = 0;
  g_interp_ld_slot = {1, 0, 10, 0x1234};
  g_interp_abort = 0;
  interp_note_block_start();
  uint32_t next = 0;
  uint64_t count = 0;
  EXPECT_EQ(interp_run_straight_in_visit(&ctx, kCode, kCode >> 12, 0, g_dirty_ram_insns_run, 64, &next, &count,
                                         check_transfer, nullptr),
            -1);
  EXPECT_EQ(g_interp_ld_slot.pending, 0);
  EXPECT_EQ(ctx.gpr[10], 0x1234u);
  EXPECT_EQ(ctx.gpr[8], 2u);
  EXPECT_EQ(count, 2u);
}

TEST_F(Interp, EndlessLoopYieldsAtTheInstructionGuard) {
  put(kCode, {ADDIU(8, 8, 1), BEQ(0, 0, -2), NOP});
  ctx.gpr[8] = 0;
  const uint64_t yields = g_dirty_ram_guard_yields;
  const uint64_t before = psx_get_cycle_count();
  EXPECT_EQ(dirty_ram_dispatch(&ctx, kCode, 0), 1);
  EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
  EXPECT_STREQ(g_dirty_ram_last_unsupported.reason, "instruction guard");
  // Three instructions a turn (the delay slot counts): the guard stops the
  // visit inside the loop after 333,334 increments.
  EXPECT_TRUE(ctx.pending_pc == kCode || ctx.pending_pc == kCode + 4) << std::hex << ctx.pending_pc;
  EXPECT_EQ(ctx.gpr[8], 1000000u / 3 + 1);
  EXPECT_GE(psx_get_cycle_count() - before, 1000000u);
  // Coming back where the visit ended is a continuation, not a fresh entry;
  // entering anywhere else is fresh.
  const uint32_t resume = ctx.pending_pc;
  put(kCode, {ADDIU(8, 8, 1), JR(31), NOP});
  ctx.gpr[31] = 0xBFC00000u;
  auto record = [](uint32_t pc) -> DirtyRamPcRecord* {
    for (DirtyRamPcRecord& r : g_dirty_ram_pc_table)
      if (r.pc == (pc & 0x1FFFFFFF)) return &r;
    return nullptr;
  };
  const uint64_t fresh0 = record(resume) ? record(resume)->fresh_entries : 0;
  ASSERT_EQ(dirty_ram_dispatch(&ctx, resume, 0), 1);
  ASSERT_NE(record(resume), nullptr);
  EXPECT_EQ(record(resume)->fresh_entries, fresh0);
  ASSERT_EQ(dirty_ram_dispatch(&ctx, resume, 0), 1);
  EXPECT_EQ(record(resume)->fresh_entries, fresh0 + 1);
}

TEST_F(Interp, SliceFiresOnlyWhenTheEventFallsInsideTheBlockAndMargin) {
  // The next event 25 cycles away: a 20-cycle block slices with a margin of
  // 5 or more.
  i_mask = 1;
  const uint32_t d = cycles_to_next_event();
  ASSERT_NE(d, 0xFFFFFFFFu);
  ASSERT_GT(d, 100u);
  psx_advance_cycles_slow(d - 25);
  ASSERT_EQ(cycles_to_next_event(), 25u);
  put(kCode, {NOP, JR(31), NOP});
  ctx.gpr[31] = 0x80100100u;
  ctx.cop0[PSX_COP0_SR] = 0;
  g_psx_precise_slice = 1;
  struct Case {
    const char* margin;
    int fires;
  } cases[] = {{"4", 0}, {"5", 1}, {"9", 1}, {"", 0}};
  for (const Case& c : cases) {
    setenv("PSX_PRECISE_MARGIN", c.margin, 1);
    psx_precise_slice_settings_reset();
    ctx.pending_pc = 0;
    EXPECT_EQ(psx_slice_block_impl(&ctx, kCode, 20, 0), c.fires) << "margin " << c.margin;
    if (c.fires) {
      EXPECT_EQ(ctx.pending_pc, 0x80100100u);
      EXPECT_EQ(g_slice_stats.exit_reason, 1u);
    }
  }
  g_psx_precise_slice = 0;
  EXPECT_EQ(psx_slice_block_impl(&ctx, kCode, 20, 1), 0);  // off: nothing else is read
  unsetenv("PSX_PRECISE_MARGIN");
}

TEST_F(Interp, ShadowRecordAndReplay) {
  const uint32_t a = 0x80002000u;
  // A replay whose write stores 5 where 6 was recorded.
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  EXPECT_EQ(ls_shadow_record_begin(), 0);  // one session at a time
  ctx.store32(a, 6);
  const uint32_t v = ctx.load32(a);
  uint32_t count = 0;
  int exc = 1;
  ASSERT_EQ(ls_shadow_record_end(&count, &exc), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(exc, 0);
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  ctx.store32(a, 5);
  EXPECT_EQ(ctx.load32(a), v);
  uint32_t cursor, kind, pc, addr, expected, actual;
  EXPECT_EQ(ls_shadow_replay_end(&cursor, &kind, &pc, &addr, &expected, &actual), 0);
  EXPECT_EQ(kind, 3u);
  EXPECT_EQ(expected, 5u);
  EXPECT_EQ(actual, 6u);
  EXPECT_EQ(ctx.load32(a), 6u);  // replay writes never reach memory
  // One read more than recorded: exhausted.
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  ctx.store32(a, 6);
  ctx.load32(a);
  ctx.load32(a);
  EXPECT_EQ(ls_shadow_replay_end(&cursor, &kind, &pc, &addr, &expected, &actual), 0);
  EXPECT_EQ(ls_shadow_replay_exhausted(), 1);
  // 65,536 accesses fit; the 65,537th overflows the trace.
  for (uint32_t n : {PSX_LS_TRACE_MAX, PSX_LS_TRACE_MAX + 1}) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    for (uint32_t i = 0; i < n; ++i) ctx.load32(a);
    EXPECT_EQ(ls_shadow_record_end(&count, &exc), n == PSX_LS_TRACE_MAX ? 1 : 0);
  }
  EXPECT_EQ(ls_shadow_replay_begin(), 0);  // an overflowed trace is not replayed
}

TEST_F(Interp, FunctionCompareWindowCountsOnlyFramesInside) {
  ls_func_set_window(10, 12);
  for (uint64_t f = 9; f <= 13; ++f) {
    s_frame_count = f;
    ls_func_enter(0x80012000u, &ctx);
    ls_func_exit(0x80012000u, ctx.gpr, 1);
  }
  char json[2048];
  ASSERT_GT(ls_get_func_json(json, sizeof json), 0);
  const std::string j = json;
  // Inside the window the calls were armed (and, with no leader reporting,
  // unhandled); the two outside were not compared.
  EXPECT_NE(j.find("\"skipped_unhandled\":3"), std::string::npos) << j;
  EXPECT_NE(j.find("\"skipped_disabled\":2"), std::string::npos) << j;
  EXPECT_NE(j.find("\"window\":[10,12]"), std::string::npos) << j;
  ls_func_set_window(0, 0);
}

TEST_F(Interp, EntriesOfTheWatchedAddressCountPerFrame) {
  for (uint64_t frame : {1, 1, 2, 3}) {
    s_frame_count = frame;
    dirty_ram_dispatch(&ctx, 0x8001A954u, 0);
  }
  char json[4096];
  ASSERT_GT(dirty_ram_re954_json(json, sizeof json), 0);
  const std::string j = json;
  EXPECT_NE(j.find("\"dispatch_8001A954\": {\"max_per_frame\":2,\"cur_frame\":3,\"cur_count\":1,"
                   "\"history\":[{\"f\":1,\"n\":2,"),
            std::string::npos)
      << j;
  EXPECT_NE(j.find("\"dispatch_80046264\": {\"max_per_frame\":0"), std::string::npos) << j;
}

TEST_F(Interp, XprobeWatchesListedTargetsAndSummarisesFrames) {
  dirty_ram_xprobe_watch_set("0x8001A954, 0x80020000;0x80030000");
  ASSERT_EQ(dirty_ram_xprobe_watch_count(), 3u);
  uint32_t w = 0;
  EXPECT_EQ(dirty_ram_xprobe_watch_get(1, &w), 1);
  EXPECT_EQ(w, 0x00020000u);
  EXPECT_EQ(dirty_ram_xprobe_watch_get(3, &w), 0);
  dirty_ram_xprobe_arm(0, 0, 0);
  s_frame_count = 7;
  for (int i = 0; i < 3; ++i) dirty_ram_xprobe_call_note(&ctx, 0x8001A954u, 0x80010000u, i & 1);
  dirty_ram_xprobe_call_note(&ctx, 0x80099999u, 0x80010000u, 0);  // not watched
  std::vector<char> json(1 << 16);
  ASSERT_GT(dirty_ram_xprobe_json(json.data(), json.size()), 0);
  const std::string j = json.data();
  EXPECT_NE(j.find("{\"f\":7,\"cr\":3,\"a954\":3,"), std::string::npos) << j;
  EXPECT_EQ(j.find("0x80099999"), std::string::npos) << j;
  dirty_ram_xprobe_watch_set(nullptr);
}

TEST_F(Interp, JalrInTheWindowIsRecordedWithItsRoad) {
  // JALR r9 (link r31) from kCode to interpreted code at kCode + 0x100.
  put(kCode, {r_type(0x09, 9, 0, 31), NOP});
  ctx.gpr[9] = kCode + 0x100;
  ctx.gpr[29] = 0x801FFF00u;
  ctx.gpr[31] = 0x80012340u;
  g_debug_current_func_addr = 0x80010000u;
  const uint64_t seq = g_callret_seq;
  g_callret_lo = kCode;
  g_callret_hi = kCode + 4;
  ASSERT_EQ(callret_armed(), 1);
  EXPECT_EQ(step(kCode, 1), kCode + 0x100);
  EXPECT_EQ(ctx.gpr[31], kCode + 8);
  ASSERT_EQ(g_callret_seq, seq + 1);
  const PsxCallRetRecord& r = g_callret_ring[seq % PSX_CALLRET_RING];
  EXPECT_EQ(r.call_pc, kCode);
  EXPECT_EQ(r.target, kCode + 0x100);
  EXPECT_EQ(r.outcome, 3u);  // interpreted on
  // An interpreted callee has not run yet when the call is recorded: the
  // after-call state is the transfer's.
  EXPECT_EQ(r.ra_after, kCode + 8);
  EXPECT_EQ(r.sp_after, 0x801FFF00u);
  EXPECT_EQ(r.pending, kCode + 0x100);
  EXPECT_EQ(r.last_func, 0x80010000u);
  // Outside the window nothing is recorded.
  g_callret_lo = g_callret_hi = 0;
  step(kCode, 1);
  EXPECT_EQ(g_callret_seq, seq + 1);
}

TEST_F(Interp, TraceRangeParsing) {
  uint64_t out[4];
  EXPECT_EQ(psx_debug_parse_trace_ranges("0x80010000,0x80020000; 0x80030000 , 0x80040000", out, 4), 2);
  EXPECT_EQ(out[0], 0x00010000ull | (0x00020000ull << 32));
  EXPECT_EQ(out[1], 0x00030000ull | (0x00040000ull << 32));
  EXPECT_EQ(psx_debug_parse_trace_ranges("5,5", out, 4), -1);
  EXPECT_EQ(psx_debug_parse_trace_ranges("1,2;3,4", out, 1), -2);
  EXPECT_EQ(psx_debug_parse_trace_ranges("  ", out, 4), 0);
  EXPECT_EQ(psx_debug_parse_trace_ranges("1,-2", out, 4), -1);
}

}  // namespace
