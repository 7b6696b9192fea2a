// The interpreter's render-authority cold route on code fixtures in guest
// RAM of the test ROM's machine, with the authority's cold entry points
// wrapped into recording doubles: the runner choice by the instruction's
// flags, the bypass before a cutover site and after a post-cutover site,
// the source operand observed around a source site, the call-site hook
// before a JAL, the return hook at a JR, and a shadow replay standing the
// route aside.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/authority/render_authority.h"
#include "game/authority/proofs/runtime_variant.h"
#include "guest_harness.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"

extern "C" uint64_t s_frame_count;
uint64_t s_frame_count = 0;

namespace {

constexpr uint32_t kCode = 0x80100000u;  // above the overlay floor: always interpreted

std::vector<std::string> g_calls;
uint32_t g_flags_pc = 0, g_flags = 0, g_relevant_pc = 0;
uint32_t g_flag_queries = 0, g_noisy_word = 0;  // the quiet query's answer: every word but this one
bool g_bypass = false;
uint32_t g_bypass_pending = 0;

std::string hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%X", v);
  return b;
}

}  // namespace

extern "C" {
uint32_t __wrap_psx_od_render_auth_cold_instruction_flags(uint32_t pc, uint32_t) {
  ++g_flag_queries;
  return pc == g_flags_pc ? g_flags : 0;
}
bool __wrap_psx_od_render_auth_cold_instruction_quiet(uint32_t, uint32_t word) { return word != g_noisy_word; }
bool __wrap_psx_od_render_auth_cold_hook_relevant(uint32_t kind, uint32_t pc, uint32_t) {
  return kind == 2 && pc == g_relevant_pc;
}
uint32_t g_hook_r31 = 0;  // r31 as the last hook saw it
void __wrap_psx_od_render_auth_cold_hook(PsxCpuContext* ctx, uint32_t kind, uint32_t pc, uint32_t a, uint32_t b) {
  g_hook_r31 = ctx ? ctx->gpr[31] : 0;
  g_calls.push_back("hook(" + hex(kind) + "," + hex(pc) + "," + hex(a) + "," + hex(b) + ")");
}
bool __wrap_psx_od_render_auth_native_ft4_bypass(PsxCpuContext* ctx, uint32_t pc, uint32_t) {
  g_calls.push_back("bypass(" + hex(pc) + ")");
  if (g_bypass) ctx->pending_pc = g_bypass_pending;
  return g_bypass;
}
bool __wrap_psx_od_render_auth_source_site_lookup(uint32_t, uint32_t, void* out) {
  static_cast<RuntimeVariantSiteMatch*>(out)->kind = 3;
  return true;
}
bool __wrap_psx_od_render_auth_cold_source_observe_cpu(PsxCpuContext* ctx, uint32_t pc, uint32_t, uint32_t phase,
                                                        uint32_t kind) {
  g_calls.push_back("source(" + hex(pc) + "," + hex(phase) + "," + hex(kind) + "," + hex(ctx->gpr[8]) + ")");
  return false;
}
}

namespace {

uint32_t ADDIU(uint32_t t, uint32_t s, int imm) { return (0x09u << 26) | (s << 21) | (t << 16) | (uint32_t(imm) & 0xFFFF); }
uint32_t JR(uint32_t s) { return (s << 21) | 0x08u; }
uint32_t JAL(uint32_t target) { return (3u << 26) | ((target >> 2) & 0x3FFFFFF); }

class ColdRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
    g_calls.clear();
    g_flags_pc = g_flags = g_relevant_pc = g_bypass_pending = g_flag_queries = 0;
    g_noisy_word = 0xFFFFFFFFu;
    g_bypass = false;
    g_psx_od_render_auth_cold_enabled = 1;
    g_psx_od_render_auth_cold_quiet_gen = 0;
  }
  void TearDown() override {
    g_psx_od_render_auth_cold_enabled = 0;
    g_psx_od_render_auth_cold_quiet_gen = 0;
  }
  void put(uint32_t at, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) memcpy(g_psx_ram + ((at & 0x1FFFFF) + 4 * i), &words[i], 4);
  }
  int step(uint32_t pc, uint32_t* next) {
    g_interp_abort = 0;
    interp_note_block_start();
    return interp_step(&ctx, pc, next);
  }
  // A straight run from pc to stop (at most 64 instructions) inside a
  // visit, where cycles only batch and the page runner may take it.
  int run(uint32_t pc, uint32_t stop, uint32_t* next) {
    g_interp_abort = 0;
    interp_note_block_start();
    uint64_t count = 0;
    ++g_psx_cyc_bb_defer;
    const int redirect = interp_run_straight(&ctx, pc, pc >> 12, stop, g_dirty_ram_insns_run, 64, next, &count);
    --g_psx_cyc_bb_defer;
    psx_cyc_flush();
    return redirect;
  }
  PsxCpuContext ctx;
};

TEST_F(ColdRoute, TheFlagsChooseTheRunner) {
  struct Case {
    const char* what;
    uint32_t flags;
    bool bypass;
    int redirect;
    uint32_t next, r8;
    std::vector<std::string> calls;
  } cases[] = {
      {"no flags", 0, false, 0, kCode + 4, 5, {}},
      {"cutover, not taken", PSX_OD_AUTH_COLD_CUTOVER, false, 0, kCode + 4, 5, {"bypass(80100000)"}},
      {"cutover, taken", PSX_OD_AUTH_COLD_CUTOVER, true, 1, 0x80104000u, 0, {"bypass(80100000)"}},
      {"overlay, taken", PSX_OD_AUTH_COLD_OVERLAY, true, 1, 0x80104000u, 0, {"bypass(80100000)"}},
      {"post", PSX_OD_AUTH_COLD_POST, false, 0, kCode + 4, 5, {"bypass(80100000)"}},
      {"source", PSX_OD_AUTH_COLD_SOURCE, false, 0, kCode + 4, 5,
       {"source(80100000,0,3,0)", "source(80100000,1,3,5)"}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    put(kCode, {ADDIU(8, 0, 5), 0});
    ctx.gpr[8] = 0;
    ctx.pending_pc = 0;
    g_flags_pc = kCode;
    g_flags = c.flags;
    g_bypass = c.bypass;
    g_bypass_pending = 0x80104000u;
    uint32_t next = 0;
    const int redirect = step(kCode, &next);
    EXPECT_EQ(redirect, c.redirect) << c.what;
    EXPECT_EQ(redirect ? ctx.pending_pc : next, c.next) << c.what;
    EXPECT_EQ(ctx.gpr[8], c.r8) << c.what;
    EXPECT_EQ(g_calls, c.calls) << c.what;
  }
}

TEST_F(ColdRoute, ACallSiteHookPrecedesTheCall) {
  put(kCode, {JAL(0x80108000u), ADDIU(9, 0, 1)});
  put(0x80108000u, {JR(31), 0});
  ctx.gpr[31] = 0x80102000u;
  g_flags_pc = kCode;
  g_flags = PSX_OD_AUTH_COLD_CALL | PSX_OD_AUTH_COLD_CUTOVER;
  uint32_t next = 0;
  step(kCode, &next);
  ASSERT_FALSE(g_calls.empty());
  // JAL and JALR are never bypassed: the call runs after its hook.
  EXPECT_EQ(g_calls[0], "hook(1,80100000," + hex(JAL(0x80108000u)) + "," + hex(ADDIU(9, 0, 1)) + ")");
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_hook_r31, kCode + 8) << "the hook sees the call's link";
  EXPECT_EQ(ctx.gpr[31], kCode + 8);
}

TEST_F(ColdRoute, AReturnHookRunsAtAJrWhenRelevant) {
  put(kCode, {JR(31), 0});
  for (bool relevant : {false, true}) {
    g_calls.clear();
    ctx.gpr[31] = 0x80102000u;
    g_relevant_pc = relevant ? 0x80102000u : 0;
    uint32_t next = 0;
    EXPECT_EQ(step(kCode, &next), 1);
    EXPECT_EQ(ctx.pending_pc, 0x80102000u);
    EXPECT_EQ(g_calls.size(), relevant ? 1u : 0u);
    if (relevant) EXPECT_EQ(g_calls[0], "hook(2,80102000,0,0)");
  }
}

TEST_F(ColdRoute, TheRouteStandsAsideOffAndDuringAReplay) {
  put(kCode, {ADDIU(8, 0, 5), 0});
  g_flags_pc = kCode;
  g_flags = PSX_OD_AUTH_COLD_CUTOVER;
  uint32_t next = 0;
  g_psx_od_render_auth_cold_enabled = 0;
  step(kCode, &next);
  g_psx_od_render_auth_cold_enabled = 1;
  g_ls_replay_active = 1;
  step(kCode, &next);
  g_ls_replay_active = 0;
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(ctx.gpr[8], 5u);
}

TEST_F(ColdRoute, TheInterpretationLoopCallsTheEntryHookFirst) {
  put(kCode, {ADDIU(8, 0, 5), ADDIU(8, 8, 1), 0});
  g_flags_pc = kCode;
  g_flags = PSX_OD_AUTH_COLD_ENTRY;
  g_interp_abort = 0;
  interp_note_block_start();
  uint32_t next = 0;
  uint64_t count = 0;
  EXPECT_EQ(interp_run_straight(&ctx, kCode, kCode >> 12, kCode + 8, g_dirty_ram_insns_run, 64, &next, &count), 0);
  EXPECT_EQ(next, kCode + 8);
  EXPECT_EQ(ctx.gpr[8], 6u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"hook(0,80100000,0,0)"}));
}

// A page where nothing can be flagged runs as with the route off: no flag
// is asked for its instructions while the authority's generation holds;
// without a generation, or with one noisy word on the page, every
// instruction is asked.
TEST_F(ColdRoute, AQuietPageRunsWithoutFlagQueries) {
  struct Case {
    const char* what;
    uint32_t gen, noisy;
    bool asked;
  } cases[] = {
      {"quiet page", 7, 0xFFFFFFFFu, false},
      {"no generation", 0, 0xFFFFFFFFu, true},
      {"one noisy word on the page", 8, 0x2402BEEFu, true},
  };
  for (const Case& c : cases) {
    put(kCode, {ADDIU(8, 0, 5), ADDIU(8, 8, 1), ADDIU(8, 8, 1), ADDIU(8, 8, 1), 0});
    put(kCode + 0x800, {c.noisy});
    g_psx_od_render_auth_cold_quiet_gen = c.gen;
    g_noisy_word = 0x2402BEEFu;
    g_flag_queries = 0;
    uint32_t next = 0;
    EXPECT_EQ(run(kCode, kCode + 16, &next), 0) << c.what;
    EXPECT_EQ(next, kCode + 16) << c.what;
    EXPECT_EQ(ctx.gpr[8], 8u) << c.what;
    EXPECT_EQ(g_flag_queries != 0, c.asked) << c.what << " " << g_flag_queries;
  }
  put(kCode + 0x800, {0});
}

// The verdict rests on the words as they were: a word rewritten behind the
// interpreter's back (as DMA would) is flagged when it runs, in the middle
// of a run or at its start.
TEST_F(ColdRoute, ARewrittenWordOnAQuietPageIsFlagged) {
  g_psx_od_render_auth_cold_quiet_gen = 9;
  g_noisy_word = ADDIU(8, 8, 2);
  for (uint32_t at : {kCode + 8, kCode}) {
    put(kCode, {ADDIU(8, 0, 5), ADDIU(8, 8, 1), ADDIU(8, 8, 1), 0});
    uint32_t next = 0;
    run(kCode, kCode + 12, &next);
    ASSERT_EQ(ctx.gpr[8], 7u);
    g_calls.clear();
    put(at, {g_noisy_word});
    g_flags_pc = at;
    g_flags = PSX_OD_AUTH_COLD_CUTOVER;
    EXPECT_EQ(run(kCode, kCode + 12, &next), 0) << std::hex << at;
    EXPECT_EQ(g_calls, (std::vector<std::string>{"bypass(" + hex(at) + ")"})) << std::hex << at;
    g_flags_pc = 0;
  }
}

// A JR leaving a quiet page still asks for the target's return hook.
TEST_F(ColdRoute, AJrOffAQuietPageAsksForTheReturnHook) {
  g_psx_od_render_auth_cold_quiet_gen = 10;
  put(kCode, {ADDIU(8, 0, 5), JR(31), 0});
  put(0x80102000u, {0, 0});
  ctx.gpr[31] = 0x80102000u;
  g_relevant_pc = 0x80102000u;
  uint32_t next = 0;
  EXPECT_EQ(run(kCode, kCode + 12, &next), 1);
  EXPECT_EQ(ctx.pending_pc, 0x80102000u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"hook(2,80102000,0,0)"}));
}

}  // namespace
