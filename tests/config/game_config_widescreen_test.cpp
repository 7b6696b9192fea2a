// game.toml widescreen stage: [widescreen] keys, the instruction checks of the
// site arrays, the aspect cone, cull lists, bg2d, backdrop and dome.
#include "config/game_config.h"

#include "config/game_toml_fixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using corvane_test::ErrorCase;
using corvane_test::game_toml;

namespace {

// Checks how the loader reads and validates the widescreen tables, from plain switches to lists of
// MIPS instruction sites. Small builders assemble the TOML text: site writes one array entry, and
// cone writes an aspect cone that is valid until a case changes it. The failure table passes such
// texts to expect_error, and the remaining tests load good texts and compare GameConfig fields.
// Because cone starts out valid, a failing case can be tied to the one rule it breaks.
class GameTomlWidescreen : public corvane_test::GameTomlTest {};

using Keys = std::vector<std::pair<std::string, std::string>>;

// An aspect cone that passes every check, with keys replaced (an empty value
// drops the key) and the given site entries.
std::string cone(const Keys& changes = {}, const std::string& sites =
                                               "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80070000\"\n"
                                               "expected = \"28620200\"\n") {
  // Values are raw TOML, so hex addresses and masks carry their own quotes while registers are
  // bare integers. The set meets the rules tested below: the count addresses are even, the
  // capacities lie in 1..32767 and the masks 1, 2 and 4 share no bit.
  Keys keys = {{"forward_addr", "\"80050000\""},
               {"object_type_offset", "4"},
               {"object_reg", "4"},
               {"x_reg", "5"},
               {"z_reg", "6"},
               {"y_reg", "7"},
               {"queue_count_addrs", "[\"80060000\", \"80060002\", \"80060004\"]"},
               {"queue_capacities", "[16, 16, 16]"},
               {"queue_type_masks", "[\"1\", \"2\", \"4\"]"}};
  // A change to a listed key must replace it, since TOML forbids defining a key twice and the
  // parser would fail before the rule under test was reached.
  for (const auto& [key, value] : changes) {
    bool replaced = false;
    for (auto& kv : keys) {
      if (kv.first == key) {
        kv.second = value;
        replaced = true;
      }
    }
    // Optional keys such as hysteresis_pixels and queue_reserve are not in the base set, so they
    // are added at the end.
    if (!replaced) keys.emplace_back(key, value);
  }
  std::string text = "[widescreen.cull.aspect_cone]\n";
  // The keys must be written before the sites: after a [[...sites]] header, a key would belong to
  // that site and not to the cone.
  for (const auto& [key, value] : keys) {
    if (!value.empty()) text += key + " = " + value + "\n";
  }
  // The "empty sites" case passes no site text along with sites = [], because TOML does not let a
  // [[...]] header extend an array written inline.
  return text + sites;
}

// Doubled brackets append to an array of tables, so joining several results gives several entries
// in order. extra lands in the same entry and must consist of whole lines ending in a newline.
std::string site(const char* table, const char* address, const char* expected, const char* extra = "") {
  return std::string("[[") + table + "]]\naddress = \"" + address + "\"\nexpected = \"" + expected + "\"\n" + extra;
}

std::string ws(const std::string& body) { return game_toml("[widescreen]\n" + body); }

// Each text should break one rule only, because the loader reports a single error. The duplicate
// cases therefore use instruction words that pass the opcode checks, and the SLT with a non-zero
// shift field carries a valid threshold, so that a missing one cannot be the cause.
TEST_F(GameTomlWidescreen, FailureTable) {
  // The expected words are MIPS encodings. 24620140 is ADDIU with rs = 3 where $zero is required,
  // 24000140 writes to $zero, and 34020000 is ORI with an edge of 0. 0064102A is SLT, and 0064106A
  // differs from it only in the shift field. 2C620200 is SLTIU, which the keep list accepts but
  // the cone refuses because it needs a signed compare.
  const char* kSigned = "widescreen.signed_x_bound";
  const char* kKeep = "widescreen.cull.keep";
  const char* kAngle = "widescreen.cull.angle";
  const char* kSite = "widescreen.cull.aspect_cone.sites";
  // Some integers are chosen to look valid after narrowing: 4294967396 is 2^32 + 100 and
  // 4294967297 is 2^32 + 1, so range tests must run on the wide value. Numbers too big even for 64
  // bits must still give the range message. Addresses that differ only in their segment bits, such
  // as 80010000, A0010000 and 00010000, count as duplicates, and the message prints the second one
  // as it was written.
  const ErrorCase cases[] = {
      {"tags without anchor", ws("sprite_tag_funcs = [\"80010000\"]\n"),
       "{file}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
      {"tags with zero anchor", ws("sprite_tag_funcs = [\"80010000\"]\nsprite_anchor_addr = \"0\"\n"),
       "{file}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
      {"gameplay addr alone", ws("gameplay_state_addr = \"80010000\"\n"),
       "{file}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
      {"gameplay values alone", ws("gameplay_state_values = [\"1\"]\n"),
       "{file}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
      {"gameplay values empty", ws("gameplay_state_addr = \"80010000\"\ngameplay_state_values = []\n"),
       "{file}: [widescreen] gameplay_state_values must not be empty"},
      {"hud lo alone", ws("nw_left_hud_packet_lo = \"10\"\n"),
       "{file}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
      {"hud range empty", ws("nw_left_hud_packet_lo = \"10\"\nnw_left_hud_packet_hi = \"10\"\n"),
       "{file}: [widescreen] nw_left_hud_packet range is empty or reversed"},
      {"hud range unsigned", ws("nw_left_hud_packet_lo = \"80000000\"\nnw_left_hud_packet_hi = \"10\"\n"),
       "{file}: [widescreen] nw_left_hud_packet range is empty or reversed"},
      {"edge scale 99", ws("nw_textured_edge_scale = 99\n"),
       "{file}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {"edge scale low 32 bits 100", ws("nw_textured_edge_scale = 4294967396\n"),
       "{file}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {"signed opcode", game_toml(site(kSigned, "80010000", "20020140")),
       "{file}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
      {"signed rs", game_toml(site(kSigned, "80010000", "24620140")),
       "{file}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
      {"signed rt", game_toml(site(kSigned, "80010000", "24000140")),
       "{file}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
      {"signed edge", game_toml(site(kSigned, "80010000", "34020000")),
       "{file}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
      {"signed duplicate", game_toml(site(kSigned, "80010000", "3C01FFFF") + site(kSigned, "A0010000", "3C01FFFF")),
       "{file}: duplicate [[widescreen.signed_x_bound]] address 0xA0010000"},
      {"keep opcode", game_toml(site(kKeep, "80010000", "24020140", "result = 1\n")),
       "{file}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
      {"keep result", game_toml(site(kKeep, "80010000", "0064102A", "result = 2\n")),
       "{file}: [[widescreen.cull.keep]] result must be 0 or 1"},
      {"keep result low 32 bits 1", game_toml(site(kKeep, "80010000", "0064102A", "result = 4294967297\n")),
       "{file}: [[widescreen.cull.keep]] result must be 0 or 1"},
      {"keep duplicate",
       game_toml(site(kKeep, "80010000", "0064102A", "result = 1\n") +
                 site(kKeep, "00010000", "2862FFFF", "result = 0\n")),
       "{file}: duplicate [[widescreen.cull.keep]] address 0x00010000"},
      {"keep result missing", game_toml(site(kKeep, "80010000", "0064102A")), "~key \"result\" not found"},
      {"angle imm 0", game_toml(site(kAngle, "80010000", "24020000")),
       "{file}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
      {"angle imm 0x400", game_toml(site(kAngle, "80010000", "24020400")),
       "{file}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
      {"angle rs", game_toml(site(kAngle, "80010000", "24620200")),
       "{file}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
      {"angle unaligned", game_toml(site(kAngle, "80010002", "24020200")),
       "{file}: cull-angle address 0x80010002 is not instruction-aligned"},
      {"angle duplicate", game_toml(site(kAngle, "80010000", "24020200") + site(kAngle, "A0010000", "20020200")),
       "{file}: duplicate cull-angle address 0xA0010000"},
      {"type offset", game_toml(cone({{"object_type_offset", "65536"}})),
       "{file}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]"},
      {"cone register", game_toml(cone({{"z_reg", "32"}})),
       "{file}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
      {"cone register beyond 64 bits", game_toml(cone({{"x_reg", "-99999999999999999999"}})),
       "{file}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
      {"hysteresis", game_toml(cone({{"hysteresis_pixels", "257"}})),
       "{file}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]"},
      {"reserve", game_toml(cone({{"queue_reserve", "-1"}})),
       "{file}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]"},
      {"odd forward", game_toml(cone({{"forward_addr", "\"80050001\""}})),
       "{file}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned"},
      {"two capacities", game_toml(cone({{"queue_capacities", "[16, 16]"}})),
       "{file}: [widescreen.cull.aspect_cone] queue_capacities must contain exactly three values"},
      {"four masks", game_toml(cone({{"queue_type_masks", "[\"1\", \"2\", \"4\", \"8\"]"}})),
       "{file}: [widescreen.cull.aspect_cone] queue_type_masks must contain exactly three values"},
      {"negative capacity", game_toml(cone({{"queue_capacities", "[16, -1, 16]"}})),
       "{file}: [widescreen.cull.aspect_cone] queue_capacities values must be non-negative"},
      {"odd count address", game_toml(cone({{"queue_count_addrs", "[\"80060000\", \"80060003\", \"80060004\"]"}})),
       "{file}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned"},
      {"zero capacity", game_toml(cone({{"queue_capacities", "[16, 0, 16]"}})),
       "{file}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
      {"huge capacity", game_toml(cone({{"queue_capacities", "[16, 99999999999999999999, 16]"}})),
       "{file}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
      {"reserve not below queue 1", game_toml(cone({{"queue_reserve", "8"}, {"queue_capacities", "[16, 8, 16]"}})),
       "{file}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity"},
      {"masks 0 and 1 overlap", game_toml(cone({{"queue_type_masks", "[\"3\", \"2\", \"4\"]"}})),
       "{file}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
      {"mask 2 overlaps", game_toml(cone({{"queue_type_masks", "[\"1\", \"2\", \"5\"]"}})),
       "{file}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
      {"no sites", game_toml(cone({}, "")),
       "{file}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
      {"empty sites", game_toml(cone({{"sites", "[]"}}, "")),
       "{file}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
      {"site opcode", game_toml(cone({}, site(kSite, "80070000", "2C620200"))),
       "{file}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},
      {"site SLT with shamt", game_toml(cone({}, site(kSite, "80070000", "0064106A", "cosine_threshold = 5\n"))),
       "{file}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},
      {"SLT without threshold", game_toml(cone({}, site(kSite, "80070000", "0064102A"))),
       "{file}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
      {"threshold 1024", game_toml(cone({}, site(kSite, "80070000", "28620200", "cosine_threshold = 1024\n"))),
       "{file}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
      {"site register", game_toml(cone({}, site(kSite, "80070000", "28620200", "z_reg = 32\n"))),
       "{file}: [[widescreen.cull.aspect_cone.sites]] z_reg must be in [0, 31]"},
      {"site unaligned", game_toml(cone({}, site(kSite, "80070002", "28620200"))),
       "{file}: aspect-cone address 0x80070002 is not instruction-aligned"},
      {"site duplicate", game_toml(cone({}, site(kSite, "80070000", "28620200") + site(kSite, "00070000", "28620100"))),
       "{file}: duplicate aspect-cone address 0x00070000"},
      {"queue_guard integer", game_toml(cone({}, site(kSite, "80070000", "28620200", "queue_guard = 1\n"))),
       "~bad_cast to boolean"},
      {"guard", game_toml("[widescreen.cull]\nguard_pixels = 257\n"),
       "{file}: [widescreen.cull] guard_pixels must be in [0, 256]"},
      {"activation guard", game_toml("[widescreen.cull]\nactivation_guard_pixels = -1\n"),
       "{file}: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
      {"bg2d zero", game_toml("[widescreen.bg2d]\nring_cols = 0\n"),
       "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
      {"bg2d beyond 32 bits", game_toml("[widescreen.bg2d]\npacket_cap = 4294967296\n"),
       "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
      {"bg2d power of two", game_toml("[widescreen.bg2d]\nring_cols = 48\n"),
       "widescreen.bg2d.ring_cols must be a power of two"},
      {"bg2d string", game_toml("[widescreen.bg2d]\nlayer_count = \"3\"\n"), "~bad_cast to integer"},
      {"cull list hex", game_toml("[widescreen.cull]\nbltz_sites = [\"x\"]\n"),
       "config field 'widescreen.cull.bltz_sites': expected hex string, got 'x' (stoul)"},
      {"semantic list hex", game_toml("[widescreen.cull.semantic]\ndepth_bound_sites = [\"x\"]\n"),
       "config field 'widescreen.cull.semantic.depth_bound_sites': expected hex string, got 'x' (stoul)"},
      {"cone triple hex", game_toml(cone({{"queue_type_masks", "[\"1\", \"2\", \"z\"]"}})),
       "config field 'widescreen.cull.aspect_cone.queue_type_masks': expected hex string, got 'z' (stoul)"},
      {"bg2d hex", game_toml("[widescreen.bg2d]\ninit_func = \"?\"\n"),
       "config field 'widescreen.bg2d.init_func': expected hex string, got '?' (stoul)"},
      {"dome hex", game_toml("[widescreen.dome]\ncall_sites = [\"?\"]\n"),
       "config field 'widescreen.dome.call_sites': expected hex string, got '?' (stoul)"},
      {"signed bound hex", game_toml(site(kSigned, "80010000", "lui")),
       "config field 'widescreen.signed_x_bound.expected': expected hex string, got 'lui' (stoul)"},
  };
  // The packet range shows two rules: equal ends are refused, and the compare is unsigned, since
  // 80000000 read as signed would be negative and pass as lower than 10. A queue reserve of 8
  // fails against a capacity of 8 because it must be strictly smaller. Masks 1, 2 and 5 fail
  // because 5 shares bit 0 with the first.
  for (const ErrorCase& c : cases) {
    // Names the row in a failure, as the long table has only one checking line.
    SCOPED_TRACE(c.name);
    expect_error(c.text, c.error);
  }
}

// Results when no widescreen table exists. Most switches are off, but native_wide and offer start
// on, and the bg2d fields start with working numbers, not zeros.
TEST_F(GameTomlWidescreen, DefaultsWithoutWidescreen) {
  const CorvaneV4::GameConfig g = load(game_toml());
  EXPECT_TRUE(g.native_wide);
  EXPECT_TRUE(g.offer);
  EXPECT_FALSE(g.full_2d);
  EXPECT_FALSE(g.adaptive_view);
  EXPECT_TRUE(g.sprite_tag_funcs.empty());
  EXPECT_TRUE(g.cull_keep_sites.empty());
  EXPECT_TRUE(g.aspect_cone_sites.empty());
  // These lists have contents by default, so a file that wants none has to write an empty list.
  EXPECT_EQ(g.screen_w_imms, (std::vector<uint32_t>{320, 321}));
  EXPECT_EQ(g.screen_h_imms, (std::vector<uint32_t>{224, 241}));
  EXPECT_EQ(g.bg2d_layer_base, 0x800971F8u);
  EXPECT_EQ(g.bg2d_ring_base, 0x800A21B8u);
  EXPECT_EQ(g.bg2d_map_size_addr, 0x800CD338u);
  EXPECT_EQ(g.bg2d_layer_stride_addr, 0x8008EC10u);
  EXPECT_EQ(g.bg2d_ring_cols, 64u);
  EXPECT_EQ(g.bg2d_layer_count, 3u);
  EXPECT_EQ(g.bg2d_layer_struct_stride, 84u);
  EXPECT_EQ(g.bg2d_packet_cap, 1000u);
  EXPECT_EQ(g.bg2d_init_func, 0u);
  // 0 is a capacity that the table itself refuses, so it can only appear when no aspect cone was
  // configured.
  EXPECT_EQ(g.aspect_cone_queue_capacities, (std::array<int32_t, 3>{0, 0, 0}));
  // An empty [widescreen] keeps the same two switches on.
  const CorvaneV4::GameConfig empty = load(game_toml("[widescreen]\n"));
  EXPECT_TRUE(empty.native_wide);
  EXPECT_TRUE(empty.offer);
}

// Keys that depend on each other are given together: the tag functions need an anchor, the state
// address needs its values, and the packet range needs both ends.
TEST_F(GameTomlWidescreen, WidescreenKeys) {
  const CorvaneV4::GameConfig g = load(
      ws("sprite_tag_funcs = [\"80010000\", \"80010000\"]\nsprite_anchor_addr = \"80020000\"\nhud_sprt_squash = true\n"
         "gameplay_state_addr = \"80030000\"\ngameplay_state_values = [\"1\", \"2\"]\nnative_wide = false\n"
         "nw_left_hud_packet_lo = \"10\"\nnw_left_hud_packet_hi = \"20\"\nnw_textured_edge_scale = 400\n"
         "offer = false\noffer_ultrawide = true\nadaptive_view = true\n"));
  // The list is kept as written, including the repeated address; the duplicate check applies to
  // the site tables only.
  EXPECT_EQ(g.sprite_tag_funcs, (std::vector<uint32_t>{0x80010000, 0x80010000}));
  EXPECT_EQ(g.sprite_anchor_addr, 0x80020000u);
  EXPECT_TRUE(g.hud_sprt_squash);
  EXPECT_EQ(g.gameplay_state_addr, 0x80030000u);
  EXPECT_EQ(g.gameplay_state_values, (std::vector<uint32_t>{1, 2}));
  EXPECT_FALSE(g.native_wide);
  // The text "10" is read as hexadecimal, so it means 16.
  EXPECT_EQ(g.nw_left_hud_packet_lo, 0x10u);
  EXPECT_EQ(g.nw_left_hud_packet_hi, 0x20u);
  EXPECT_EQ(g.nw_textured_edge_scale, 400);
  EXPECT_FALSE(g.offer);
  EXPECT_TRUE(g.offer_ultrawide);
  EXPECT_TRUE(g.adaptive_view);
  // 0 is allowed beside the range 100..400, and both ends of the range are included. The failure
  // table has 99 as the nearest value that is refused.
  for (const char* scale : {"0", "100", "400"}) {
    EXPECT_EQ(error_of(ws(std::string("nw_textured_edge_scale = ") + scale + "\n")), "(loaded)") << scale;
  }
}

// Accepted forms of the three site arrays. Bounds take ADDIU, LUI and ORI, keep sites take
// register and immediate compares, and the result may be 0 or 1.
TEST_F(GameTomlWidescreen, SiteArrays) {
  const CorvaneV4::GameConfig g =
      load(game_toml(site("widescreen.signed_x_bound", "80010000", "24020140") +
                     site("widescreen.signed_x_bound", "80010004", "3C01FFFF") +
                     site("widescreen.signed_x_bound", "80010006", "34020005") +  // no alignment test for bounds
                     site("widescreen.cull.keep", "80020000", "0064102A", "result = 1\n") +
                     site("widescreen.cull.keep", "80020004", "2C620010", "result = 0\n") +
                     site("widescreen.cull.angle", "80030000", "24020200")));
  // ASSERT stops the test on a wrong size, so the indexing below cannot run past the end of the
  // vector.
  ASSERT_EQ(g.signed_x_bound_sites.size(), 3u);
  EXPECT_EQ(g.signed_x_bound_sites[0].expected, 0x24020140u);
  // Index 2 holds the third entry, which shows that file order is kept.
  EXPECT_EQ(g.signed_x_bound_sites[2].address, 0x80010006u);
  ASSERT_EQ(g.cull_keep_sites.size(), 2u);
  EXPECT_EQ(g.cull_keep_sites[0].result, 1);
  EXPECT_EQ(g.cull_keep_sites[1].expected, 0x2C620010u);
  ASSERT_EQ(g.cull_angle_sites.size(), 1u);
  EXPECT_EQ(g.cull_angle_sites[0].address, 0x80030000u);
}

TEST_F(GameTomlWidescreen, AspectCone) {
  // On an SLTI site a threshold that is not an integer is passed over and the immediate is used:
  // 28620200 ends in 0x200, which is 512. An integer is still checked there, as the 1024 case
  // shows. SLT compares two registers and has no immediate, so the second site must give its own
  // threshold.
  const std::string sites =
      site("widescreen.cull.aspect_cone.sites", "80070000", "28620200", "cosine_threshold = \"ignored\"\n") +
      site("widescreen.cull.aspect_cone.sites", "80070004", "0064102A",
           "cosine_threshold = 300\nx_reg = 9\nqueue_guard = false\n");
  // Both keys are additions to the base cone. A queue_reserve of the wrong type does not fail the
  // load but leaves the reserve at 0, whereas queue_guard = 1 is a type error.
  const CorvaneV4::GameConfig g =
      load(game_toml(cone({{"hysteresis_pixels", "12"}, {"queue_reserve", "\"not an int\""}}, sites)));
  EXPECT_EQ(g.aspect_cone_forward_addr, 0x80050000u);
  EXPECT_EQ(g.aspect_cone_object_type_offset, 4);
  EXPECT_EQ(g.aspect_cone_object_reg, 4);
  EXPECT_EQ(g.aspect_cone_x_reg, 5);
  EXPECT_EQ(g.aspect_cone_z_reg, 6);
  EXPECT_EQ(g.aspect_cone_y_reg, 7);
  EXPECT_EQ(g.aspect_cone_hysteresis_pixels, 12);
  EXPECT_EQ(g.aspect_cone_queue_reserve, 0);
  EXPECT_EQ(g.aspect_cone_queue_count_addrs, (std::array<uint32_t, 3>{0x80060000, 0x80060002, 0x80060004}));
  EXPECT_EQ(g.aspect_cone_queue_capacities, (std::array<int32_t, 3>{16, 16, 16}));
  EXPECT_EQ(g.aspect_cone_queue_type_masks, (std::array<uint32_t, 3>{1, 2, 4}));
  ASSERT_EQ(g.aspect_cone_sites.size(), 2u);
  const CorvaneV4::WidescreenAspectConeSite& slti = g.aspect_cone_sites[0];
  EXPECT_EQ(slti.cosine_threshold, 512);  // the SLTI immediate
  // Registers that a site leaves out are taken from the cone, here 4, 5, 6 and 7.
  EXPECT_EQ(slti.object_reg, 4);
  EXPECT_EQ(slti.x_reg, 5);
  EXPECT_EQ(slti.z_reg, 6);
  EXPECT_EQ(slti.y_reg, 7);
  // The guard is on unless a site turns it off, as the second one does.
  EXPECT_TRUE(slti.queue_guard);
  const CorvaneV4::WidescreenAspectConeSite& slt = g.aspect_cone_sites[1];
  EXPECT_EQ(slt.cosine_threshold, 300);
  // The site's own x_reg replaces the cone's 5 for this site alone; the first site keeps 5.
  EXPECT_EQ(slt.x_reg, 9);
  EXPECT_FALSE(slt.queue_guard);
}

// Gives nearly every list its own small number, so a value stored in the wrong field shows up.
// These lists have no alignment rule: 1, 2 and 3 load although no instruction could start there.
TEST_F(GameTomlWidescreen, CullListsBg2dBackdropAndDome) {
  const CorvaneV4::GameConfig g = load(game_toml(
      "[widescreen.cull]\nbias_sites = [\"1\", \"1\"]\nxclip_load_sites = [\"2\"]\nbranch_keep_sites = [\"3\"]\n"
      "guard_pixels = 256\nactivation_guard_pixels = 0\nscreen_w_imms = []\nscreen_h_imms = [\"F0\"]\n"
      "auto_screen_x = true\n"
      "[widescreen.cull.semantic]\nscreen_bias_sites = [\"4\"]\nxclip_bound_load_sites = [\"5\"]\n"
      "[widescreen.bg2d]\ncount_site = \"80010000\"\ncap_site = \"80010004\"\nlayer_base = \"80090000\"\n"
      "ring_cols = 128\nlayer_count = 4294967295\ninit_func = \"80011000\"\n"
      "[widescreen.backdrop]\nx_sites = [\"6\"]\nunsquash_funcs = [\"7\"]\n"
      "[widescreen.dome]\ncall_sites = [\"8\", \"9\"]\n"));
  // Repeated sites are kept, not merged.
  EXPECT_EQ(g.bias_sites, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(g.xclip_load_sites, (std::vector<uint32_t>{2}));
  EXPECT_EQ(g.branch_keep_sites, (std::vector<uint32_t>{3}));
  EXPECT_EQ(g.guard_pixels, 256);
  // An empty list replaces the defaults 320 and 321, and the height list below likewise ends up
  // with 0xF0 alone. Nothing is merged with the defaults.
  EXPECT_TRUE(g.screen_w_imms.empty());
  EXPECT_EQ(g.screen_h_imms, (std::vector<uint32_t>{0xF0}));
  EXPECT_TRUE(g.auto_screen_x);
  // Turning on auto_screen_x does not turn this switch on.
  EXPECT_FALSE(g.auto_backdrop);
  EXPECT_EQ(g.screen_bias_sites, (std::vector<uint32_t>{4}));
  EXPECT_EQ(g.xclip_bound_load_sites, (std::vector<uint32_t>{5}));
  EXPECT_EQ(g.bg2d_count_site, 0x80010000u);
  EXPECT_EQ(g.bg2d_cap_site, 0x80010004u);
  EXPECT_EQ(g.bg2d_layer_base, 0x80090000u);
  // ring_base is not in the text and keeps its default although layer_base beside it was changed,
  // so bg2d keys fall back one by one.
  EXPECT_EQ(g.bg2d_ring_base, 0x800A21B8u);
  EXPECT_EQ(g.bg2d_ring_cols, 128u);
  // 4294967295 is 2^32 - 1, the largest value accepted; the failure table shows 4294967296
  // refused. Unlike ring_cols, this count need not be a power of two.
  EXPECT_EQ(g.bg2d_layer_count, 4294967295u);
  EXPECT_EQ(g.bg2d_init_func, 0x80011000u);
  EXPECT_EQ(g.backdrop_x_sites, (std::vector<uint32_t>{6}));
  EXPECT_EQ(g.backdrop_unsquash_funcs, (std::vector<uint32_t>{7}));
  EXPECT_EQ(g.dome_call_sites, (std::vector<uint32_t>{8, 9}));
}

}  // namespace
