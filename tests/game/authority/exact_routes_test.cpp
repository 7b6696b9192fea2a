// The exact route table and the cutover dispatch, with a recording handler
// in place of the route router. The runtime variant is the fixture build's.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "game/authority/routing/exact_routes.h"
#include "game/authority/fixture_images.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/runtime_variant_internal.h"

namespace {

using authority_fixture::jal;

// Checks which PC and instruction word pairs are routed, and which handler calls a dispatch makes
// for them. The recording handler logs each event as a Call and answers with the value a test
// chose for that family, so call order and early stops can be compared as plain lists. Lookup
// tests need no set-up; dispatch tests use a fixture that clears the log, the answers and the
// variant descriptors. A test that dispatches more than once must clear g_calls itself between the
// steps.
struct Call {
  uint32_t family, detail, auxiliary;
  bool operator==(const Call&) const = default;
};

std::vector<Call> g_calls;
std::map<uint32_t, uint32_t> g_answers;  // family -> handler result (0 when absent)

// An answer of 0 lets the dispatch go on to its next row, and any other answer ends it. Families
// without a chosen answer therefore never stop the walk.
uint32_t recording_handler(PsxCpuContext*, const od_render_route_event* e) {
  g_calls.push_back({e->family, e->detail, e->auxiliary});
  auto it = g_answers.find(e->family);
  return it == g_answers.end() ? 0 : it->second;
}

const od_render_route_handler kRecorder = {recording_handler};

// Descriptors are set on both sides of a test because the variant test must begin with no active
// variant, yet ends with one entered.
struct DispatchFixture : ::testing::Test {
  void SetUp() override {
    od_render_runtime_variant_set_descriptors(nullptr, 0);
    g_calls.clear();
    g_answers.clear();
  }
  void TearDown() override { od_render_runtime_variant_set_descriptors(nullptr, 0); }
};

// Valid indexes are 0 to 133, so 134 is the first one refused. These numbers and the two end rows
// must be updated together when routes are added or moved.
TEST(ExactRoutes, CountAndIndexWalkTheRowsInOrder) {
  EXPECT_EQ(od_render_cutover_dispatch_exact_route_count(), 134u);
  uint32_t pc = 0, word = 0;
  ASSERT_TRUE(od_render_cutover_dispatch_exact_route_at(0, &pc, &word));
  EXPECT_EQ(pc, 0x801DC5C0u);
  EXPECT_EQ(word, 0x27BDFFC8u);
  ASSERT_TRUE(od_render_cutover_dispatch_exact_route_at(133, &pc, &word));
  EXPECT_EQ(pc, 0x8004574Cu);
  EXPECT_EQ(word, 0x27BDFFC0u);
  EXPECT_FALSE(od_render_cutover_dispatch_exact_route_at(134, &pc, &word));
  // One output alone is written but the walk reports false.
  pc = 0;
  EXPECT_FALSE(od_render_cutover_dispatch_exact_route_at(11, &pc, nullptr));  // row 3's first route
  EXPECT_EQ(pc, 0x801C6F70u);
  EXPECT_FALSE(od_render_cutover_dispatch_exact_route_at(11, nullptr, &word));
}

TEST(ExactRoutes, EveryRoutedPcIsRelevantInEachSegment) {
  for (uint32_t i = 0; i < od_render_cutover_dispatch_exact_route_count(); ++i) {
    uint32_t pc = 0, word = 0;
    ASSERT_TRUE(od_render_cutover_dispatch_exact_route_at(i, &pc, &word));
    // Strips the segment bits so that one route can be tried in all three forms: 0x80043B48
    // becomes 0x00043B48, 0x80043B48 and 0xA0043B48.
    const uint32_t physical = pc & 0x1FFFFFFFu;
    for (uint32_t segment : {0x00000000u, 0x80000000u, 0xA0000000u})
      EXPECT_TRUE(od_render_runtime_composition_cutover_pc_relevant(physical | segment)) << std::hex << pc;
  }
  // 0x80043B4C is the instruction right after the routed 0x80043B48, which shows that a
  // neighbouring address does not count.
  EXPECT_FALSE(od_render_cutover_dispatch_pc_relevant(0x80010000u));
  EXPECT_FALSE(od_render_cutover_dispatch_pc_relevant(0x80043B4Cu));
  // Relevant through the overlay sites alone, and through the variant's contracts.
  EXPECT_TRUE(od_render_cutover_dispatch_pc_relevant(0x801E53CCu));
  EXPECT_TRUE(od_render_cutover_dispatch_pc_relevant(0x800769C8u));
}

// The table mixes the three address segments to show that they are ignored. The two refused
// addresses lie 4 bytes before the first colour store listed and 4 bytes after the last.
TEST(ExactRoutes, PostPcsAreTheColourStoresAndTheVariants) {
  struct Case {
    uint32_t pc;
    bool relevant;
  } cases[] = {
      {0x8004A1ACu, true}, {0xA004A1E8u, true}, {0x0004A274u, true}, {0x8004A2B8u, true},
      {0x8004A2BCu, false}, {0x8004A1A8u, false},
      {0x80070F80u, true},  // the variant's multi-region upload
  };
  for (const Case& c : cases)
    EXPECT_EQ(od_render_runtime_composition_cutover_post_pc_relevant(c.pc), c.relevant) << std::hex << c.pc;
}

// Hook kinds 0 and 1 compare the instruction word, while kind 2 does not: at 0x800781C4 both 0 and
// 0xDEADBEEF give route 3. The kind 1 words are jal instructions, so 0x0C012D53 calls 0x12D53 * 4
// = 0x8004B54C and 0x0C0112F4 calls 0x80044BD0.
TEST(ExactRoutes, HookRoutes) {
  struct Case {
    uint32_t hook_kind, pc, word, route_kind;
  } cases[] = {
      {0, 0x80075B44u, 0x27BDFF18u, 1}, {0, 0xA0075B44u, 0x27BDFF18u, 1}, {0, 0x80075B44u, 0x27BDFF19u, 0},
      {1, 0x80075B44u, 0x27BDFF18u, 0}, {1, 0x800781BCu, 0x0C012D53u, 2}, {1, 0x800781BCu, 0x0C012D54u, 0},
      {1, 0x800758C8u, 0x0C0112F4u, 4}, {1, 0x800759CCu, 0x0C0112F4u, 4},
      {1, 0xA00758C8u, 0x0C0112F4u, 0},  // the helper calls are matched exactly
      {1, 0x800758C8u, 0x0C012D53u, 0}, {2, 0x800781C4u, 0x00000000u, 3}, {2, 0x800781C4u, 0xDEADBEEFu, 3},
      {2, 0x800781BCu, 0x0C012D53u, 0}, {3, 0x800781C4u, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(od_render_runtime_composition_hook_route_kind(c.hook_kind, c.pc, c.word), c.route_kind)
        << c.hook_kind << " " << std::hex << c.pc << " " << c.word;
    // The 99s reveal any write to the output when nothing matches.
    od_render_hook_route route = {99, 99, 99, 99};
    EXPECT_EQ(od_render_cutover_dispatch_hook_route_lookup(c.hook_kind, c.pc, c.word, &route), c.route_kind != 0);
    if (c.route_kind) {
      EXPECT_EQ(route.route_kind, c.route_kind);
      EXPECT_EQ(route.hook_kind, c.hook_kind);
      // The route carries the PC that was asked for: a lookup of 0xA0075B44 returns 0xA0075B44 and
      // not the KSEG0 form.
      EXPECT_EQ(route.pc, c.pc);
      EXPECT_EQ(route.word, c.word);
    } else {
      EXPECT_EQ(route.route_kind, 99u) << "written without a match";
    }
  }
  // This pair matches in the table above, so the refusal comes from the null output alone.
  EXPECT_FALSE(od_render_cutover_dispatch_hook_route_lookup(2, 0x800781C4u, 0, nullptr));
}

// Each dispatch offers the event to family 0 first and to the matching rows only if that answers
// 0; when all answer 0 the result is 1. With family 1 answering 2 at the shared site, families 0
// and 19 return 0, family 1 ends the walk with 2, and family 2 is not called.
TEST_F(DispatchFixture, RowsCallTheHandlerInTableOrder) {
  struct Case {
    const char* what;
    uint32_t pc, word;
    std::map<uint32_t, uint32_t> answers;
    std::vector<Call> calls;
    uint32_t result;
  } cases[] = {
      {"no row: family 0 once, default 1", 0x80010000u, 0, {}, {{0, 0, 0}}, 1},
      {"no row: family 0's answer", 0x80010000u, 0, {{0, 2}}, {{0, 0, 0}}, 2},
      {"shared site: 19, 1, 2", 0x80043B48u, 0x3C0600FFu, {}, {{0, 0, 0}, {19, 0, 0}, {1, 4, 0}, {2, 0, 0}}, 1},
      {"shared site stops at the first answer", 0x80043B48u, 0x3C0600FFu, {{1, 2}},
       {{0, 0, 0}, {19, 0, 0}, {1, 4, 0}}, 2},
      {"family 0 ends the dispatch", 0x80043B48u, 0x3C0600FFu, {{0, 1}}, {{0, 0, 0}}, 1},
      {"KSEG1 form", 0xA0043B48u, 0x3C0600FFu, {{2, 2}}, {{0, 0, 0}, {19, 0, 0}, {1, 4, 0}, {2, 0, 0}}, 2},
      {"routed PC, other word, no fallback", 0x80074F30u, 0x8C42CC9Du, {}, {{0, 0, 0}}, 1},
      {"route and overlay site: row 7's detail, then the overlay rows", 0x80074F30u, 0x8C42CC9Cu, {},
       {{0, 0, 0}, {6, 38, 0}, {5, 0, 0}, {8, 0, 0}, {9, 0, 0}}, 1},
      {"overlay site only", 0x801E53CCu, 0x27BDFFC0u, {{8, 2}}, {{0, 0, 0}, {6, 0, 0}, {5, 0, 0}, {8, 0, 0}}, 2},
      {"local producer contract: overlay rows, then row 14 with its kind", 0x800A663Cu, 0x27BDFF98u, {},
       {{0, 0, 0}, {6, 0, 0}, {5, 0, 0}, {8, 0, 0}, {9, 0, 0}, {12, 7, 0}}, 1},
  };
  for (const Case& c : cases) {
    // The log is global and grows with every dispatch, so without this a case would also see the
    // calls of the cases before it.
    g_calls.clear();
    g_answers = c.answers;
    // The null context is acceptable because the recording handler ignores it.
    EXPECT_EQ(od_render_cutover_dispatch(nullptr, c.pc, c.word, &kRecorder), c.result) << c.what;
    EXPECT_EQ(g_calls, c.calls) << c.what;
  }
}

TEST_F(DispatchFixture, VariantFallbacksNeedTheActiveVariant) {
  // Armed: the source sites are live (row 15); entered: the field
  // character's contracts (row 14, with the contract's auxiliary word).
  const uint32_t site_pc = 0x800769ECu, site_word = 0x00621007u;
  const uint32_t contract_pc = 0x800765DCu, contract_word = 0xAFA00028u;
  od_render_cutover_dispatch(nullptr, site_pc, site_word, &kRecorder);
  od_render_cutover_dispatch(nullptr, contract_pc, contract_word, &kRecorder);
  // The extra parentheses keep the commas of the braced list from being read as separate macro
  // arguments.
  EXPECT_EQ(g_calls, (std::vector<Call>{{0, 0, 0}, {0, 0, 0}})) << "no active variant";

  // The observed instruction is a jal to 0x800764B4, and 0x8007541C is its return address,
  // 0x80075414 + 8, past the delay slot. The result 1 means armed, which is enough for the source
  // sites but not for the contracts.
  ASSERT_EQ(od_render_runtime_variant_observe(1, 0x80075414u, jal(0x800764B4u), 0x248400CCu, 0x8007541Cu, 41), 1);
  g_calls.clear();
  od_render_cutover_dispatch(nullptr, site_pc, site_word, &kRecorder);
  EXPECT_EQ(g_calls, (std::vector<Call>{{0, 0, 0}, {13, 0, 0}}));
  g_calls.clear();
  // Same PC with the word off by one: only family 0 is asked, although the variant is armed.
  od_render_cutover_dispatch(nullptr, site_pc, site_word + 1, &kRecorder);
  EXPECT_EQ(g_calls, (std::vector<Call>{{0, 0, 0}})) << "source sites compare the word";

  // Entry is observed at the jal's target with the same return address and the same last argument,
  // 41, as the arming step. The result 2 means entered.
  ASSERT_EQ(od_render_runtime_variant_observe(0, 0x800764B4u, 0, 0, 0x8007541Cu, 41), 2);
  g_calls.clear();
  od_render_cutover_dispatch(nullptr, contract_pc, contract_word, &kRecorder);
  // The third field, 0x80076A28, is the auxiliary word taken from the contract, where other rows
  // pass 0.
  EXPECT_EQ(g_calls, (std::vector<Call>{{0, 0, 0}, {12, 0, 0x80076A28u}}));
}

// This site has several rows, as the table-order test shows. With no handler struct, or one
// holding a null function, the dispatch still returns the default 1.
TEST_F(DispatchFixture, MissingHandlerIsObservedWithoutCalls) {
  const od_render_route_handler empty = {nullptr};
  EXPECT_EQ(od_render_cutover_dispatch(nullptr, 0x80043B48u, 0x3C0600FFu, nullptr), 1u);
  EXPECT_EQ(od_render_cutover_dispatch(nullptr, 0x80043B48u, 0x3C0600FFu, &empty), 1u);
}

// The second word differs from the first only in its lowest bit, so the PC alone is not enough for
// a match.
TEST(ExactRoutes, OverlayForwarderAsksForThePair) {
  EXPECT_TRUE(od_render_runtime_composition_overlay_relevant(0x80097ADCu, 0x87A50012u));
  EXPECT_FALSE(od_render_runtime_composition_overlay_relevant(0x80097ADCu, 0x87A50013u));
}

}  // namespace
