// Overlay code-generation hash: the fixed vectors, independence from the
// order game.toml writes things in, and which settings count.
#include "config/overlay_codegen_hash.h"

#include "config/game_toml_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using corvane_test::game_toml;
using CorvaneV4::GameConfig;
using CorvaneV4::overlay_codegen_config_hash;

namespace {

// Adds nothing to the base fixture but a name for the tests; load() and the temporary directory
// come from GameTomlTest. A second load() in one test overwrites the same game.toml, which does no
// harm because each load returns its own GameConfig before the next file is written.
class OverlayCodegenHash : public corvane_test::GameTomlTest {};

// The literal values pin the hash function itself. The other tests compare one computed hash with
// another, so a change to the mixing that moved both sides together would pass them and show up
// only here.
TEST_F(OverlayCodegenHash, FixedVectors) {
  GameConfig c;
  EXPECT_EQ(overlay_codegen_config_hash(c), 0xC9EC37B6u);  // default screen immediates
  c.screen_w_imms.clear();
  c.screen_h_imms.clear();
  EXPECT_EQ(overlay_codegen_config_hash(c), 0xE9635D1Au);  // everything empty or zero
  // The smallest valid file hashes like a default-constructed GameConfig. So the name, the
  // addresses of the identity table and the seeds stay out of the hash, and the loader leaves the
  // default screen immediates alone when their keys are absent.
  EXPECT_EQ(overlay_codegen_config_hash(load(game_toml())), 0xC9EC37B6u);
}

// The same settings written in another order, with repeats in plain lists.
constexpr const char* kOrderA = R"(
load_charge_batch = true
load_charge_batch_funcs = ["80010000", "80020000", "80010000"]
[[zudeduiler.patch]]
id = "one"
address = "80010000"
expected = "1"
replacement = "2"
[[zudeduiler.patch]]
id = "two"
address = "80010004"
expected = "3"
replacement = "4"
[widescreen]
sprite_tag_funcs = ["80030000", "80040000"]
sprite_anchor_addr = "80050000"
[[widescreen.signed_x_bound]]
address = "80060000"
expected = "3C01FFFF"
[[widescreen.signed_x_bound]]
address = "80060004"
expected = "24020140"
[widescreen.cull]
bias_sites = ["3", "1", "2"]
screen_w_imms = ["140", "180"]
[[widescreen.cull.keep]]
address = "80070000"
expected = "0064102A"
result = 1
[[widescreen.cull.keep]]
address = "80070004"
expected = "0064102B"
result = 0
[widescreen.bg2d]
init_func = "80080000"
)";

// Must stay equivalent to kOrderA in everything that is hashed. The patch addresses differ in the
// top three bits only (A0010004 against 80010004, 00010000 against 80010000). Plain lists may gain
// repeats, as bias_sites does with a second "1", but load_charge_batch_funcs has to hold 80010000
// exactly twice in both texts, since its repeats count. The two load_charge keys come first
// because they still belong to the [zudeduiler] table that game_toml() leaves open.
constexpr const char* kOrderB = R"(
load_charge_batch_funcs = ["80020000", "80010000", "80010000"]
load_charge_batch = true
[[zudeduiler.patch]]
id = "renamed"
address = "A0010004"
expected = "3"
replacement = "4"
note = "notes do not count"
[[zudeduiler.patch]]
id = "one"
address = "00010000"
expected = "1"
replacement = "2"
[widescreen.bg2d]
init_func = "80080000"
[widescreen.cull]
screen_w_imms = ["180", "140", "180"]
bias_sites = ["2", "1", "3", "1"]
[[widescreen.cull.keep]]
address = "80070004"
expected = "0064102B"
result = 0
[[widescreen.cull.keep]]
address = "80070000"
expected = "0064102A"
result = 1
[widescreen]
sprite_anchor_addr = "80050000"
sprite_tag_funcs = ["80040000", "80030000", "80040000"]
native_wide = false
[[widescreen.signed_x_bound]]
address = "80060004"
expected = "24020140"
[[widescreen.signed_x_bound]]
address = "80060000"
expected = "3C01FFFF"
)";

TEST_F(OverlayCodegenHash, IgnoresOrderRepeatsAndSegmentBits) {
  const uint32_t a = overlay_codegen_config_hash(load(game_toml(kOrderA)));
  const uint32_t b = overlay_codegen_config_hash(load(game_toml(kOrderB)));
  EXPECT_EQ(a, b);
  // Keeps the equality above from passing for nothing: if the loader dropped these settings, or
  // the hash ignored them, a and b would also match the bare file.
  EXPECT_NE(a, overlay_codegen_config_hash(load(game_toml())));
}

// Puts the same single address into one list at a time. Lists hashed without anything to tell them
// apart would give the same result here, so moving a site from one list to another would go
// unnoticed. The array is written by hand: a new list is covered only after its member is added.
TEST_F(OverlayCodegenHash, EveryListCountsOnItsOwn) {
  std::vector<uint32_t> GameConfig::*const lists[] = {
      &GameConfig::sprite_tag_funcs,
      &GameConfig::mod_function_entry_funcs,
      &GameConfig::bias_sites,
      &GameConfig::range_sites,
      &GameConfig::a1_sites,
      &GameConfig::screen_x_sites,
      &GameConfig::slti_sites,
      &GameConfig::slti_lower_sites,
      &GameConfig::bltz_sites,
      &GameConfig::negsub_sites,
      &GameConfig::vxrange_sites,
      &GameConfig::depth_sites,
      &GameConfig::plane_nx_sites,
      &GameConfig::xclip_load_sites,
      &GameConfig::screen_bias_sites,
      &GameConfig::world_range_sites,
      &GameConfig::left_edge_sites,
      &GameConfig::masked_screen_x_sites,
      &GameConfig::frustum_plane_x_sites,
      &GameConfig::signed_screen_x_sites,
      &GameConfig::depth_bound_sites,
      &GameConfig::xclip_bound_load_sites,
      &GameConfig::nclip_keep_sites,
      &GameConfig::nclip_exact_sites,
      &GameConfig::branch_keep_sites,
      &GameConfig::screen_w_imms,
      &GameConfig::screen_h_imms,
      &GameConfig::backdrop_x_sites,
      &GameConfig::backdrop_unsquash_funcs,
      &GameConfig::load_charge_batch_funcs,
  };
  // Starting with the hash of the default config means a list that is left out of the hash fails
  // too, not just two lists that collide.
  std::set<uint32_t> seen = {overlay_codegen_config_hash(GameConfig{})};
  for (auto list : lists) {
    GameConfig c;
    (c.*list).push_back(0x80010000);
    EXPECT_TRUE(seen.insert(overlay_codegen_config_hash(c)).second);
  }
}

TEST_F(OverlayCodegenHash, WhichSettingsCount) {
  // The cases below change element [0] of the patches, bounds, keep sites and cone sites, so the
  // base must hold at least one of each. kOrderA supplies the first three; the cone site is
  // appended in memory because that text has none.
  GameConfig base = load(game_toml(kOrderA));
  base.aspect_cone_sites.push_back({0x80090000, 0x28620200, 512, 4, 5, 6, 7, true});
  const uint32_t h = overlay_codegen_config_hash(base);
  // A case with `counts` true must really move its setting away from the base: load_charge_batch
  // is true in kOrderA and the first keep result is 1, so both cases set the opposite. The repeat
  // cases add an address that is already listed, because a new one would change the hash of either
  // list.
  struct Case {
    const char* name;
    std::function<void(GameConfig&)> change;
    bool counts;
  } cases[] = {
      {"auto_screen_x", [](GameConfig& c) { c.auto_screen_x = true; }, true},
      {"auto_backdrop", [](GameConfig& c) { c.auto_backdrop = true; }, true},
      {"bg2d_init_func", [](GameConfig& c) { c.bg2d_init_func = 1; }, true},
      {"guard_pixels", [](GameConfig& c) { c.guard_pixels = 1; }, true},
      {"activation_guard_pixels", [](GameConfig& c) { c.activation_guard_pixels = 1; }, true},
      {"signed bound word", [](GameConfig& c) { c.signed_x_bound_sites[0].expected ^= 1; }, true},
      {"keep result", [](GameConfig& c) { c.cull_keep_sites[0].result = 0; }, true},
      {"angle site",
       [](GameConfig& c) {
         c.cull_angle_sites.push_back({0x80010000, 0x24020200});
       },
       true},
      {"cone queue_guard", [](GameConfig& c) { c.aspect_cone_sites[0].queue_guard = false; }, true},
      {"cone site register", [](GameConfig& c) { c.aspect_cone_sites[0].y_reg = 8; }, true},
      {"cone forward", [](GameConfig& c) { c.aspect_cone_forward_addr = 2; }, true},
      {"cone reserve", [](GameConfig& c) { c.aspect_cone_queue_reserve = 2; }, true},
      {"cone third mask", [](GameConfig& c) { c.aspect_cone_queue_type_masks[2] = 8; }, true},
      {"patch replacement", [](GameConfig& c) { c.patches[0].replacement ^= 1; }, true},
      {"load_charge_batch", [](GameConfig& c) { c.load_charge_batch = false; }, true},
      {"repeat in batch list", [](GameConfig& c) { c.load_charge_batch_funcs.push_back(0x80020000); }, true},
      {"repeat in plain list", [](GameConfig& c) { c.sprite_tag_funcs.push_back(0x80030000); }, false},
      {"patch top bits", [](GameConfig& c) { c.patches[0].address |= 0xA0000000; }, false},
      {"patch note", [](GameConfig& c) { c.patches[0].note += "n"; }, false},
      {"patch id", [](GameConfig& c) { c.patches[0].id += "x"; }, false},
      {"game name", [](GameConfig& c) { c.name = "Other"; }, false},
      {"native_wide", [](GameConfig& c) { c.native_wide = false; }, false},
      {"dome sites", [](GameConfig& c) { c.dome_call_sites.push_back(1); }, false},
      {"bg2d layer base", [](GameConfig& c) { c.bg2d_layer_base = 1; }, false},
      {"gameplay gate", [](GameConfig& c) { c.gameplay_state_addr = 1; }, false},
      {"hot funcs", [](GameConfig& c) { c.hot_funcs.push_back(1); }, false},
      {"runtime",
       [](GameConfig& c) {
         c.runtime.fps = 60;
         c.runtime.language = "fr";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on a fresh copy, so changes do not pile up and h stays the right value to
    // compare with.
    GameConfig changed = base;
    c.change(changed);
    // One check covers both directions: a counting setting must change the hash, and any other
    // must leave it exactly as it was.
    EXPECT_EQ(overlay_codegen_config_hash(changed) != h, c.counts);
  }
}

}  // namespace
