// Building the launcher model: the host record copied, the platform profile
// chosen, every setting corrected against what the host offers, and the view
// state the pages switch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "frontend/fake_netplay.h"
#include "launcher/core/launcher_model.h"

namespace {

// Holds the model by value, so one test can keep several builds side by side. s() reads the
// settings inside the model, meaning the values after init has corrected them, not the ones handed
// to build.
struct Built {
  LauncherModel model;
  const ValethLauncherCSettings& s() const { return model.settings_block; }
};

// A model built from a PlayStation host with the given changes.
Built build(const std::function<void(ValethLauncherCHost&)>& host_edit,
            const std::function<void(ValethLauncherCSettings&)>& settings_edit) {
  // Static, so the addresses given to init stay valid after build returns. Both objects are shared
  // by all builds and overwritten by the next one; only the returned Built belongs to the caller.
  static ValethLauncherCHost host;
  static ValethLauncherCSettings settings;
  // Assigning fresh values here and to the settings below keeps a flag or pointer set by one build
  // from leaking into the next.
  host = ValethLauncherCHost{};
  host.platform_name = "PLAYSTATION";
  settings = ValethLauncherCSettings{};
  settings.aa_factor = 1;
  settings.rewind_depth = 100;
  settings.rewind_interval = 4;
  // The edits run last so that they can override the baseline. A caller passes nullptr for no
  // change; that makes an empty std::function, which would throw if it were called unchecked.
  if (host_edit) host_edit(host);
  if (settings_edit) settings_edit(settings);
  Built b;
  // The last argument is a disc path. It is null here, so no build starts with a picked disc; the
  // commit test calls init directly to pass one.
  launcher_model_init(&b.model, &settings, &host, nullptr);
  return b;
}

// One row of the validation table: the host flag that offers the setting, a
// value the setting holds, and what init makes of it with the flag on and
// off.
struct Rule {
  const char* name;
  // Applied to the host for the "on" build only. The "off" build gets the same setting on an
  // unedited host.
  std::function<void(ValethLauncherCHost&)> offer;
  std::function<void(ValethLauncherCSettings&)> set;
  std::function<double(const ValethLauncherCSettings&)> get;
  // Doubles, so that integers, single characters and float sensitivities fit one column. Where a
  // flag gates the check, when_off is usually the raw value: run-ahead 9 becomes 4 when offered
  // and stays 9 when not.
  double when_on, when_off;
};

// Each row builds the same saved setting twice and compares the outcome with both columns. In the
// view mode rows, bit n of aspect_mask allows mode n: mode 2 under mask 2 (only bit 1) drops to 1,
// and mode 1 under mask 4 (only bit 2) drops to 0. Mode 0 is accepted without its bit, and with a
// zero mask the mode is left alone, even at -3.
TEST(LauncherModelInit, ValidationTable) {
  // Turns a pointer to a host flag into an edit that sets this flag. The inner lambda must capture
  // the pointer by value, because the parameter is gone by the time the edit runs.
  const auto f = [](int32_t ValethLauncherCHost::*flag) {
    return [flag](ValethLauncherCHost& h) { h.*flag = 1; };
  };
  // For rows that need no host flag. Both builds then see the same host, so the two expected
  // columns must be equal.
  const auto none = [](ValethLauncherCHost&) {};
  // Some getters pack several fields into one number. Sharp fractional reads filter * 10 + flag,
  // so 31 is filter 3 with the flag on and 10 is filter 1 with it off. The dead zone 3535 is 35 on
  // both sticks, rounded from 37 and copied to the second. The mouse value 1121 is source kind 1,
  // first bind 1, third bind 2 and enabled 1.
  const Rule rules[] = {
      {"rewind depth 70", none, [](auto& s) { s.rewind_depth = 70; }, [](auto& s) { return s.rewind_depth; }, 50, 50},
      {"rewind interval 30", none, [](auto& s) { s.rewind_interval = 30; },
       [](auto& s) { return s.rewind_interval; }, 15, 15},
      {"rom patch enabled without present", f(&ValethLauncherCHost::rom_patch_offered),
       [](auto& s) { s.rom_patch_enabled = 1; }, [](auto& s) { return s.rom_patch_enabled; }, 0, 1},
      {"rom patch enabled and present", f(&ValethLauncherCHost::rom_patch_offered),
       [](auto& s) { s.rom_patch_enabled = s.rom_patch_present = 1; }, [](auto& s) { return s.rom_patch_enabled; },
       1, 1},
      {"rom patch path emptied", none, [](auto& s) { std::strcpy(s.rom_patch_path, "p.ips"); },
       [](auto& s) { return s.rom_patch_path[0]; }, 0, 0},
      {"ff speed 0 takes the minimum", none, [](auto& s) { s.ff_speed = 0; }, [](auto& s) { return s.ff_speed; }, 2,
       2},
      {"ff speed 9 capped by the maximum", [](auto& h) { h.ff_speed_max = 5; }, [](auto& s) { s.ff_speed = 9; },
       [](auto& s) { return s.ff_speed; }, 5, 2},
      {"sharp fractional off under linear", f(&ValethLauncherCHost::sharp_fractional_offered),
       [](auto& s) { s.linear_filter = 3, s.sharp_fractional = 1; },
       [](auto& s) { return s.linear_filter * 10 + s.sharp_fractional; }, 10, 31},
      {"sharp fractional made 0/1", f(&ValethLauncherCHost::sharp_fractional_offered),
       [](auto& s) { s.sharp_fractional = 7; }, [](auto& s) { return s.sharp_fractional; }, 1, 7},
      {"frame blend", f(&ValethLauncherCHost::frame_blend_offered), [](auto& s) { s.frame_blend = 5; },
       [](auto& s) { return s.frame_blend; }, 1, 5},
      {"run-ahead 9", f(&ValethLauncherCHost::run_ahead_offered), [](auto& s) { s.run_ahead = 9; },
       [](auto& s) { return s.run_ahead; }, 4, 9},
      {"run-ahead -2", f(&ValethLauncherCHost::run_ahead_offered), [](auto& s) { s.run_ahead = -2; },
       [](auto& s) { return s.run_ahead; }, 0, -2},
      {"netplay fields cleared", none, [](auto& s) { s.net_session = 1, s.net_peer[0] = 'x'; },
       [](auto& s) { return s.net_session + s.net_peer[0]; }, 0, 0},
      {"adaptive view", f(&ValethLauncherCHost::adaptive_view_offered), [](auto& s) { s.adaptive_view = 4; },
       [](auto& s) { return s.adaptive_view; }, 1, 0},
      {"memory card 2 enabled 0", none, [](auto& s) { s.memcard_enabled[1] = 0; },
       [](auto& s) { return s.memcard_enabled[1]; }, 1, 1},
      {"memory card 1 enabled -1", none, [](auto& s) { s.memcard_enabled[0] = -1; },
       [](auto& s) { return s.memcard_enabled[0]; }, 0, 0},
      {"view mode 2 without its mask bit", [](auto& h) { h.aspect_mask = 2; }, [](auto& s) { s.view_mode = 2; },
       [](auto& s) { return s.view_mode; }, 1, 2},
      {"view mode 2 with only bit 2 missing bit 1", [](auto& h) { h.aspect_mask = 4; },
       [](auto& s) { s.view_mode = 1; }, [](auto& s) { return s.view_mode; }, 0, 1},
      {"view mode -3 under a mask", [](auto& h) { h.aspect_mask = 6; }, [](auto& s) { s.view_mode = -3; },
       [](auto& s) { return s.view_mode; }, 0, -3},
      {"window width 1000", f(&ValethLauncherCHost::window_size_offered), [](auto& s) { s.window_width = 1000; },
       [](auto& s) { return s.window_width; }, 960, 1000},
      {"window width 1600 kept", f(&ValethLauncherCHost::window_size_offered),
       [](auto& s) { s.window_width = 1600; }, [](auto& s) { return s.window_width; }, 1600, 1600},
      {"supersampling 0", f(&ValethLauncherCHost::supersampling_offered), [](auto& s) { s.supersampling = 0; },
       [](auto& s) { return s.supersampling; }, 1, 0},
      {"supersampling 12", f(&ValethLauncherCHost::supersampling_offered), [](auto& s) { s.supersampling = 12; },
       [](auto& s) { return s.supersampling; }, 8, 12},
      {"antialiasing mode 9", none, [](auto& s) { s.aa_mode = 9; }, [](auto& s) { return s.aa_mode; }, 0, 0},
      {"antialiasing factor 3", none, [](auto& s) { s.aa_factor = 3; }, [](auto& s) { return s.aa_factor; }, 4, 4},
      {"TAA factor 16", none, [](auto& s) { s.aa_mode = 3, s.aa_factor = 16; }, [](auto& s) { return s.aa_factor; },
       4, 4},
      {"screen kind 7", f(&ValethLauncherCHost::screen_model_offered), [](auto& s) { s.screen_kind = 7; },
       [](auto& s) { return s.screen_kind; }, 3, 7},
      {"texture filter", f(&ValethLauncherCHost::texture_filter_offered), [](auto& s) { s.texture_filter = 2; },
       [](auto& s) { return s.texture_filter; }, 1, 2},
      {"sprite filter", f(&ValethLauncherCHost::sprite_filter_offered), [](auto& s) { s.sprite_filter = 2; },
       [](auto& s) { return s.sprite_filter; }, 1, 2},
      {"anisotropic 3", f(&ValethLauncherCHost::anisotropic_offered), [](auto& s) { s.anisotropic = 3; },
       [](auto& s) { return s.anisotropic; }, 0, 3},
      {"FMV filter 0", f(&ValethLauncherCHost::fmv_filter_offered), [](auto& s) { s.fmv_filter = 0; },
       [](auto& s) { return s.fmv_filter; }, 4, 0},
      {"renderer 7 without names", f(&ValethLauncherCHost::renderer_offered), [](auto& s) { s.renderer_index = 7; },
       [](auto& s) { return s.renderer_index; }, 1, 7},
      {"frame rate 50", f(&ValethLauncherCHost::frame_rate_offered), [](auto& s) { s.frame_rate = 50; },
       [](auto& s) { return s.frame_rate; }, 30, 50},
      {"vsync 0", f(&ValethLauncherCHost::vsync_offered), [](auto& s) { s.vsync_mode = 0; },
       [](auto& s) { return s.vsync_mode; }, 1, 0},
      {"dead zone 37", f(&ValethLauncherCHost::deadzone_offered), [](auto& s) { s.stick_deadzone[0] = 37; },
       [](auto& s) { return s.stick_deadzone[0] * 100 + s.stick_deadzone[1]; }, 3535, 3700},
      {"dead zone 80", f(&ValethLauncherCHost::deadzone_offered), [](auto& s) { s.stick_deadzone[0] = 80; },
       [](auto& s) { return s.stick_deadzone[1]; }, 50, 0},
      {"mouse without sensitivity", f(&ValethLauncherCHost::mouse_offered),
       [](auto& s) { s.mouse_sensitivity = 0; },
       [](auto& s) { return s.source_kind[0] * 1000 + s.mouse_binds[0] * 100 + s.mouse_binds[2] * 10 + s.mouse_enabled; },
       1121, 0},
      {"mouse sensitivity 0.9", f(&ValethLauncherCHost::mouse_offered), [](auto& s) { s.mouse_sensitivity = 0.9f; },
       [](auto& s) { return s.mouse_sensitivity; }, 0.5, 0.9},
      {"gyro sensitivity 0", f(&ValethLauncherCHost::gyro_offered), [](auto& s) { s.gyro_sensitivity = 0; },
       [](auto& s) { return s.gyro_sensitivity; }, 1, 0},
      {"gyro sensitivity 9", f(&ValethLauncherCHost::gyro_offered), [](auto& s) { s.gyro_sensitivity = 9; },
       [](auto& s) { return s.gyro_sensitivity; }, 4, 9},
  };
  for (const Rule& r : rules) {
    SCOPED_TRACE(r.name);
    // The two builds reuse the same static host and settings one after the other. That works
    // because each result carries its own copy of the corrected settings.
    const auto on = build(r.offer, r.set), off = build(nullptr, r.set);
    // A tolerance is needed for the float rows: 0.9f widened to double differs from 0.9 by about
    // 2e-8, so an exact comparison would fail.
    EXPECT_NEAR(r.get(on.s()), r.when_on, 1e-6);
    EXPECT_NEAR(r.get(off.s()), r.when_off, 1e-6);
  }
}

// Each saved index lies beyond its list. Language 4 of 2 ends at 1 and view mode 9 of 3 at 2, the
// last entries, while the renderer is chosen by its name.
TEST(LauncherModelInit, ListsTheHostGivesClampTheirIndexes) {
  // "Fast GL" does not contain "OpenGL", so the search has to pass over index 1 and stop at 2.
  // Without any names the validation table expects renderer 1 instead.
  const char* const names[] = {"Software", "Fast GL", "OpenGL (Recommended)"};
  const char* const languages[] = {"en", "fr"};
  const char* const views[] = {"4:3", "3:2 (stretched)", "16:9"};
  const Built b = build(
      [&](ValethLauncherCHost& h) {
        h.renderer_offered = 1;
        // Only the pointers go into the host, so the local arrays have to outlive the build call.
        h.renderer_names = names;
        h.renderer_count = 3;
        h.language_names = languages;
        h.language_count = 2;
        h.view_mode_names = views;
        h.view_mode_count = 3;
      },
      [](ValethLauncherCSettings& s) {
        s.renderer_index = 5;
        s.language = 4;
        s.view_mode = 9;
      });
  EXPECT_EQ(b.s().renderer_index, 2);  // the first name holding "OpenGL"
  EXPECT_EQ(b.s().language, 1);
  EXPECT_EQ(b.s().view_mode, 2);
}

// A name is matched without regard to case. When no row matches, or the name is empty or null, the
// features decide: an offered BIOS choice, supersampling or window size leads to the PlayStation
// profile, and none of them to the SNES one.
TEST(LauncherModelInit, PlatformProfiles) {
  struct Case {
    const char* name;
    // Null means that the case offers no feature, so it must be tested before it is used to reach
    // into the host.
    int32_t ValethLauncherCHost::*offer;
    const char* code;
  } cases[] = {
      {"PLAYSTATION", nullptr, "psx"},
      {"playstation", nullptr, "psx"},
      {"Nintendo", nullptr, "nes"},
      {"genesis", nullptr, "genesis"},
      {"Game Boy", nullptr, "gb"},
      {"SEGA MASTER SYSTEM", nullptr, "snes"},  // no row: falls back
      {"SEGA MASTER SYSTEM", &ValethLauncherCHost::bios_select_offered, "psx"},
      {"", &ValethLauncherCHost::supersampling_offered, "psx"},
      {nullptr, &ValethLauncherCHost::window_size_offered, "psx"},
  };
  for (const Case& c : cases) {
    const Built b = build(
        [&](ValethLauncherCHost& h) {
          h.platform_name = c.name;
          if (c.offer) h.*c.offer = 1;
        },
        nullptr);
    EXPECT_STREQ(b.model.platform_info->code, c.code) << (c.name ? c.name : "(null)");
  }
  LauncherModel m;
  launcher_model_init(&m, nullptr, nullptr, nullptr);
  EXPECT_STREQ(m.platform_info->code, "snes");

  // The lookup gives null for a name it does not list, as the NES check at the end relies on.
  // Dereferencing it at once is fine only because PLAYSTATION has a row.
  const LauncherPlatformProfile& psx = *launcher_profile_by_name("PLAYSTATION");
  // An ASSERT, so that a shorter table stops the test before button 23 is read.
  ASSERT_EQ(psx.button_count, 24);
  EXPECT_STREQ(psx.buttons[6].name, "Cross");
  EXPECT_STREQ(psx.buttons[23].name, "R-Stick Right");
  EXPECT_EQ(psx.max_players, 8);
  EXPECT_EQ(psx.media_kind, 1);
  EXPECT_STREQ(psx.pad_image_analog, "pad_analog.tga");
  EXPECT_STREQ(psx.brand_image, "brand_psx.tga");
  EXPECT_STREQ(psx.settings_tabs[4], "hotkeys");
  // The tab list ends with a null entry, here after five tabs; code walking it can stop there
  // instead of needing a count.
  EXPECT_EQ(psx.settings_tabs[5], nullptr);
  ASSERT_EQ(psx.pattern_count, 4);
  EXPECT_STREQ(psx.file_patterns[3], "*.sbi");
  EXPECT_STREQ(psx.filter_text, "PlayStation disc / SBI (.cue/.bin/.car/.sbi)");
  EXPECT_STREQ(launcher_profile_by_name("GAME BOY ADVANCE")->screen_kind_names[4], "Classic");
  // "NES" has no row although "Nintendo" selects the profile whose code is "nes": the lookup goes
  // by platform name, not by code. The pointer is turned into a word so that both outcomes can be
  // compared as text.
  EXPECT_STREQ(launcher_profile_by_name("NES")  ? "row" : "none", "none");  // only the listed names match
}

// The player count is limited by the profile. Zero stands for "not given" and becomes 2 on the
// PlayStation, 12 is cut to its maximum of 8, and -4 is raised to 1. The Game Boy allows 1 and the
// Nintendo 64 allows 4.
TEST(LauncherModelInit, HostCopiesAndPlayers) {
  struct Case {
    const char* platform;
    int32_t players;
    int32_t expected;
  } cases[] = {{"PLAYSTATION", 0, 2}, {"PLAYSTATION", 12, 8}, {"PLAYSTATION", -4, 1}, {"GAME BOY", 4, 1},
               {"NINTENDO 64", 8, 4}};
  for (const Case& c : cases) {
    const Built b = build([&](ValethLauncherCHost& h) { h.platform_name = c.platform, h.players = c.players; },
                          nullptr);
    EXPECT_EQ(b.model.game_players, c.expected) << c.platform << " " << c.players;
  }
  const Built b = build(
      [](ValethLauncherCHost& h) {
        h.title = "Orbit";
        h.media_noun = "Disc";
        // This and the next three values are out of range on purpose. Pad mode 7 is cut to 2 and
        // 11 hotkeys to 8. A fast-forward maximum of 1 below the minimum of 3 is raised to 3, so
        // the range is never inverted.
        h.fixed_pad_mode = 7;
        h.hotkey_count = 11;
        h.ff_speed_min = 3;
        h.ff_speed_max = 1;
        // A lambda without captures converts to the plain function pointer the host record holds.
        // The model is expected to ignore it and still report the toolchain as ready.
        h.rebuild = [](const char*, char*, size_t, char*, size_t, ValethLauncherProgressFn, void*) { return 1; };
      },
      nullptr);
  EXPECT_STREQ(b.model.title, "Orbit");
  // The host gave no subtitle, and the model turns the null into empty text.
  EXPECT_STREQ(b.model.subtitle, "");
  EXPECT_STREQ(b.model.media_noun, "Disc");
  EXPECT_EQ(b.model.fixed_pad_mode, 2);
  EXPECT_EQ(b.model.assist_count, 8);
  EXPECT_EQ(b.model.ff_speed_min, 3);
  EXPECT_EQ(b.model.ff_speed_max, 3);
  EXPECT_EQ(b.model.jobs.rebuild, nullptr);  // build jobs are not available
  EXPECT_EQ(b.model.toolchain_ready, 1);
  EXPECT_EQ(b.model.view, 0u);
  EXPECT_EQ(b.model.exit_code, 0u);
  EXPECT_STREQ(b.model.host_port_text, "7777");
  EXPECT_STREQ(b.model.public_ip_text, "Detecting...");
  EXPECT_EQ(b.model.input_delay_frames, 6);
  EXPECT_EQ(b.model.lobby_max_players, 2);
}

// The lobby service at init: an empty player name takes the service's.
TEST(LauncherModelInit, PlayerNameFromTheLobbyService) {
  // Longer than the model keeps: the name is cut to its first 63 characters.
  const std::string long_name(70, 'n');
  struct Case {
    const char* saved;
    const char* service;  // null: the table has no name query
    std::string expected;
  } cases[] = {
      {"", "Bo", "Bo"},
      {"Ann", "Bo", "Ann"},
      {"", long_name.c_str(), long_name.substr(0, 63)},
      {"", "", ""},
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    // Declared before the build so that the service table is still alive while init and the checks
    // below use it.
    launcher_test::FakeNetplay net;
    net.player_name = c.service ? c.service : "";
    // A missing query is a different case from a query that returns an empty name. Init has to
    // look at the table entry before calling it; both cases leave the player name empty.
    if (!c.service) net.table().player_name = nullptr;
    const Built b = build([&](ValethLauncherCHost& h) { h.netplay_offered = 1, h.netplay_ops = net.ops(); },
                          [&](ValethLauncherCSettings& s) { std::strcpy(s.player_name, c.saved); });
    EXPECT_EQ(b.s().player_name, c.expected) << c.saved << " / " << (c.service ? c.service : "(no query)");
    // The lobby name is made from the name after the service filled it in, not from the saved one.
    // The longest case needs 63 + 8 = 71 characters, and an empty name leaves just "'s Lobby".
    EXPECT_EQ(b.model.host_lobby_name, c.expected + "'s Lobby");
  }
}

// The netplay view opened at start: the host's lobby, the service's lobby
// flag and player limit once the service is connected.
TEST(LauncherModelInit, NetplayAutoOpen) {
  // Two separate conditions are at work. Offering netplay is enough to open view 3, while the
  // lobby name, player count and flag are taken over only when the service is also connected. A
  // seat limit of 4 is used as it is; a limit of 1 is too small and gives 6.
  struct Case {
    bool offered, connected;
    int limit;
    uint32_t view;
    const char* lobby;
    int32_t players;
    uint8_t flag;
  } cases[] = {
      {true, true, 4, 3, "Friday Night", 4, 1},
      {true, true, 1, 3, "Friday Night", 6, 1},  // a limit below 2
      {true, false, 4, 3, "Ann's Lobby", 2, 0},  // not ready: the view alone
      {false, true, 4, 0, "Ann's Lobby", 2, 0},  // no netplay
  };
  for (const Case& c : cases) {
    launcher_test::FakeNetplay net;
    // The fake must be set up before build, since init queries the service while it runs.
    net.connected = c.connected;
    net.seat_limit = c.limit;
    // Any value but 0 or 1 serves here: the model is expected to reduce it to 1.
    net.lobby_flag_a = 5;
    const Built b = build(
        [&](ValethLauncherCHost& h) {
          h.netplay_offered = c.offered;
          h.netplay_ops = net.ops();
          h.netplay_auto_open = 1;
          h.netplay_lobby_name = "Friday Night";
        },
        [](ValethLauncherCSettings& s) { std::strcpy(s.player_name, "Ann"); });
    SCOPED_TRACE(std::string(c.lobby) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(b.model.view, c.view);
    EXPECT_STREQ(b.model.host_lobby_name, c.lobby);
    EXPECT_EQ(b.model.lobby_max_players, c.players);
    EXPECT_EQ(b.model.lobby_flag_a_value, c.flag);
  }
}

TEST(LauncherModelInit, WithoutHostOrSettings) {
  LauncherModel m;
  // Fills the model with junk so that init has to set every field checked below itself. A field it
  // skipped would read as 0x7F bytes instead of happening to be zero.
  std::memset(&m, 0x7F, sizeof m);
  launcher_model_init(&m, nullptr, nullptr, nullptr);
  EXPECT_STREQ(m.title, "Unknown Game");
  EXPECT_STREQ(m.media_noun, "ROM");
  EXPECT_EQ(m.game_players, 2);
  EXPECT_EQ(m.disc_selected, -1);
  EXPECT_EQ(m.disc_loaded, 0);
  EXPECT_STREQ(m.disc_file_name, "(none)");
  EXPECT_EQ(m.bios_ok, 1);  // no BIOS to choose: nothing to judge
  EXPECT_STREQ(m.bios_status_text, "");
  EXPECT_EQ(m.settings_block.volume, 0);
  // Missing settings start as zeros but still go through the correction: volume 0 is valid and
  // stays, while rewind interval 0 becomes 15.
  EXPECT_EQ(m.settings_block.rewind_interval, 15);
  launcher_model_commit(&m, nullptr);  // nothing to copy into
  // Neither of these two calls has a result to check. The test passes if both return on null.
  launcher_model_init(nullptr, nullptr, nullptr, nullptr);
}

TEST(LauncherModelInit, SelectedDiscOfASet) {
  // Eight rows, while one case below claims a count of 9, so a read guided by the count alone
  // would run past the array.
  static const ValethLauncherCDisc discs[8] = {{1, nullptr, ""}, {2, nullptr, ""}, {3, nullptr, ""},
                                               {4, nullptr, ""}, {5, nullptr, ""}, {6, nullptr, ""},
                                               {7, nullptr, ""}, {8, nullptr, ""}};
  // The saved number counts discs from 1 and the selection from 0, so 3 gives 2. Out-of-range
  // numbers go to the nearest end: 12 of 8 gives 7, and 0 or -3 gives 0. With no rows or a count
  // of 0 nothing can be selected, which is -1.
  struct Case {
    int32_t saved, count;
    const ValethLauncherCDisc* rows;
    int32_t selected;
  } cases[] = {{12, 8, discs, 7}, {0, 8, discs, 0}, {-3, 8, discs, 0}, {3, 8, discs, 2},
               {2, 9, discs, 1},  {2, 8, nullptr, -1}, {2, 0, discs, -1}};
  for (const Case& c : cases) {
    const Built b = build([&](ValethLauncherCHost& h) { h.discs = c.rows, h.disc_count = c.count; },
                          [&](ValethLauncherCSettings& s) { s.selected_disc = c.saved; });
    EXPECT_EQ(b.model.disc_selected, c.selected) << c.saved << " of " << c.count;
  }
}

TEST(LauncherModelInit, PadModes) {
  // The fixed mode overrides the saved one unless the host lets each player choose. The last case
  // keeps mode 0 although the fixed mode is 2, because the whole check depends on input sources
  // being offered.
  struct Case {
    bool sources, per_player;
    int32_t fixed, source, mode, expected;
  } cases[] = {
      {true, false, 2, 2, 1, 2},  // every player gets the fixed mode
      {true, true, 2, 2, 0, 1},   // 0 becomes analog
      {true, true, 2, 1, 1, 2},   // a keyboard player is digital
      {true, true, 2, 2, 2, 2},
      {false, false, 2, 2, 0, 0},  // without input sources nothing is checked
  };
  for (const Case& c : cases) {
    const Built b = build(
        [&](ValethLauncherCHost& h) {
          h.input_sources_offered = c.sources;
          h.pad_mode_offered = c.per_player;
          h.fixed_pad_mode = c.fixed;
        },
        [&](ValethLauncherCSettings& s) { s.source_kind[3] = c.source, s.pad_mode[3] = c.mode; });
    // Index 3 is the fourth player, while this host leaves the player count at its default of 2.
    // The correction therefore has to cover players beyond those in the game.
    EXPECT_EQ(b.s().pad_mode[3], c.expected);
  }
}

TEST(LauncherModelInit, DefaultButtonLabels) {
  const Built b = build(nullptr, nullptr);
  const char* const keys[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
  // The keys follow the order of the profile's buttons, so button 6, Cross, gets "S". Only the
  // first player has default keys, and only for the first twelve buttons; the rest of the 24 read
  // "(unbound)".
  for (int r = 0; r < 12; ++r) EXPECT_STREQ(b.model.key_labels[0][r], keys[r]);
  for (int r = 12; r < 24; ++r) EXPECT_STREQ(b.model.key_labels[0][r], "(unbound)");
  for (int r = 0; r < 24; ++r) {
    EXPECT_STREQ(b.model.key_labels[1][r], "(unbound)");
    EXPECT_STREQ(b.model.pad_labels[0][r], "(unbound)");
    EXPECT_STREQ(b.model.pad_labels[1][r], "(unbound)");
  }
  // Empty text differs from "(unbound)": labels are written for the first two players only, so the
  // third player's row was never filled.
  EXPECT_STREQ(b.model.key_labels[2][0], "");
  // A profile of eight buttons labels eight rows.
  const Built nes = build([](ValethLauncherCHost& h) { h.platform_name = "NINTENDO"; }, nullptr);
  // Row 7 is the last of eight buttons. Row 8 stays empty rather than "(unbound)", since labelling
  // stops at the profile's button count.
  EXPECT_STREQ(nes.model.key_labels[0][7], "A");
  EXPECT_STREQ(nes.model.key_labels[0][8], "");
}

// The host's callbacks seen by init: the memory-card summary of both slots.
int g_summary_calls;
// Stands in for the host's card reader. Returning 0 means the card could not be read, and out is
// then left untouched.
int summary(const char* path, ValethLauncherCMemcardSummary* out) {
  ++g_summary_calls;
  if (std::string(path) == "bad.mcd") return 0;
  out->formatted = 1;
  out->used_count = 2;
  // The first and the last of the fifteen blocks. Block i becomes bit i of the model's mask, so
  // the expected mask is 1 + (1 << 14) = 0x4001.
  out->used[0] = out->used[14] = 1;
  return 1;
}

TEST(LauncherModelInit, MemoryCardsAreSummarised) {
  // The counter is global, so it is cleared for the count below to cover this build alone.
  g_summary_calls = 0;
  const Built b = build([](ValethLauncherCHost& h) { h.memcard_summary = summary; },
                        [](ValethLauncherCSettings& s) {
                          std::strcpy(s.memcard_paths[0], "card1.mcd");
                          std::strcpy(s.memcard_paths[1], "bad.mcd");
                        });
  // One call for each slot; the unreadable card is not tried again.
  EXPECT_EQ(g_summary_calls, 2);
  EXPECT_EQ(b.model.memcard_used_mask[0], 0x4001);
  EXPECT_EQ(b.model.memcard_summary_ok[0], 1);
  EXPECT_EQ(b.model.memcard_formatted[0], 1);
  EXPECT_EQ(b.model.memcard_summary_ok[1], 0);
  EXPECT_STREQ(b.s().memcard_paths[0], "card1.mcd");
  // A failed summary only marks the slot as unread. The path the user chose is kept.
  EXPECT_STREQ(b.s().memcard_paths[1], "bad.mcd");
}

TEST(LauncherModel, ViewsAndDefaults) {
  Built b = build(nullptr, nullptr);
  LauncherModel& m = b.model;
  launcher_model_set_view(&m, 3);
  // Set after the first switch, because changing the view clears it. Selecting the current view
  // again keeps the request, the invalid view 10 is ignored, and the real change to view 1 drops
  // it.
  m.lobby_connect_requested = 1;
  launcher_model_set_view(&m, 3);
  EXPECT_EQ(m.lobby_connect_requested, 1);
  launcher_model_set_view(&m, 10);
  EXPECT_EQ(m.view, 3u);
  launcher_model_set_view(&m, 1);
  EXPECT_EQ(m.view, 1u);
  EXPECT_EQ(m.lobby_connect_requested, 0);
  // Opens the controller view for a player, with the index held to 0 through 7: -3 becomes 0 and 9
  // becomes 7.
  launcher_model_open_config(&m, -3);
  EXPECT_EQ(m.view, 2u);
  EXPECT_EQ(m.capture_player, 0);
  launcher_model_open_config(&m, 9);
  EXPECT_EQ(m.capture_player, 7);
  const char* const names[] = {"Dashboard", "Settings", "Controller", "Netplay", "Mods", "Assist Tools",
                               "Credits", "Lobby"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(launcher_view_name(i), names[i]);
  EXPECT_STREQ(launcher_view_name(8), "?");
  EXPECT_STREQ(launcher_view_name(-1), "?");

  // Without host defaults nothing is restored and no confirmation opens.
  m.settings_block.volume = 40;
  EXPECT_EQ(launcher_model_can_restore_defaults(&m), 0);
  EXPECT_EQ(launcher_model_can_restore_defaults(nullptr), 0);
  launcher_model_request_restore_defaults(&m);
  EXPECT_EQ(m.restore_pending, 0);
  launcher_model_restore_defaults(&m);
  EXPECT_EQ(m.settings_block.volume, 40);

  // Static, so the lambda can name it without a capture and the host's pointer still holds when
  // the restore reads it, after build has returned.
  static ValethLauncherCSettings defaults{};
  defaults.volume = 80;
  // This value and the next are out of range, to show that restored defaults are corrected as
  // well: 30 becomes 15, 7 becomes 4, and the unset rewind depth of 0 becomes 50. Run-ahead is
  // limited here although this host does not offer it, unlike at init, where the value is then
  // left as it is.
  defaults.rewind_interval = 30;
  defaults.run_ahead = 7;
  Built d = build([](ValethLauncherCHost& h) { h.default_settings = &defaults; }, nullptr);
  EXPECT_EQ(launcher_model_can_restore_defaults(&d.model), 1);
  launcher_model_request_restore_defaults(&d.model);
  EXPECT_EQ(d.model.restore_pending, 1);
  launcher_model_cancel_restore_defaults(&d.model);
  EXPECT_EQ(d.model.restore_pending, 0);
  // The cancel above closed the confirmation, so it is opened again to show that the restore
  // itself closes it.
  launcher_model_request_restore_defaults(&d.model);
  launcher_model_restore_defaults(&d.model);
  EXPECT_EQ(d.model.restore_pending, 0);
  EXPECT_EQ(d.s().volume, 80);
  EXPECT_EQ(d.s().rewind_interval, 15);
  EXPECT_EQ(d.s().rewind_depth, 50);
  EXPECT_EQ(d.s().run_ahead, 4);
}

TEST(LauncherModel, CommitCopiesTheSettingsAndThePick) {
  Built b = build(nullptr, [](ValethLauncherCSettings& s) { s.volume = 33; });
  ValethLauncherCSettings out;
  // Junk in every byte, so that disc_picked reads 0 below only if commit wrote it.
  std::memset(&out, 0x11, sizeof out);
  launcher_model_commit(&b.model, &out);
  EXPECT_EQ(out.volume, 33);
  EXPECT_EQ(out.disc_picked, 0);
  LauncherModel m;
  // A disc path given at start counts as a pick. The model shows just the file name from it, and
  // the commit into the same record turns disc_picked from 0 to 1.
  launcher_model_init(&m, nullptr, nullptr, "/g/game.cue");
  EXPECT_STREQ(m.disc_file_name, "game.cue");
  launcher_model_commit(&m, &out);
  EXPECT_EQ(out.disc_picked, 1);
}

}  // namespace
