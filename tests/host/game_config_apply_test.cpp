// Handing game.toml to its owners: the frame-rate rule, the values kept for
// later phases, the widescreen hand-off, the overlay region bounds and where
// the overlay capture store is found.
#include <gtest/gtest.h>

#include <fstream>

#include "host/runtime/runtime_settings.h"
#include "host/startup/settings/env_file.h"
#include "host/startup/game_config/game_config_apply.h"
#include "render/gl/targets/gl_wide_layers.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "startup_fixture.h"

using namespace startup_test;
using CorvaneV4::GameConfig;

namespace {

// Rates outside 30 to 240 are stored as 30, as 25 and 241 show. The presenter runs at 60 or more,
// so 45 is kept as the rate but presented at 60, and smoothing is requested from 60 upwards.
TEST(GameConfigApply, FrameRateRule) {
  struct Case {
    int32_t fps;
    int32_t stored, presenter, smooth;
  } cases[] = {
      {25, 30, 60, 0}, {29, 30, 60, 0}, {30, 30, 60, 0},    {45, 45, 60, 0},   {60, 60, 60, 1},
      {120, 120, 120, 1}, {240, 240, 240, 1}, {241, 30, 60, 0}, {300, 30, 60, 0},
  };
  for (const Case& c : cases) {
    // The settings are global to the process; the reset keeps one row's rate from satisfying the
    // next row's checks.
    reset_process_state();
    host_apply_frame_rate(c.fps);
    const HostRuntimeSettings& rt = host_runtime_settings();
    EXPECT_EQ(rt.fps, c.stored) << c.fps;
    EXPECT_EQ(rt.native_presenter_fps, c.presenter) << c.fps;
    EXPECT_EQ(g_host_presentation.smooth_60fps, c.smooth) << c.fps;
    EXPECT_EQ(g_host_present_flag, c.smooth) << c.fps;  // the CPU road's request follows
  }
}

// The player count is held between 1 and 2: 0 becomes 1 and 4 becomes 2. One controller name sets
// both pads, "digital" giving mode 2 and "dualshock" mode 1, and with no name both stay at 1.
TEST(GameConfigApply, KeptValues) {
  struct Case {
    int32_t players;
    const char* controller;  // [runtime] controller, or null
    int32_t kept_players, mode;
  } cases[] = {
      {0, nullptr, 1, 1}, {1, nullptr, 1, 1}, {2, "digital", 2, 2}, {4, "dualshock", 2, 1},
  };
  for (const Case& c : cases) {
    GameConfig config;
    config.players = c.players;
    config.runtime.p1_mode = config.runtime.p2_mode = 2;  // without has_pad_modes these are not taken
    if (c.controller) {
      config.runtime.has_controller = true;
      config.runtime.controller = c.controller;
    }
    HostGameValues game;
    host_keep_game_values(config, &game);
    EXPECT_EQ(game.players, c.kept_players) << c.players;
    EXPECT_EQ(game.pad_mode[0], c.mode) << c.players;
    EXPECT_EQ(game.pad_mode[1], c.mode) << c.players;
  }

  // With has_pad_modes set, the configured modes are taken pad by pad: the first becomes 2, while
  // the second, left at its default in the config, ends as 1.
  GameConfig config;
  config.runtime.has_pad_modes = true;
  config.runtime.p1_mode = 2;
  config.runtime.has_deadzone = true;
  config.runtime.deadzone = 5000;
  config.runtime.has_window_title = true;
  config.runtime.window_title = "Title";
  HostGameValues game;
  host_keep_game_values(config, &game);
  EXPECT_EQ(game.pad_mode[0], 2);
  EXPECT_EQ(game.pad_mode[1], 1);
  EXPECT_EQ(game.deadzone, 5000);
  EXPECT_EQ(game.window_title, "Title");
  EXPECT_EQ(HostGameValues{}.window_title, "OrvandaleValeth");
  // The default of -1 lies outside the usable range, so it can be told apart from a configured
  // deadzone such as the 5000 above.
  EXPECT_EQ(HostGameValues{}.deadzone, -1);
}

// Five entries in four lists give four sites, because 0x80012000 and 0x00012000 are one physical
// address. The result is sorted by physical address, and the merged site carries the combined kind
// 7.
TEST(GameConfigApply, SemanticCullSitesMergeByAddress) {
  GameConfig c;
  c.screen_bias_sites = {0x80012000, 0x80010000};
  c.world_range_sites = {0x80011000};
  c.depth_bound_sites = {0x00012000};  // the same site as the first, in its physical form
  c.xclip_bound_load_sites = {0x80013000};
  const std::vector<HostSemanticCullSite> sites = host_semantic_cull_sites(c);
  // A fatal check, since the loop below indexes four elements.
  ASSERT_EQ(sites.size(), 4u);
  const uint32_t addresses[] = {0x10000, 0x11000, 0x12000, 0x13000};
  const uint8_t kinds[] = {1, 2, 7, 8};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sites[i].address, addresses[i]);
    EXPECT_EQ(sites[i].kind, kinds[i]);
  }

  // The second address is in the uncached 0xA0000000 mirror; it must come back below as the
  // physical 0x00020010.
  c.dome_call_sites = {0x80020000, 0xA0020010};
  c.nw_full_mirror = true;
  // Above the accepted guard width: the hand-over keeps 256 of these 400 pixels.
  c.guard_pixels = 400;
  c.gameplay_state_addr = 0x80070000;
  c.gameplay_state_values = {3, 4};
  c.screen_w_imms.clear();
  c.screen_h_imms = {0xE0};
  host_hand_over_widescreen(c);
  EXPECT_EQ(psx_ws_semantic_cull_site(0x80012000), 7);
  // The lookup takes either address form: the site was listed as 0x80010000 and is found by its
  // physical address. An address in no list gives 0.
  EXPECT_EQ(psx_ws_semantic_cull_site(0x00010000), 1);
  EXPECT_EQ(psx_ws_semantic_cull_site(0x80014000), 0);
  ASSERT_EQ(gte_ws_dome_site_count(), 2);
  EXPECT_EQ(gte_ws_dome_site(1), 0x00020010u);
  // Asking for the full mirror turns the wide fast path off.
  EXPECT_EQ(gl_renderer_get_wide_fast(), 0);
  const gpu_ws::Config& ws = gpu_ws::config();
  EXPECT_EQ(ws.cull_guard_pixels, 256);
  EXPECT_EQ(ws.gate_count, 2);
  // One non-empty list is enough to replace the immediates; the empty one stays.
  EXPECT_EQ(ws.height_imm_count, 1);
}

// The floor comes from the environment first, then from the explicit setting, then from the end of
// the text, and a candidate below 64 KiB is passed over for the next. For load 0x80010000 and size
// 0x6F000 the text ends at physical 0x7F000. The lower bound follows the load address, as 0x20000
// in the third row shows.
TEST(GameConfigApply, OverlayRegionBounds) {
  struct Case {
    const char* name;
    uint32_t load, size;
    bool has_floor;
    uint32_t floor;
    std::optional<std::string> env;
    uint32_t want_floor, want_lo;
  } cases[] = {
      {"defaults without a text range", 0, 0, false, 0, std::nullopt, 0x98000, 0x10000},
      {"text end is the floor", 0x80010000, 0x6F000, false, 0, std::nullopt, 0x7F000, 0x10000},
      {"text starting above 64 KiB", 0x80020000, 0x1000, false, 0, std::nullopt, 0x21000, 0x20000},
      {"explicit floor", 0x80010000, 0x1000, true, 0x800A0000, std::nullopt, 0xA0000, 0x10000},
      {"explicit floor below 64 KiB ignored", 0x80010000, 0x1000, true, 0x8000F000, std::nullopt, 0x11000, 0x10000},
      {"environment wins", 0x80010000, 0x1000, true, 0x800A0000, "0xB0000", 0xB0000, 0x10000},
      {"environment in decimal", 0x80010000, 0x1000, false, 0, "786432", 0xC0000, 0x10000},
      {"environment too small", 0x80010000, 0x1000, false, 0, "0x8000", 0x11000, 0x10000},
  };
  for (const Case& c : cases) {
    // Both globals are put back for each row; the first row has no text range and expects exactly
    // these values to survive.
    g_overlay_region_floor = 0x98000;
    g_text_image_lo = 0x10000;
    // Lives for one pass of the loop, so a floor set by one row does not reach the next.
    ScopedEnv env({{"PSX_OVERLAY_REGION_FLOOR", c.env}});
    GameConfig config;
    config.load_address = c.load;
    config.text_size = c.size;
    config.runtime.has_overlay_region_floor = c.has_floor;
    config.runtime.overlay_region_floor = c.floor;
    testing::internal::CaptureStdout();
    host_set_overlay_region(config);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_overlay_region_floor, c.want_floor) << c.name;
    EXPECT_EQ(g_text_image_lo, c.want_lo) << c.name;
    char line[128];
    // The line keeps the words "game text end" even when the floor came from the setting or the
    // environment, so the same text is expected for each row.
    std::snprintf(line, sizeof line,
                  "corvane: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n", c.want_floor,
                  c.want_lo);
    EXPECT_EQ(out, line) << c.name;
  }
  g_overlay_region_floor = 0x98000;
  g_text_image_lo = 0x10000;
}

// Blanks around names and values and a carriage return at the end are dropped, and so is a
// matching pair of quotes. Unmatched quotes and a lone quote stay part of the value. Comment
// lines, names without an equals sign and other names set nothing.
TEST(CaptureLocation, EnvFileText) {
  struct Case {
    const char* text;
    const char* captures;
    const char* root;
  } cases[] = {
      {"PSX_OVERLAY_CAPTURES=a.json\n", "a.json", ""},
      {"  PSX_OVERLAY_CAPTURE_ROOT =  \"/x y/z\"  \r\n", "", "/x y/z"},
      {"PSX_OVERLAY_CAPTURES='q.json'\nPSX_OVERLAY_CAPTURE_ROOT=r\n", "q.json", "r"},
      {"# PSX_OVERLAY_CAPTURES=no\n\nPSX_OVERLAY_CAPTURES\nOTHER=1\n", "", ""},
      {"PSX_OVERLAY_CAPTURES=\"mixed'\n", "\"mixed'", ""},
      {"PSX_OVERLAY_CAPTURES=\"\n", "\"", ""},
  };
  for (const auto& c : cases) {
    const HostCaptureLocation l = host_parse_env_text(c.text);
    EXPECT_EQ(l.captures_file.string(), c.captures) << c.text;
    EXPECT_EQ(l.capture_root.string(), c.root) << c.text;
  }
}

TEST(CaptureLocation, SearchOrder) {
  ScratchDir dir;
  // Both variables are cleared first because the environment outranks the files, and a value from
  // the developer's shell would hide the search.
  ScopedEnv env({{"PSX_OVERLAY_CAPTURES", std::nullopt}, {"PSX_OVERLAY_CAPTURE_ROOT", std::nullopt}});
  // program_dir's k-th ancestor is a<9-k>; a0 is the ninth.
  fs::path program = dir.path();
  std::vector<fs::path> ancestors;
  for (int i = 0; i <= 9; ++i) {
    program /= "a" + std::to_string(i);
    // Inserting at the front puts the nearest folder first: ancestors[0] is a9, the parent of bin.
    ancestors.insert(ancestors.begin(), program);
  }
  program /= "bin";
  fs::create_directories(program);
  const fs::path project = dir / "project";
  fs::create_directories(project);

  // The search covers the program's folder and seven folders above it. Row 7 puts the file in a3,
  // where it is found; row 8 puts it in a2, one step too far.
  struct Case {
    int ancestor;
    bool found;
  } cases[] = {{0, true}, {3, true}, {7, true}, {8, false}, {9, false}};
  for (const Case& c : cases) {
    const fs::path base = c.ancestor == 0 ? program : ancestors[size_t(c.ancestor - 1)];
    // The stream is a temporary, so the file is written and closed before the lookup on the next
    // line.
    std::ofstream(base / ".corvane.env") << "PSX_OVERLAY_CAPTURES=store.json\n";
    const HostCaptureLocation l = host_capture_location(project, program);
    EXPECT_EQ(l.captures_file, c.found ? base / "store.json" : fs::path()) << c.ancestor;
    // Removed before the next row, since a file left in a nearer folder would be found first.
    fs::remove(base / ".corvane.env");
  }

  // The project root's files come first, its .env before the program's
  // folders; relative values belong to the file's folder.
  std::ofstream(program / ".corvane.env") << "PSX_OVERLAY_CAPTURES=mine.json\n";
  std::ofstream(project / ".env") << "PSX_OVERLAY_CAPTURE_ROOT=caps\n";
  EXPECT_EQ(host_capture_location(project, program).capture_root, project / "caps");
  // A file that names neither setting does not end the search; the .env beside it still supplies
  // the root.
  std::ofstream(project / ".corvane.env") << "UNRELATED=1\n";
  EXPECT_EQ(host_capture_location(project, program).capture_root, project / "caps");

  // The environment wins, relative to the project root and not to the
  // current folder.
  ScopedEnv set({{"PSX_OVERLAY_CAPTURES", "rel/c.json"}});
  const HostCaptureLocation l = host_capture_location(project, program);
  EXPECT_EQ(l.captures_file, project / "rel/c.json");
  // The sources are not mixed: once the environment gives a captures file, the root in the
  // project's .env is left out.
  EXPECT_TRUE(l.capture_root.empty());
}

}  // namespace
