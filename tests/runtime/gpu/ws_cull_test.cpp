// The cull site tables and the guest cull hooks: every hook is the guest
// instruction while the margin is 0, widens by M (or scales by the aspect)
// once it is positive; the tables keep their capacities; the automatic
// detection finds the screen-cull shape.
#include <functional>
#include <vector>

#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "ws_fixture.h"

using namespace ws_test;

namespace {

// Calls the widescreen cull hooks with fixed operands and compares each result with a stored one.
// hooks() builds the table of operands and results, which the first test runs with margin 0 and
// then with margin 53. The later tests sweep pairs of hooks, force wrap-around, and check the site
// tables and the instruction scan. The margin is state of the widescreen layer that lasts from
// call to call, so a test must set it before it calls a hook that depends on it.
struct Hook {
  const char* name;
  // A std::function lets the two-operand hooks and the lambdas around one-operand hooks share a
  // signature; for the lambdas b is 0 and ignored.
  std::function<uint32_t(uint32_t, uint32_t)> call;
  uint32_t a, b;
  uint32_t guest;    // the replaced instruction's own result
  uint32_t widened;  // at 16:9 squeezed, M = 53
};

// The same bits serve signed and unsigned compares: -5 < 0 holds signed, while 0xFFFFFFFB < 321
// fails unsigned.
const uint32_t kMinus5 = uint32_t(-5);

// Rows that add the margin can be checked with M = 53: screen bias 100 + 39 + 53 = 192, left edge
// -10 - 53 = -63. Rows that scale use the ratio 4/3 or its inverse: depth 999 x 4/3 = 1332, plane
// 4096 x 3/4 = 3072. The player bound keeps its pixel count in the high half: 320 x 4/3 gives 426
// there, with the fraction dropped.
std::vector<Hook> hooks() {
  return {
      {"screen bias", psx_ws_guest_cull_screen_bias, 100, 39, 139, 192},
      {"world range", psx_ws_guest_cull_world_range, 420, 399, 0, 1},
      {"left edge", [](uint32_t v, uint32_t) { return psx_ws_guest_cull_left_edge(v); }, 10, 0, uint32_t(-10),
       uint32_t(-63)},
      {"masked screen x", psx_ws_guest_cull_masked_screen_x, 0xFFF0, 320, 0, 1},
      {"frustum plane x", [](uint32_t v, uint32_t) { return psx_ws_guest_cull_frustum_plane_x(v); }, 4096, 0, 4096,
       3072},
      {"signed screen x", psx_ws_guest_cull_signed_screen_x, 350, 320, 0, 1},
      // The guest's sums wrap modulo 2^32: a bound widened past 0x7FFFFFFF
      // turns negative.
      {"signed screen x, the widened bound wraps", psx_ws_guest_cull_signed_screen_x, 0, 0x7FFFFFF0, 1, 0},
      {"slti, the widened bound wraps", psx_ws_cull_slti, 0x7FFFFFF0, 0x7FFFFFE0, 0, 0},
      {"depth signed", psx_ws_guest_cull_depth_signed, 1200, 1000, 0, 1},
      {"depth unsigned", psx_ws_guest_cull_depth_unsigned, kMinus5, 1000, 0, 0},
      {"x-clip bound", [](uint32_t v, uint32_t) { return psx_ws_guest_cull_xclip_bound(v); }, 300, 0, 300,
       0x7FFFFFFF},
      {"x-clip load", [](uint32_t v, uint32_t) { return psx_ws_xclip_bound(v); }, 300, 0, 300, 0x7FFFFFFF},
      {"slti", psx_ws_cull_slti, 330, 321, 0, 1},
      {"slti lower", psx_ws_cull_slti_lower, kMinus5, 0, 1, 0},
      {"slti lower, below the widened bound", psx_ws_cull_slti_lower, uint32_t(-60), 0, 1, 1},
      {"sltiu", psx_ws_cull_sltiu, kMinus5, 321, 0, 1},
      {"vx range", psx_ws_cull_vxrange, 330, 321, 0, 1},
      {"bltz", [](uint32_t x, uint32_t) { return psx_ws_cull_bltz(x); }, kMinus5, 0, 1, 0},
      {"depth bound", [](uint32_t v, uint32_t) { return psx_ws_depth_bound(v); }, 999, 0, 999, 1332},
      {"depth bound, negative", [](uint32_t v, uint32_t) { return psx_ws_depth_bound(v); }, uint32_t(-3), 0,
       uint32_t(-3), uint32_t(-4)},
      {"plane nx", [](uint32_t v, uint32_t) { return psx_ws_plane_nx(v); }, uint32_t(-4096), 0, uint32_t(-4096),
       uint32_t(-3072)},
      {"screen x bound, negative", [](uint32_t v, uint32_t) { return psx_ws_screen_x_bound(v); }, uint32_t(-160), 0,
       uint32_t(-160), uint32_t(-213)},
      {"screen x bound, positive", [](uint32_t v, uint32_t) { return psx_ws_screen_x_bound(v); }, 160, 0, 160, 213},
      {"screen x bound of 0", [](uint32_t v, uint32_t) { return psx_ws_screen_x_bound(v); }, 0, 0, 0, 0},
      {"player x bound", [](uint32_t v, uint32_t) { return psx_ws_player_x_bound(v); }, 320u << 16, 0, 320u << 16,
       426u << 16},
      {"keep result", psx_ws_cull_keep_result, 0, 1, 0, 1},
  };
}

}  // namespace

class WsCull : public WsTest {};

TEST_F(WsCull, HooksAreTheGuestInstructionWithoutMargin) {
  // Margin 0 is reached in two ways: the start-up state, and a wide configuration whose margin is
  // overridden.
  const std::function<void()> off[] = {
      [] {},
      [] {
        squeezed_16_9();
        gpu_ws_set_cull_guard_pixels(9);
        gpu_ws_set_activation_guard_pixels(9);
        // Without this override the 16:9 setting and the guards would give a positive margin and
        // the hooks would widen.
        gpu_ws_set_margin_override(0);
      },
  };
  for (const auto& setup : off) {
    // Drops the guards and the override that an earlier setup left behind.
    gpu_ws_init();
    setup();
    for (const Hook& h : hooks()) EXPECT_EQ(h.call(h.a, h.b), h.guest) << h.name;
  }
  // The last setup left the margin overridden to 0, so the layer has to be reset before the
  // widened column can be checked.
  gpu_ws_init();
  squeezed_16_9();
  // The widened column holds for M = 53 alone, hence an assertion that stops the test. 320 x (4/3
  // - 1) / 2 = 53.3, cut to 53.
  ASSERT_EQ(psx_ws_x_margin(), 53);
  for (const Hook& h : hooks()) EXPECT_EQ(h.call(h.a, h.b), h.widened) << h.name;
  gpu_ws_set_margin_override(5);  // the screen x bound of 0 stays 0 for any margin
  EXPECT_EQ(psx_ws_screen_x_bound(0), 0u);
}

// A margin near 0x7FFFFFF0 wraps the bounds the guest's 32-bit arithmetic
// makes of a 16-bit immediate too.
TEST_F(WsCull, BoundsWrapWithTheMargin) {
  // With M = 0x7FFFFFF0 the immediate 0xFFE0 means -32, and -32 - M wraps to 0x7FFFFFF0, so 0 is
  // below it. -16 - M is exactly 0x80000000, which nothing is below. On the upper side 32 + M
  // becomes 0x80000010, a negative bound, while 15 + M is 0x7FFFFFFF.
  struct Case {
    const char* name;
    uint32_t (*hook)(uint32_t, uint32_t);
    uint32_t a, b, result;
  } cases[] = {
      {"slti lower: -32 - M wraps positive", psx_ws_cull_slti_lower, 0, 0xFFE0, 1},
      {"slti lower: -16 - M is the least value", psx_ws_cull_slti_lower, 0, 0xFFF0, 0},
      {"signed screen x: 32 + M wraps negative", psx_ws_guest_cull_signed_screen_x, 0, 32, 0},
      {"signed screen x: 15 + M stays positive", psx_ws_guest_cull_signed_screen_x, 0, 15, 1},
  };
  // The override reaches the margin unclamped, which the guard settings could not do, as they stop
  // at 256.
  gpu_ws_set_margin_override(0x7FFFFFF0);
  for (const Case& c : cases) EXPECT_EQ(c.hook(c.a, c.b), c.result) << c.name;
}

// The two hooks work as a pair: the bias adds 39 + M and the range then tests the sum, unsigned,
// against 399 + 2M, so one compare covers both edges. With M = 53, x = -92 gives 0 and is kept,
// -93 wraps to 0xFFFFFFFF and is culled, 412 gives 504 < 505 and is kept, 413 is culled.
TEST_F(WsCull, ScreenBiasThenWorldRangeAcceptsTheWidenedRow) {
  for (int32_t m : {0, 53}) {
    gpu_ws_set_margin_override(m);
    // The sweep runs well past both edges at either margin, so an error of one pixel on either
    // side shows.
    for (int32_t x = -300; x <= 600; ++x) {
      const uint32_t kept = psx_ws_guest_cull_world_range(psx_ws_guest_cull_screen_bias(uint32_t(x), 39), 399);
      EXPECT_EQ(kept, uint32_t(x >= -39 - m && x < 360 + m)) << "x " << x << " M " << m;
    }
  }
}

TEST_F(WsCull, DepthAndPlaneHooksScaleByTheNativeCullAspect) {
  gpu_ws_configure(16, 9, 0, 0, 0);
  gpu_ws_configure_native_cull(1, 21, 9, 320, 240);  // native cull's aspect wins over the display's
  // The hooks return the guest value unchanged at margin 0, so the scaled results below need a
  // positive margin.
  ASSERT_GT(psx_ws_x_margin(), 0);
  // The display's 16:9 would have given 1000 x 4/3 = 1333 here.
  EXPECT_EQ(psx_ws_depth_bound(1000), 1750u);  // 1000 x 63/36
  EXPECT_EQ(psx_ws_plane_nx(4096), 2341u);      // 4096 x 36/63, rounded
}

TEST_F(WsCull, SiteTables) {
  std::vector<uint32_t> many;
  // 130 distinct word addresses are enough to overrun both the 64-entry and the 128-entry tables.
  for (uint32_t i = 0; i < 130; ++i) many.push_back(0x80010000 + 4 * i);
  // The bias table gets one address too many, the slti table gets one address, and the range table
  // gets a null pointer with a count of 5, which must leave it empty.
  gpu_ws_set_explicit_cull_sites(many.data(), 65, many.data(), 1, nullptr, 5);
  EXPECT_EQ(psx_ws_is_cull_bias_site(many[63]), 1);
  EXPECT_EQ(psx_ws_is_cull_bias_site(many[64]), 0) << "a 65th site is ignored";
  // 0x80010000 and 0xA0010000 are two views of physical address 0x00010000.
  EXPECT_EQ(psx_ws_is_cull_bias_site(0xA0010000), 1) << "addresses compare physical";
  EXPECT_EQ(psx_ws_is_cull_slti_site(many[0]), 1);
  EXPECT_EQ(psx_ws_is_cull_range_site(many[0]), 0);

  // 129 semantic sites, given in descending order, kinds cycling 0..8.
  std::vector<uint32_t> addresses(many.rbegin(), many.rend());
  std::vector<uint8_t> kinds;
  for (uint32_t i = 0; i < 130; ++i) kinds.push_back(uint8_t(i % 9));
  gpu_ws_set_semantic_cull_sites(addresses.data(), kinds.data(), 129);
  EXPECT_EQ(psx_ws_semantic_cull_site(addresses[1]), 1);
  EXPECT_EQ(psx_ws_semantic_cull_site(addresses[127]), 127 % 9);
  EXPECT_EQ(psx_ws_semantic_cull_site(addresses[0]), 0) << "kind 0 is skipped";
  // Its kind would be 128 % 9 = 2, so the 0 comes from the capacity and not from a skipped kind.
  EXPECT_EQ(psx_ws_semantic_cull_site(addresses[128]), 0) << "the 129th is not scanned";
  EXPECT_EQ(psx_ws_semantic_cull_site(0x80000000), 0);
  // A null list empties the table even though the count is 5.
  gpu_ws_set_semantic_cull_sites(nullptr, nullptr, 5);
  EXPECT_EQ(psx_ws_semantic_cull_site(addresses[1]), 0);

  const uint32_t keep_at[] = {0x80020000}, keep_word[] = {0x0085102A};
  const int32_t forced[] = {1};
  gpu_ws_set_cull_keep_sites(keep_at, keep_word, forced, 1);
  squeezed_16_9();
  // The 7 is a marker: a site that does not match must leave the output untouched.
  uint32_t out = 7;
  EXPECT_EQ(psx_ws_cull_keep_site(0x80020000, 0x0085102B, 0, &out), 0) << "another instruction word";
  EXPECT_EQ(out, 7u);
  EXPECT_EQ(psx_ws_cull_keep_site(0x80020000, 0x0085102A, 0, nullptr), 1);
  EXPECT_EQ(psx_ws_cull_keep_site(0x80020000, 0x0085102A, 0, &out), 1);
  EXPECT_EQ(out, 1u);
  // The site still matches at margin 0, but the output is now the guest result passed in, not the
  // forced 1.
  gpu_ws_set_margin_override(0);
  EXPECT_EQ(psx_ws_cull_keep_site(0x80020000, 0x0085102A, 0, &out), 1);
  EXPECT_EQ(out, 0u) << "the guest result while M < 1";

  const uint32_t bound_at[] = {0x80030000}, bound_word[] = {0x24020140};
  gpu_ws_set_signed_x_bound_sites(bound_at, bound_word, 1);
  EXPECT_EQ(psx_ws_is_signed_x_bound_site(0x80030000, 0x24020140), 1);
  EXPECT_EQ(psx_ws_is_signed_x_bound_site(0x80030000, 0x24020141), 0);
}

TEST_F(WsCull, AutomaticScreenCullDetection) {
  const uint32_t slti_w = 0x28820140, sltiu_h = 0x2C8200F1, slti_other = 0x28820100;  // 320, 241, 256
  // ADDU writes register 4, which BLTZ tests and the compares read; the detection depends on that
  // link, as the row with ADDU into register 5 shows.
  const uint32_t bltz = 0x04800010, addu = 0x00A62021, subu = 0x00A61023, nop = 0;
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    int32_t index;
    // screen_cull answers for the whole word list, bltz_cull for the word at index. In the
    // accepted ADDU row SUBU stands two words after BLTZ; in the rejected one it stands five
    // after.
    int screen_cull, bltz_cull;
  } cases[] = {
      {"width and height compares", {nop, slti_w, nop, sltiu_h}, 0, 1, 0},
      {"width only", {slti_w, slti_other, slti_w}, 0, 0, 0},
      {"BLTZ at index 0 with a width compare next", {bltz, slti_w, sltiu_h}, 0, 1, 1},
      {"BLTZ at index 0 looks at no previous word", {bltz, nop, subu, slti_w, sltiu_h}, 0, 1, 0},
      {"ADDU, BLTZ, SUBU, width compare", {addu, bltz, nop, subu, nop, slti_w, sltiu_h}, 1, 1, 1},
      {"SUBU more than four words on", {addu, bltz, nop, nop, nop, nop, subu, slti_w, sltiu_h}, 1, 1, 0},
      {"ADDU into another register", {0x00A62821, bltz, subu, slti_w, sltiu_h}, 1, 1, 0},
      {"not a BLTZ", {0x04810010, slti_w, sltiu_h}, 0, 1, 0},
      {"index past the end", {bltz, slti_w}, 2, 0, 0},
  };
  for (const Case& c : cases) {
    const int32_t n = int32_t(c.words.size());
    EXPECT_EQ(psx_ws_func_has_screen_cull(c.words.data(), n), c.screen_cull) << c.what;
    EXPECT_EQ(psx_ws_cull_bltz_at(c.words.data(), n, c.index), c.bltz_cull) << c.what;
  }
  const uint32_t widths[] = {256};
  // A given list replaces the widths, so 320 stops matching, while the null list leaves the
  // heights alone.
  gpu_ws_set_cull_imms(widths, 1, nullptr, 0);
  EXPECT_EQ(psx_ws_is_cull_w_imm(256), 1);
  EXPECT_EQ(psx_ws_is_cull_w_imm(320), 0);
  const uint32_t words[] = {slti_other, sltiu_h};
  EXPECT_EQ(psx_ws_func_has_screen_cull(words, 2), 1) << "the heights were kept";
}
