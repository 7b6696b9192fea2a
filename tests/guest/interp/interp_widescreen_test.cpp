// The interpreter's widescreen substitutions on code fixtures in guest RAM:
// at each kind of site the instruction takes the widescreen layer's result
// (16:9 squeezed, M = 53) and its own result while the margin is 0; the
// automatic detection through the screen-cull function cache; the backdrop
// value path.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "guest_harness.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/interp_widescreen.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"

namespace {

// The two addresses lie 64 KiB apart, so a store to the data address never touches the code's 4
// KiB page. ScreenCullCacheSeesARewriteInADirtyPage depends on that.
constexpr uint32_t kSite = 0x80100000u, kData = 0x80110000u;
constexpr uint32_t T0 = 8, T1 = 9, V0 = 2;
const uint32_t kSites[] = {kSite};

// The mask keeps a negative immediate out of the register fields: -160 goes in as 0xFF60 instead
// of setting all the upper bits.
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
// Opcode and shift amount stay 0. The arguments follow the order of the fields in the word, while
// the wrappers below take the destination first, as assembly does, and reorder.
uint32_t r_type(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd) { return (rs << 21) | (rt << 16) | (rd << 11) | fn; }
uint32_t ADDIU(uint32_t t, uint32_t s, int imm) { return i_type(0x09, s, t, uint32_t(imm)); }
uint32_t SLTI(uint32_t t, uint32_t s, int imm) { return i_type(0x0A, s, t, uint32_t(imm)); }
uint32_t SLTIU(uint32_t t, uint32_t s, int imm) { return i_type(0x0B, s, t, uint32_t(imm)); }
uint32_t ORI(uint32_t t, uint32_t s, int imm) { return i_type(0x0D, s, t, uint32_t(imm)); }
uint32_t LUI(uint32_t t, int imm) { return i_type(0x0F, 0, t, uint32_t(imm)); }
uint32_t LW(uint32_t t, uint32_t s, int imm) { return i_type(0x23, s, t, uint32_t(imm)); }
uint32_t SH(uint32_t t, uint32_t s, int imm) { return i_type(0x29, s, t, uint32_t(imm)); }
// BLTZ and BGEZ share opcode 1 and differ in the rt field, 0 or 1. The offset counts words from
// the delay slot, so 8 at kSite leads to kSite + 4 + 32.
uint32_t BLTZ(uint32_t s, int off) { return i_type(0x01, s, 0, uint32_t(off)); }
uint32_t BGEZ(uint32_t s, int off) { return i_type(0x01, s, 1, uint32_t(off)); }
uint32_t SLT(uint32_t d, uint32_t s, uint32_t t) { return r_type(0x2A, s, t, d); }
uint32_t SUBU(uint32_t d, uint32_t s, uint32_t t) { return r_type(0x23, s, t, d); }
uint32_t SUB(uint32_t d, uint32_t s, uint32_t t) { return r_type(0x22, s, t, d); }

void list(void (*set)(const uint32_t*, int32_t)) {
  const uint32_t at[] = {kSite};
  set(at, 1);
}
// The setter takes parallel arrays; the address of the by-value parameter serves as a kind array
// of length one.
void semantic(uint8_t kind) {
  const uint32_t at[] = {kSite};
  gpu_ws_set_semantic_cull_sites(at, &kind, 1);
}
// For setters that pair each address with an instruction word. Callers pass the same word that the
// test then puts at kSite.
void word_site(void (*set)(const uint32_t*, const uint32_t*, int32_t), uint32_t word) {
  const uint32_t at[] = {kSite};
  set(at, &word, 1);
}

// The widescreen settings are globals that outlive the fixture object, so they are initialised
// again on both sides of each test.
class InterpWidescreen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
    gpu_ws_init();
  }
  void TearDown() override { gpu_ws_init(); }
  // Copies straight into host RAM, past the bus, so no store handling sees the change. The mask
  // turns a guest address into a RAM offset: 0x80100000 becomes 0x100000. Tests that need the bus
  // to notice a write call psx_write_word instead.
  void put(uint32_t at, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) memcpy(g_psx_ram + ((at & 0x1FFFFF) + 4 * i), &words[i], 4);
  }
  // Runs one instruction at kSite; returns its next PC (the pending PC after
  // a redirect).
  uint32_t run_one() {
    g_interp_abort = 0;
    interp_note_block_start();
    // Stays unset on a redirect, which is why it is read just when interp_step returns 0.
    uint32_t next;
    return interp_step(&ctx, kSite, &next) ? ctx.pending_pc : next;
  }
  PsxCpuContext ctx;
};

}  // namespace

TEST_F(InterpWidescreen, SitesTakeTheLayersResult) {
  struct Case {
    const char* what;
    std::function<void()> site;
    uint32_t word, t0, t1, data;
    // The register read back, then its value with the layer on and with it off. At 16:9 the 320
    // columns become 426, 53 more on each side: the bound -160 turns into -213, while a full width
    // of 320 takes both sides and turns into 426. The compare rows pick an operand between the two
    // bounds so that the result bit flips: 350 fails against 320 but passes against 320 + 53 =
    // 373.
    uint32_t reg, wide, own;
  } cases[] = {
      {"screen bias", [] { semantic(1); }, ADDIU(T1, T0, 39), 100, 0, 0, T1, 192, 139},
      {"angle", [] { word_site(gpu_ws_set_angle_sites, ADDIU(T1, 0, 512)); }, ADDIU(T1, 0, 512), 0, 0, 0, T1, 604,
       512},
      {"cull bias (activation margin)", [] { gpu_ws_set_explicit_cull_sites(kSites, 1, nullptr, 0, nullptr, 0); },
       ADDIU(T1, T0, 10), 5, 0, 0, T1, 68, 15},
      {"signed x bound, ADDIU", [] { word_site(gpu_ws_set_signed_x_bound_sites, ADDIU(T1, 0, -160)); },
       ADDIU(T1, 0, -160), 0, 0, 0, T1, uint32_t(-213), uint32_t(-160)},
      {"signed x bound, ORI", [] { word_site(gpu_ws_set_signed_x_bound_sites, ORI(T1, 0, 160)); }, ORI(T1, 0, 160), 0,
       0, 0, T1, 213, 160},
      {"player x bound, LUI", [] { word_site(gpu_ws_set_signed_x_bound_sites, LUI(T1, 320)); }, LUI(T1, 320), 0, 0, 0,
       T1, 426u << 16, 320u << 16},
      {"world range", [] { semantic(2); }, SLTIU(V0, T0, 399), 420, 0, 0, V0, 1, 0},
      {"masked screen x", [] { semantic(4); }, SLTIU(V0, T0, 320), 0xFFF0, 0, 0, V0, 1, 0},
      {"signed screen x", [] { semantic(6); }, SLTI(V0, T0, 320), 350, 0, 0, V0, 1, 0},
      {"depth bound", [] { semantic(7); }, SLTI(V0, T0, 1000), 1200, 0, 0, V0, 1, 0},
      {"slti", [] { gpu_ws_set_explicit_cull_sites(nullptr, 0, kSites, 1, nullptr, 0); },
       SLTI(V0, T0, 321), 330, 0, 0, V0, 1, 0},
      {"slti lower bound", [] { list(gpu_ws_set_slti_lower_cull_sites); }, SLTI(V0, T0, 0), uint32_t(-5), 0, 0, V0, 0,
       1},
      {"depth site", [] { list(gpu_ws_set_depth_cull_sites); }, SLTIU(V0, T0, 999), 1200, 0, 0, V0, 1, 0},
      {"range site", [] { gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, kSites, 1); },
       SLTIU(V0, T0, 399), 420, 0, 0, V0, 1, 0},
      {"vertex-x range", [] { list(gpu_ws_set_vxrange_cull_sites); }, SLTIU(V0, T0, 321), 330, 0, 0, V0, 1, 0},
      {"keep, SLTI",
       [] {
         // The forced value is the opposite of the compare's own result: 20 < 10 gives 0, and the
         // site makes it 1.
         const uint32_t at[] = {kSite}, word[] = {SLTI(V0, T0, 10)};
         const int32_t forced[] = {1};
         gpu_ws_set_cull_keep_sites(at, word, forced, 1);
       },
       SLTI(V0, T0, 10), 20, 0, 0, V0, 1, 0},
      {"keep, SLT",
       [] {
         // The other direction, on a register compare: 1 < 2 gives 1, and the site makes it 0.
         const uint32_t at[] = {kSite}, word[] = {SLT(V0, T0, T1)};
         const int32_t forced[] = {0};
         gpu_ws_set_cull_keep_sites(at, word, forced, 1);
       },
       SLT(V0, T0, T1), 1, 2, 0, V0, 0, 1},
      {"negate-subtract", [] { list(gpu_ws_set_negsub_cull_sites); }, SUBU(V0, 0, T0), 10, 0, 0, V0, uint32_t(-63),
       uint32_t(-10)},
      {"left edge", [] { semantic(3); }, SUB(V0, 0, T0), 10, 0, 0, V0, uint32_t(-63), uint32_t(-10)},
      {"frustum plane x", [] { semantic(5); }, LW(V0, T0, 0), kData, 0, 4096, V0, 3072, 4096},
      {"x-clip bound load", [] { semantic(8); }, LW(V0, T0, 0), kData, 0, 300, V0, 0x7FFFFFFF, 300},
      {"plane normal x", [] { list(gpu_ws_set_plane_nx_sites); }, LW(V0, T0, 0), kData, 0, uint32_t(-4096), V0,
       uint32_t(-3072), uint32_t(-4096)},
      {"x-clip load", [] { list(gpu_ws_set_xclip_load_sites); }, LW(V0, T0, 0), kData, 0, 300, V0, 0x7FFFFFFF, 300},
      {"another instruction at a semantic site", [] { semantic(1); }, SLTI(V0, T0, 320), 350, 0, 0, V0, 0, 0},
  };
  for (const Case& c : cases) {
    for (const bool wide : {false, true}) {
      // Every row uses the same address, so a site left over from the row before would meet this
      // row's instruction. The reset has to come before the row registers its own.
      gpu_ws_init();
      gpu_ws_set_full_2d(1);
      // The aspect is 16:9 in both passes and the site is registered in both; the last argument
      // alone differs. The narrow pass thus shows that a listed site still gives the instruction's
      // own result.
      gpu_ws_configure(16, 9, 0, 0, wide ? 1 : 0);
      c.site();
      put(kSite, {c.word, 0});
      put(kData, {c.data});
      ctx.gpr[T0] = c.t0;
      ctx.gpr[T1] = c.t1;
      // A value no compare can produce, so a result that was never written cannot pass for 0 or 1.
      ctx.gpr[V0] = 0xDEAD;
      EXPECT_EQ(run_one(), kSite + 4) << c.what;
      EXPECT_EQ(ctx.gpr[c.reg], wide ? c.wide : c.own) << c.what << (wide ? ", 16:9" : ", 4:3");
    }
  }
}

TEST_F(InterpWidescreen, BackdropSitesDuringTheBackdropPass) {
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, 2);
  gpu_ws_set_auto_hooks(0, 1);
  list(psx_ws_set_backdrop_sites);
  // The limit below becomes 100 + 64 + 8 = 172; with the pass off it is 164.
  g_ws_bd_margin = 8;
  psx_write_word(0x1F800174, kData);  // the backdrop table and its last entry
  put(kData, {0x40});

  put(kSite, {ADDIU(T1, T0, 64)});
  ctx.gpr[T0] = 100;
  run_one();
  EXPECT_EQ(ctx.gpr[T1], 172u) << "an upper limit opened by the margin";
  EXPECT_EQ(g_ws_backdrop_lo, kData);
  // The end is the table's address plus 0x400 plus the 0x40 held in its first word, here
  // 0x80110440.
  EXPECT_EQ(g_ws_backdrop_hi, kData + 0x400 + 0x40);
  EXPECT_EQ(g_ws_bd_from_interp, 0);
  // The probing call notes an entry itself, so an answer of 2 means that one was there before it.
  EXPECT_EQ(psx_ws_backdrop_ring_note(0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 2u) << "one entry, from the interpreter";

  put(kSite, {SH(T0, T1, 0)});
  ctx.gpr[T0] = 0;
  // This address lies inside the range that the ADDIU step has just left in g_ws_backdrop_lo and
  // g_ws_backdrop_hi, so the store has to come second.
  ctx.gpr[T1] = kData + 8;
  run_one();
  // The guest's own store would write 0, so the comparison below proves something only if the
  // expected x is not 0.
  ASSERT_NE(psx_ws_backdrop_x(0), 0);
  // The halfword reads back unsigned, hence the casts: an x of -53 would appear as 0xFFCB.
  EXPECT_EQ(psx_read_half(kData + 8), uint32_t(uint16_t(psx_ws_backdrop_x(0)))) << "the backdrop x in the wide screen";

  // The site stays listed and the margin stays 8; switching the hook off is enough to restore the
  // plain sum.
  gpu_ws_set_auto_hooks(0, 0);  // no backdrop pass: the guest's own sum
  put(kSite, {ADDIU(T1, T0, 64)});
  ctx.gpr[T0] = 100;
  run_one();
  EXPECT_EQ(ctx.gpr[T1], 164u);
  // Set directly by this test, so it is put back by hand.
  g_ws_bd_margin = 0;
}

TEST_F(InterpWidescreen, AutomaticScreenCull) {
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_set_auto_hooks(1, 0);
  struct Case {
    const char* what;
    // No site is listed here: the code itself must give the function away, by a compare with the
    // width and one with the height (241). In the branch rows one step also runs the delay slot,
    // so V0 is 1 whichever way the branch goes. The edge moves from 0 to -53: -5 now counts as
    // inside, -60 still as outside.
    std::vector<uint32_t> code;  // at kSite
    uint32_t t0, v0, next;
  } cases[] = {
      {"a width compare in a function that also compares the height", {SLTI(V0, T0, 320), 0, SLTIU(T1, T0, 241)}, 350,
       1, kSite + 4},
      {"a width compare alone", {SLTI(V0, T0, 320), 0, SLTIU(T1, T0, 100)}, 350, 0, kSite + 4},
      {"the edge test: no branch for x above -M", {BLTZ(T0, 8), SLTI(V0, T0, 320), SLTIU(T1, T0, 241)}, uint32_t(-5),
       1, kSite + 8},
      {"the edge test: branch below -M", {BLTZ(T0, 8), SLTI(V0, T0, 320), SLTIU(T1, T0, 241)}, uint32_t(-60), 1,
       kSite + 4 + 32},
      {"the edge test the other way round: branch from -M on", {BGEZ(T0, 8), SLTI(V0, T0, 320), SLTIU(T1, T0, 241)},
       uint32_t(-5), 1, kSite + 4 + 32},
      {"the edge test the other way round: no branch below -M", {BGEZ(T0, 8), SLTI(V0, T0, 320), SLTIU(T1, T0, 241)},
       uint32_t(-60), 1, kSite + 8},
  };
  for (const Case& c : cases) {
    // Clears 128 words on either side of kSite and kSite itself, so that no compare left by an
    // earlier row can count towards this one. It must precede the row's code, which it would
    // otherwise wipe.
    put(kSite - 512, std::vector<uint32_t>(257, 0));
    put(kSite, c.code);
    ctx.gpr[T0] = c.t0;
    ctx.gpr[V0] = 0xDEAD;
    EXPECT_EQ(run_one(), c.next) << c.what;
    EXPECT_EQ(ctx.gpr[V0], c.v0) << c.what;
  }
  // The cache answers again without scanning (for the BLTZ and the compare in
  // its delay slot), and notices new code at the PC.
  uint64_t hits0, fills0, hits, fills;
  interp_ws_screen_cull_stats(&hits0, &fills0);
  run_one();
  interp_ws_screen_cull_stats(&hits, &fills);
  EXPECT_EQ(hits - hits0, 2u);
  EXPECT_EQ(fills - fills0, 0u);
  // Written past the bus, so the cache has to notice the changed word by itself. The answer is
  // still 1 because the last row's height compare remains at kSite + 8.
  put(kSite, {SLTI(V0, T0, 321)});
  EXPECT_EQ(interp_ws_screen_cull_at(kSite), 1u);
  interp_ws_screen_cull_stats(&hits, &fills);
  EXPECT_EQ(fills - fills0, 1u);
}

// A record rests on its window's code: a rewrite 20 words on from the PC,
// through the bus into a page that is dirty already (the overlay region),
// makes the next query scan again and see the new code; a store into a page
// the window does not cover leaves the record standing.
TEST_F(InterpWidescreen, ScreenCullCacheSeesARewriteInADirtyPage) {
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_set_auto_hooks(1, 0);
  // A precondition: on a clean page the later store could move the code generation, and the test
  // would no longer show that the cache manages without it.
  ASSERT_TRUE(dirty_ram_is_dirty(kSite & 0x1FFFFFFF));
  put(kSite - 512, std::vector<uint32_t>(257, 0));
  put(kSite, {SLTI(V0, T0, 320)});
  EXPECT_EQ(interp_ws_screen_cull_at(kSite), 0u) << "a width compare alone";
  const uint32_t code_gen = g_dirty_ram_code_gen;
  uint64_t hits0, fills0, hits, fills;
  // Taken after the first query has filled the record, so the differences below count the later
  // queries alone: one hit, then one fill.
  interp_ws_screen_cull_stats(&hits0, &fills0);
  psx_write_word(kData, 7);
  EXPECT_EQ(interp_ws_screen_cull_at(kSite), 0u);
  interp_ws_screen_cull_stats(&hits, &fills);
  EXPECT_EQ(hits - hits0, 1u) << "a store elsewhere";
  // Goes through the bus, unlike put, and leaves the word at kSite as it was. A check of the
  // queried instruction alone would therefore miss the change.
  psx_write_word(kSite + 4 * 20, SLTIU(T1, T0, 241));
  EXPECT_EQ(g_dirty_ram_code_gen, code_gen) << "the page was dirty already";
  EXPECT_EQ(interp_ws_screen_cull_at(kSite), 1u) << "the height compare 20 words on";
  interp_ws_screen_cull_stats(&hits, &fills);
  EXPECT_EQ(fills - fills0, 1u);
}
