// game.toml stages of the generated-code description: [zudeduiler] settings
// and patches, offer_vulkan, data shards, function lists and
// [load_accel.vsync_query].
#include "config/game_config.h"

#include "config/game_toml_fixture.h"

#include <gtest/gtest.h>

using corvane_test::ErrorCase;
using corvane_test::game_toml;

namespace {

// Loads small game.toml texts through the fixture and checks either the error message or the
// GameConfig fields that steer code generation. The failure table fixes the wording of the errors
// and, in some rows, which of two possible errors is reported first. The remaining tests cover
// defaults, path resolution, the output stem, patches, function lists and the vsync query words.
// The patch helper and kFiveWords supply valid TOML pieces to both the failing and the succeeding
// cases, so a change to either affects both sides.
class GameTomlCodegen : public corvane_test::GameTomlTest {};

// Each call opens its own [[zudeduiler.patch]] table, so joined results become separate entries in
// the order of the calls. The extra text comes last and therefore lands in the same table, as the
// note key does in PatchesKeepFileOrder.
std::string patch(const char* id, const char* address, const char* extra = "") {
  return std::string("[[zudeduiler.patch]]\nid = \"") + id + "\"\naddress = \"" + address +
         "\"\nexpected = \"24020001\"\nreplacement = \"24020002\"\n" + extra;
}

// Holds keys without a table header, so it must directly follow [load_accel.vsync_query]. It ends
// with a newline so that further keys of that table can be appended.
constexpr const char* kFiveWords =
    "func = \"80020000\"\ncounter_addr = \"80030000\"\ngpustat_ptr_addr = \"80030004\"\n"
    "timer1_ptr_addr = \"80030008\"\ntimer1_cache_addr = \"8003000C\"\n";

// Patch addresses are compared by physical address: 80010000 and A0010000 both reduce to
// 0x00010000 and collide although their texts differ. Alignment is checked before duplicate ids,
// so a second patch 'a' at 80010002 is reported as unaligned. The five vsync words are all or
// nothing, and func alone is an error.
TEST_F(GameTomlCodegen, FailureTable) {
  // The bare identity table, for the rows that must leave out [zudeduiler] or write it without
  // seeds; game_toml already supplies that block.
  const std::string game(corvane_test::kGameTable);
  const ErrorCase cases[] = {
      {"no zudeduiler", game, "{file}: missing [zudeduiler] block"},
      {"no seeds", game + "[zudeduiler]\ndiscovery = \"bogus\"\n", "{file}: [zudeduiler] missing 'seeds' field"},
      {"discovery case", game_toml("discovery = \"Reachable\"\n"),
       "{file}: [zudeduiler].discovery must be 'whole-image' or 'reachable'"},
      {"empty patch id", game_toml(patch("", "80010000")), "zudeduiler.patch.id must not be empty"},
      {"unaligned patch", game_toml(patch("a", "80010002")),
       "{file}: zudeduiler patch 'a' address 0x80010002 is not instruction-aligned"},
      {"unaligned before duplicate", game_toml(patch("a", "80010000") + patch("a", "80010002")),
       "{file}: zudeduiler patch 'a' address 0x80010002 is not instruction-aligned"},
      {"duplicate id", game_toml(patch("a", "80010000") + patch("a", "80010004")),
       "{file}: duplicate [[zudeduiler.patch]] id 'a'"},
      {"KSEG0 and KSEG1 are one site", game_toml(patch("a", "80010000") + patch("b", "A0010000")),
       "{file}: duplicate [[zudeduiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
      {"only func", game_toml("[load_accel.vsync_query]\nfunc = \"80020000\"\n"),
       "{file}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
       "timer1_cache_addr must be set together"},
      {"bad patch hex",
       game_toml("[[zudeduiler.patch]]\nid = \"a\"\naddress = \"q\"\nexpected = \"0\"\nreplacement = \"0\"\n"),
       "config field 'zudeduiler.patch.address': expected hex string, got 'q' (stoul)"},
      {"bad hot_funcs", game_toml("hot_funcs = [\"80010000\", \"nope\"]\n"),
       "config field 'zudeduiler.hot_funcs': expected hex string, got 'nope' (stoul)"},
      {"bad data shard", game_toml("[data_shards]\nfuncs = [\"?\"]\n"),
       "config field 'data_shards.funcs': expected hex string, got '?' (stoul)"},
      {"bad vsync word",
       game_toml(std::string("[load_accel.vsync_query]\n") + kFiveWords + "event_horizon_sites = [\"g\"]\n"),
       "config field 'load_accel.vsync_query.event_horizon_sites': expected hex string, got 'g' (stoul)"},
      {"patch key missing", game_toml("[[zudeduiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"0\"\n"),
       "~key \"replacement\" not found"},
      {"patch not a table", game_toml("patch = [1]\n"), "~bad_cast to table"},
      {"patch not an array", game_toml("patch = \"x\"\n"), "~bad_cast to array"},
      {"strict not a bool", game_toml("strict = \"yes\"\n"), "~bad_cast to boolean"},
      // offer_vulkan is read before the widescreen stage, whose error would come later.
      {"offer_vulkan string", game_toml("[video]\noffer_vulkan = \"yes\"\n[widescreen]\nsprite_tag_funcs = [\"1\"]\n"),
       "~bad_cast to boolean"},
  };
  for (const ErrorCase& c : cases) {
    // Adds the row's name to a failure raised inside expect_error, which would otherwise not tell
    // which row was running.
    SCOPED_TRACE(c.name);
    expect_error(c.text, c.error);
  }
}

TEST_F(GameTomlCodegen, SettingsAndDefaults) {
  const CorvaneV4::GameConfig d = load(game_toml());
  EXPECT_EQ(d.seeds, dir_ / "seeds.txt");
  // An absent path key has to stay empty; joining it to the project directory would turn "not
  // given" into a directory path.
  EXPECT_TRUE(d.bios_thunks.empty());
  EXPECT_TRUE(d.bios_config.empty());
  EXPECT_EQ(d.out_dir, dir_ / "generated");
  EXPECT_TRUE(d.strict);
  EXPECT_EQ(d.discovery, "whole-image");
  // No out_stem is given, so it comes from the executable name main.exe.
  EXPECT_EQ(d.out_stem, "main");
  EXPECT_TRUE(d.patches.empty());
  EXPECT_FALSE(d.offer_vulkan);

  const CorvaneV4::GameConfig g =
      load(game_toml("bios_thunks = \"t.toml\"\nbios_config = \"/etc/b.toml\"\nout_dir = \"out\"\nstrict = false\n"
                     "discovery = \"reachable\"\nout_stem = \"stem\"\n[video]\noffer_vulkan = true\n"));
  EXPECT_EQ(g.bios_thunks, dir_ / "t.toml");
  EXPECT_EQ(g.bios_config, "/etc/b.toml");
  EXPECT_EQ(g.out_dir, dir_ / "out");
  EXPECT_FALSE(g.strict);
  EXPECT_EQ(g.discovery, "reachable");
  EXPECT_EQ(g.out_stem, "stem");
  EXPECT_TRUE(g.offer_vulkan);
  // The [video] value is held both in the GameConfig and in its runtime part, and the two must
  // agree.
  EXPECT_TRUE(g.runtime.offer_vulkan);
}

TEST_F(GameTomlCodegen, OutStemDefaultsToTheExecutableName) {
  // The directory part goes, and so does an .exe or .bin ending in upper, lower or mixed case, but
  // .elf stays in the stem. The path "dir/" has no file name, which gives an empty stem and not an
  // error.
  struct Case {
    const char* exe;
    const char* stem;
  } cases[] = {{"bin/MAIN.EXE", "MAIN"}, {"game.Bin", "game"}, {"game.elf", "game.elf"}, {"dir/", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    // The table is spelled out because exe varies. With all four addresses present the loader
    // needs no header, so none of these executables has to exist.
    const std::string text = std::string("[game]\nname = \"x\"\nexe = \"") + c.exe +
                             "\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"1000\"\n"
                             "stack_base = \"801FFFF0\"\n[zudeduiler]\nseeds = \"s\"\n";
    EXPECT_EQ(load(text).out_stem, c.stem);
  }
}

TEST_F(GameTomlCodegen, PatchesKeepFileOrder) {
  const CorvaneV4::GameConfig g =
      load(game_toml(patch("Fix", "80010004", "note = \"why\"\n") + patch("fix", "00010000")));
  // Stops the test on a wrong count, since the lines below index both entries.
  ASSERT_EQ(g.patches.size(), 2u);  // ids differing in case are distinct
  EXPECT_EQ(g.patches[0].id, "Fix");
  EXPECT_EQ(g.patches[0].address, 0x80010004u);
  EXPECT_EQ(g.patches[0].expected, 0x24020001u);
  EXPECT_EQ(g.patches[0].replacement, 0x24020002u);
  EXPECT_EQ(g.patches[0].note, "why");
  // The address is stored as written; the physical form serves the duplicate check and does not
  // replace the value.
  EXPECT_EQ(g.patches[1].address, 0x00010000u);
  EXPECT_EQ(g.patches[1].note, "");
}

TEST_F(GameTomlCodegen, FunctionLists) {
  // With load_charge_batch on, a missing or empty load_charge_batch_funcs falls back to hot_funcs,
  // and a list with entries replaces hot_funcs instead of adding to it. With the switch off the
  // batch is empty even though hot_funcs has an entry.
  struct Case {
    std::string keys;
    std::vector<uint32_t> batch;
  } cases[] = {
      {"load_charge_batch = true\nhot_funcs = [\"80010000\", \"80020000\"]\n", {0x80010000, 0x80020000}},
      {"load_charge_batch = true\nhot_funcs = [\"80010000\"]\nload_charge_batch_funcs = []\n", {0x80010000}},
      {"load_charge_batch = true\nhot_funcs = [\"80010000\"]\nload_charge_batch_funcs = [\"80030000\"]\n",
       {0x80030000}},
      {"load_charge_batch = false\nhot_funcs = [\"80010000\"]\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(load(game_toml(c.keys)).load_charge_batch_funcs, c.batch);
  }
  const CorvaneV4::GameConfig g =
      load(game_toml("mod_function_entry_funcs = [\"80010000\", \"80010000\"]\nhot_funcs = [\"1\"]\n"
                     "[data_shards]\nfuncs = [\"80040000\", \"80050000\"]\n"));
  // Repeated entries are kept, in contrast to patches, where a repeated address is an error.
  EXPECT_EQ(g.mod_function_entry_funcs, (std::vector<uint32_t>{0x80010000, 0x80010000}));
  // The one-digit "1" is read as hex and accepted without the alignment rule that patch addresses
  // have.
  EXPECT_EQ(g.hot_funcs, (std::vector<uint32_t>{1}));
  EXPECT_FALSE(g.load_charge_batch);
  EXPECT_EQ(g.data_shard_funcs, (std::vector<uint32_t>{0x80040000, 0x80050000}));
}

TEST_F(GameTomlCodegen, VsyncQuery) {
  const CorvaneV4::GameConfig g = load(game_toml(std::string("[load_accel.vsync_query]\n") + kFiveWords +
                                                 "event_horizon_sites = [\"80060000\"]\n"
                                                 "event_horizon_extra_sites = [\"80070000\", \"80080000\"]\n"
                                                 "event_horizon_any = true\n"));
  // The five addresses all differ, so a field filled from another key's value would show up here.
  EXPECT_EQ(g.vsync_query_func, 0x80020000u);
  EXPECT_EQ(g.vsync_query_counter_addr, 0x80030000u);
  EXPECT_EQ(g.vsync_query_gpustat_ptr_addr, 0x80030004u);
  EXPECT_EQ(g.vsync_query_timer1_ptr_addr, 0x80030008u);
  EXPECT_EQ(g.vsync_query_timer1_cache_addr, 0x8003000Cu);
  EXPECT_EQ(g.event_horizon_sites, (std::vector<uint32_t>{0x80060000}));
  EXPECT_EQ(g.event_horizon_extra_sites, (std::vector<uint32_t>{0x80070000, 0x80080000}));
  EXPECT_TRUE(g.event_horizon_any);

  // Without the five words the site keys are not even read.
  const CorvaneV4::GameConfig none =
      load(game_toml("[load_accel.vsync_query]\nevent_horizon_sites = [\"bad\"]\nevent_horizon_any = true\n"));
  // The text "bad" is itself valid hex, 0xBAD, so reading it would not raise an error; the empty
  // list is what shows that the key was skipped.
  EXPECT_TRUE(none.event_horizon_sites.empty());
  EXPECT_FALSE(none.event_horizon_any);
  // Zero stands for "not configured": leaving out all five words is accepted, while giving just
  // one is the error in FailureTable.
  EXPECT_EQ(none.vsync_query_func, 0u);
}

}  // namespace
