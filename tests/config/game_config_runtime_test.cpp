// game.toml localization, [runtime] and [lumetta_timing] stages.
#include "config/game_config.h"

#include "config/game_toml_fixture.h"

#include <gtest/gtest.h>

using corvane_test::ErrorCase;
using corvane_test::game_toml;

namespace {

// Checks the localization, [runtime] and [lumetta_timing] values that end up in RuntimeConfig. The
// failure table probes values just outside each range and the wording of the errors, while the
// later tests load the limits themselves and show that they are accepted. Many settings have a
// separate has_ flag, and the tests check it together with the value because a default alone
// cannot tell whether the key was given. The small rt and route helpers wrap a body in the table
// it belongs to.
class GameTomlRuntime : public corvane_test::GameTomlTest {};

// The body may open further tables after its own keys, as WarmRoutes does with
// [[runtime.warm_cd_routes]].
std::string rt(const std::string& body) { return game_toml("[runtime]\n" + body); }
// Builds a whole document around one route, so a second route has to be appended with its own
// header, as the "duplicate route" row does.
std::string route(const std::string& body) { return game_toml("[[runtime.warm_cd_routes]]\n" + body); }

TEST_F(GameTomlRuntime, FailureTable) {
  std::string seventeen;
  // The arms run from 0 to 16 and are all different, so the count is the only thing wrong: 17
  // routes against a limit of 16.
  for (int i = 0; i < 17; ++i)
    seventeen += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) + "\nlbas = [1]\n";
  std::string lbas65 = "[0";
  // Adds 1 to 64 after the initial 0, which makes 65 sectors, one more than a route may have.
  for (int i = 1; i < 65; ++i) lbas65 += ", " + std::to_string(i);
  lbas65 += "]";
  // The value follows this prefix in one of two forms: as eight hex digits if it fits 32 bits, so
  // 65535 shows as 0x0000FFFF, and in decimal if it is negative or larger, as with 4294967296.
  constexpr const char* kFloor =
      "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): ";
  // A routes value that is not an array gets the same message as a wrong count. The older single
  // route takes part in the duplicate check, which compares the arm and the first LBA only: [7, 8]
  // and [7] collide under arm 1. The persist directory is refused with a leading slash or
  // backslash, a drive letter or a ".." component, and a backslash counts as a separator there.
  const ErrorCase cases[] = {
      {"debug_port -1", rt("debug_port = -1\n"), "[runtime] debug_port out of range (0..65535): -1"},
      {"debug_port 65536", rt("debug_port = 65536\n"), "[runtime] debug_port out of range (0..65535): 65536"},
      {"debug_port beyond 64 bits", rt("debug_port = 18446744073709551616\n"),
       "[runtime] debug_port out of range (0..65535): 18446744073709551616"},
      {"debug_port as written", rt("debug_port = 1_000_000_000_000_000_000_000\n"),
       "[runtime] debug_port out of range (0..65535): 1_000_000_000_000_000_000_000"},
      {"controller", rt("controller = \"Analog\"\n"),
       "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
      {"instant budget", rt("instant_max_per_frame = 0\n"),
       "[runtime] instant_max_per_frame out of range (1..4096): 0"},
      {"17 routes", game_toml(seventeen), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"empty routes", rt("warm_cd_routes = []\n"), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"routes as a table", rt("warm_cd_routes = { arm_lba = 1, lbas = [1] }\n"),
       "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"route not a table", rt("warm_cd_routes = [{ arm_lba = 1, lbas = [1] }, 5]\n"),
       "[[runtime.warm_cd_routes]] entries must be tables"},
      {"route lacks lbas", route("arm_lba = 1\n"), "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
      {"arm out of range", route("arm_lba = 2147483648\nlbas = [1]\n"),
       "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: 2147483648"},
      {"no sectors", route("arm_lba = 1\nlbas = []\n"),
       "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
      {"65 sectors", route("arm_lba = 1\nlbas = " + lbas65 + "\n"),
       "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
      {"sector out of range", route("arm_lba = 1\nlbas = [1, -5]\n"),
       "[[runtime.warm_cd_routes]] entry 0 LBA out of range: -5"},
      {"route budget", route("arm_lba = 1\nlbas = [1]\ninstant_max_per_frame = 4097\n"),
       "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
      {"duplicate route",
       route("arm_lba = 1\nlbas = [7, 8]\n") + "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [7]\n",
       "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 1 / first LBA 7"},
      {"duplicate of the single route",
       rt("warm_cd_route = { arm_lba = 3, lbas = [4] }\nwarm_cd_routes = [{ arm_lba = 3, lbas = [4] }]\n"),
       "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 3 / first LBA 4"},
      {"single route label", rt("warm_cd_route = { lbas = [4] }\n"),
       "[runtime.warm_cd_route] arm_lba and lbas are required"},
      {"NUL in persist dir", rt("overlay_capture_persist_dir = \"a\\u0000b\"\n"),
       "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
      {"absolute persist dir", rt("overlay_capture_persist_dir = \"/tmp/x\"\n"),
       "runtime.overlay_capture_persist_dir must be project-relative"},
      {"backslash-led persist dir", rt("overlay_capture_persist_dir = \"\\\\share\"\n"),
       "runtime.overlay_capture_persist_dir must be project-relative"},
      {"drive persist dir", rt("overlay_capture_persist_dir = \"C:x\"\n"),
       "runtime.overlay_capture_persist_dir must be project-relative"},
      {"dotdot persist dir", rt("overlay_capture_persist_dir = \"a/../b\"\n"),
       "runtime.overlay_capture_persist_dir must stay inside the project"},
      {"dotdot alone", rt("overlay_capture_persist_dir = \"..\"\n"),
       "runtime.overlay_capture_persist_dir must stay inside the project"},
      {"dotdot after backslash", rt("overlay_capture_persist_dir = \"a\\\\..\"\n"),
       "runtime.overlay_capture_persist_dir must stay inside the project"},
      {"floor integer below", rt("overlay_region_floor = 65535\n"), std::string(kFloor) + "0x0000FFFF"},
      {"floor integer beyond 32 bits", rt("overlay_region_floor = 4294967296\n"), std::string(kFloor) + "4294967296"},
      {"floor negative", rt("overlay_region_floor = -1\n"), std::string(kFloor) + "-1"},
      {"floor string above", rt("overlay_region_floor = \"0x200000\"\n"), std::string(kFloor) + "0x00200000"},
      {"floor float", rt("overlay_region_floor = 1.5\n"), "~bad_cast to integer"},
      {"floor hex", rt("overlay_region_floor = \"x\"\n"),
       "config field 'runtime.overlay_region_floor': expected hex string, got 'x' (stoul)"},
      {"timing", game_toml("[lumetta_timing]\nextra_late = 61\n"),
       "[lumetta_timing] extra_late out of range (0..60): 61"},
      {"timing negative", game_toml("[lumetta_timing]\nextra_early = -1\n"),
       "[lumetta_timing] extra_early out of range (0..60): -1"},
      {"native block hex", rt("overlay_native_block = [\"?\"]\n"),
       "config field 'runtime.overlay_native_block': expected hex string, got '?' (stoul)"},
      {"languages element", game_toml("[localization]\nlanguages = [5]\n"), "~bad_cast to table"},
      {"window_title type", rt("window_title = 5\n"), "~bad_cast to string"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(c.text, c.error);
  }
}

TEST_F(GameTomlRuntime, Defaults) {
  // None of the tables that this file covers is present, so these are the values a minimal
  // game.toml gives.
  const CorvaneV4::RuntimeConfig r = load(game_toml()).runtime;
  EXPECT_EQ(r.language, "en");
  EXPECT_EQ(r.render_mode, "original");
  EXPECT_TRUE(r.openbios);
  EXPECT_TRUE(r.bios_hle);
  EXPECT_TRUE(r.hle_scheduler);
  EXPECT_FALSE(r.fast_boot);
  EXPECT_FALSE(r.bios_hle_keep_intro);
  EXPECT_FALSE(r.overlay_cache);
  EXPECT_FALSE(r.has_debug_port);
  EXPECT_FALSE(r.has_controller);
  EXPECT_FALSE(r.has_overlay_region_floor);
  EXPECT_TRUE(r.warm_cd_routes.empty());
  EXPECT_TRUE(r.languages.empty());
  // The mode below is "stock" with or without the table, so this flag is what shows whether
  // [lumetta_timing] was written at all.
  EXPECT_FALSE(r.has_lumetta_timing);
  EXPECT_EQ(r.lumetta_timing_mode, "stock");
}

// Within [localization], default is read after language and overwrites it; [runtime] is read later
// still. With fr, de and es given in turn, es wins.
TEST_F(GameTomlRuntime, LanguageFollowsTheLastKeyRead) {
  struct Case {
    std::string text;
    const char* language;
  } cases[] = {
      {"[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n", "de"},
      {"[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n[runtime]\nlanguage = \"es\"\n", "es"},
      {"[localization]\nlanguage = \"fr\"\n", "fr"},
  };
  for (const auto& c : cases) EXPECT_EQ(load(game_toml(c.text)).runtime.language, c.language) << c.text;

  const CorvaneV4::RuntimeConfig r =
      load(game_toml("[localization]\nlanguages = [{ code = \"ja\" }, { code = \"\" }, { label = \"none\" }, "
                     "{ code = \"fr\", label = \"Francais\" }]\n"))
          .runtime;
  ASSERT_EQ(r.languages.size(), 2u);
  EXPECT_EQ(r.languages[0].code, "ja");
  // Without a label the code is used as the label.
  EXPECT_EQ(r.languages[0].label, "ja");
  EXPECT_EQ(r.languages[1].label, "Francais");
  // A single table in place of the array is ignored, while a wrong element inside an array is an
  // error in FailureTable.
  EXPECT_TRUE(load(game_toml("[localization]\nlanguages = { code = \"ja\" }\n")).runtime.languages.empty());
}

TEST_F(GameTomlRuntime, RuntimeKeys) {
  const CorvaneV4::GameConfig g =
      load(rt("render_mode = \"Native\"\ndebug_port = 65535\nwindow_title = \"T\"\ncontroller = \"DualShock\"\n"
              "memcard_dir = \"cards\"\ndisc_speed = \"4x\"\ninstant_max_per_frame = 4096\nfast_boot = true\n"
              "openbios = false\noverlay_capture_persist_dir = \"captures\\\\ovl\"\nturbo_loads = false\n"
              "overlay_autocompile_cmd = \"\"\noverlay_autocompile_cmd_tcc = \"tcc x\"\noverlay_backend = \"so\"\n"
              "overlay_region_floor = \"80010000\"\noverlay_native_block = [\"80010000\", \"80020000\"]\n"));
  const CorvaneV4::RuntimeConfig& r = g.runtime;
  EXPECT_EQ(r.render_mode, "native");
  EXPECT_TRUE(r.has_debug_port);
  EXPECT_EQ(r.debug_port, 65535);
  EXPECT_EQ(r.window_title, "T");
  EXPECT_EQ(r.controller, "dualshock");
  // This directory is joined to the project directory, whereas overlay_capture_persist_dir below
  // stays the relative text that was written.
  EXPECT_EQ(r.memcard_dir, dir_ / "cards");
  EXPECT_EQ(r.disc_speed, "4x");
  EXPECT_EQ(r.instant_max_per_frame, 4096);
  EXPECT_TRUE(r.fast_boot);
  EXPECT_FALSE(r.openbios);
  // Two levels of escaping leave one backslash here, and it is not turned into a slash.
  EXPECT_EQ(r.overlay_capture_persist_dir, "captures\\ovl");
  // Flag and value are separate so that an explicit false differs from a key that was not given.
  EXPECT_TRUE(r.has_turbo_loads);
  EXPECT_FALSE(r.turbo_loads);
  EXPECT_FALSE(r.has_offer_turbo_loads);
  // An empty command counts as not set, although the key is in the file.
  EXPECT_FALSE(r.has_overlay_autocompile_cmd);
  EXPECT_TRUE(r.has_overlay_autocompile_cmd_tcc);
  EXPECT_EQ(r.overlay_backend, "so");
  EXPECT_TRUE(r.has_overlay_region_floor);
  // The range check looks at the physical address, 0x10000 here, but the stored value keeps its
  // KSEG0 prefix.
  EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
  EXPECT_EQ(r.overlay_native_block, (std::vector<uint32_t>{0x80010000, 0x80020000}));

  // An unknown render_mode falls back to the default without an error, unlike an unknown
  // controller, which stops the load.
  EXPECT_EQ(load(rt("render_mode = \"gpu\"\n")).runtime.render_mode, "original");
  EXPECT_EQ(load(rt("debug_port = 0\n")).runtime.debug_port, 0);
  // "a...b" is accepted because only a whole ".." component is refused; a plain search for two
  // dots would reject it.
  for (const char* dir : {"captures/ovl", "a...b", ""}) {
    EXPECT_EQ(
        load(rt(std::string("overlay_capture_persist_dir = \"") + dir + "\"\n")).runtime.overlay_capture_persist_dir,
        dir);
  }
  // A bare integer is taken as decimal and a string as hex: 65536 is 0x10000, the lowest floor
  // allowed. Below, A01FFFFF is the highest, 0x1FFFFF, with a KSEG1 prefix.
  EXPECT_EQ(load(rt("overlay_region_floor = 65536\n")).runtime.overlay_region_floor, 0x10000u);
  EXPECT_EQ(load(rt("overlay_region_floor = \"A01FFFFF\"\n")).runtime.overlay_region_floor, 0xA01FFFFFu);
}

TEST_F(GameTomlRuntime, WarmRoutes) {
  // Capture has to start before the load that prints the warning. Comparing the whole captured
  // text also shows that the warning appears once and that nothing else is printed.
  testing::internal::CaptureStderr();
  const CorvaneV4::RuntimeConfig r =
      load(rt("warm_cd_route = { arm_lba = 10, lbas = [11, 12] }\n"
              "[[runtime.warm_cd_routes]]\narm_lba = 10\nlbas = [13]\ninstant_max_per_frame = 1\n"
              "[[runtime.warm_cd_routes]]\narm_lba = 2147483647\nlbas = [0, 2147483647]\n"))
          .runtime;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "corvane: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
  ASSERT_EQ(r.warm_cd_routes.size(), 3u);
  // The deprecated single route is placed ahead of the array's entries, so the list holds three
  // routes.
  EXPECT_EQ(r.warm_cd_routes[0].arm_lba, 10u);
  EXPECT_EQ(r.warm_cd_routes[0].lbas, (std::vector<uint32_t>{11, 12}));
  // The route sets no budget of its own and gets 32.
  EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32);
  EXPECT_EQ(r.warm_cd_routes[1].instant_max_per_frame, 1);  // same arm, other first LBA: kept
  // This is the highest LBA allowed; 2147483648, one more, is refused in FailureTable.
  EXPECT_EQ(r.warm_cd_routes[2].arm_lba, 0x7FFFFFFFu);
}

TEST_F(GameTomlRuntime, Timing) {
  // The table's header alone sets the flag, and the values keep their defaults.
  const CorvaneV4::RuntimeConfig empty = load(game_toml("[lumetta_timing]\n")).runtime;
  EXPECT_TRUE(empty.has_lumetta_timing);
  EXPECT_EQ(empty.lumetta_timing_mode, "stock");
  EXPECT_EQ(empty.lumetta_timing_extra_early, 0);
  // The mode is stored in small letters. The value 60 is the upper limit, and the different
  // extra_late value shows that the two keys do not share a field.
  const CorvaneV4::RuntimeConfig r =
      load(game_toml("[lumetta_timing]\nmode = \"Wide\"\nextra_early = 60\nextra_late = 3\n")).runtime;
  EXPECT_EQ(r.lumetta_timing_mode, "wide");
  EXPECT_EQ(r.lumetta_timing_extra_early, 60);
  EXPECT_EQ(r.lumetta_timing_extra_late, 3);
}

}  // namespace
