// What start-up hands the launcher (the host record, its disc rows and the
// settings block) and what it takes back when the player presses play.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "host/osd/osd.h"
#include "host/runtime/runtime_settings.h"
#include "host/input/player_input.h"
#include "host/startup/launcher/launcher_choices.h"
#include "host/startup/launcher/launcher_phase.h"
#include "launcher/core/launcher_entry.h"
#include "host/startup/launcher/launcher_record.h"
#include "host/startup/settings/settings_phase.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_model.h"
#include "runtime/devices/sio/memcard.h"
#include "startup_fixture.h"
#include "support/virtual_pad.h"
#include "support/xvfb.h"

using namespace startup_test;

namespace {

TEST(LauncherRecord, RegionFromGameId) {
  struct Case {
    const char* id;
    const char* region;
  } cases[] = {
      {"SLUS-01234", "(USA)"}, {"scus_942", "(USA)"},   {"LSP-99001", "(USA)"},  {"SLES-02345", "(Europe)"},
      {"SCES", "(Europe)"},    {"SLPM-86000", "(Japan)"}, {"SCPS-10001", "(Japan)"}, {"SLPS", "(Japan)"},
      {"SLKA-25001", ""},      {"LS", ""},               {"", ""},               {"PAPX-90001", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(host_region_from_id(c.id), c.region) << c.id;
}

class LauncherRun : public testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    program = (dir / "bin/corvane").string();
    fs::create_directories(dir / "bin");
    state.session.settings_path = dir / "bin/settings.toml";
  }

  void fill() {
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_apply_user_settings(&state, program.c_str(), &error)) << error;
    testing::internal::GetCapturedStdout();
    host_fill_launcher_run(state, program.c_str(), &run);
  }

  ScratchDir dir;
  std::string program;
  HostStartupState state;
  HostLauncherRun run;
};

TEST_F(LauncherRun, HostRecordOffers) {
  struct Case {
    bool widescreen, ultrawide;
    int32_t bits;
    std::vector<std::string> labels;
  } cases[] = {
      {false, false, 0, {"4:3", "3:2 (stretched)"}},
      {true, false, 3, {"4:3", "3:2 (stretched)", "16:9"}},
      {false, true, 5, {"4:3", "3:2 (stretched)", "21:9"}},
      {true, true, 7, {"4:3", "3:2 (stretched)", "16:9", "21:9"}},
  };
  for (const Case& c : cases) {
    state = HostStartupState{};
    state.game.offer_widescreen = c.widescreen;
    state.game.offer_ultrawide = c.ultrawide;
    fill();
    const ValethLauncherCHost& h = run.host;
    EXPECT_EQ(h.aspect_mask, uint32_t(c.bits));
    ASSERT_EQ(h.view_mode_count, int32_t(c.labels.size()));
    for (size_t i = 0; i < c.labels.size(); ++i) EXPECT_EQ(h.view_mode_names[i], c.labels[i]);
    EXPECT_EQ(h.widescreen_offered, c.widescreen);
    EXPECT_EQ(h.host_view_flag, c.widescreen);
  }

  // Without game.toml: no title, one player, the PSX window title, no
  // disc rows, the host's checks in their slots.
  const ValethLauncherCHost& h = run.host;
  EXPECT_EQ(h.title, nullptr);
  EXPECT_EQ(h.subtitle, nullptr);
  EXPECT_EQ(h.players, 1);
  EXPECT_EQ(run.window_title, "PSX - Launcher");
  EXPECT_EQ(h.discs, nullptr);
  EXPECT_EQ(h.disc_count, 0);
  EXPECT_STREQ(h.platform_name, "PLAYSTATION");
  EXPECT_STREQ(h.platform_code, "psx");
  EXPECT_STREQ(h.media_noun, "Disc");
  EXPECT_EQ(h.renderer_count, 2);
  EXPECT_STREQ(h.renderer_names[1], "OpenGL (Recommended)");
  EXPECT_EQ(h.hotkey_count, 2);
  EXPECT_STREQ(h.hotkey_names[1], "Fast-forward toggle");
  EXPECT_NE(h.bios_check, nullptr);
  EXPECT_NE(h.disc_check, nullptr);
  EXPECT_NE(h.sbi_import, nullptr);
  EXPECT_EQ(h.memcard_summary, &psx_memcard_summary);
  EXPECT_NE(h.mod_provider, nullptr);
  EXPECT_STREQ(h.binds_path, (dir / "bin/config.ini").c_str());
  EXPECT_STREQ(h.binds_path2, (dir / "bin/keybinds.ini").c_str());
  // What this host offers and what it leaves to other consoles' hosts.
  EXPECT_EQ(h.input_sources_offered, 1);
  EXPECT_EQ(h.window_size_offered, 1);
  EXPECT_EQ(h.renderer_offered, 0);
  EXPECT_EQ(h.rewind_offered, 0);  // no game entry address: no rewind
  EXPECT_EQ(h.hotkeys_offered, 1);
  EXPECT_EQ(h.build_jobs_available, 0);
  EXPECT_EQ(h.netplay_ops, nullptr);
}

TEST_F(LauncherRun, GameAndDiscRows) {
  state.game.name = "Orbit";
  state.game.id = "SLES-12345";
  state.game.players = 2;
  state.game.lock_mode = true;
  state.game.pad_mode[0] = 2;
  state.game.offer_vulkan = true;
  state.game.languages = {{"en", "English"}, {"fr", "Fran\u00e7ais"}};
  state.game.discs = {dir / "d1.bin", fs::path()};
  dir.write("d1.bin", "");
  fill();
  const ValethLauncherCHost& h = run.host;
  EXPECT_STREQ(h.title, "Orbit");
  EXPECT_STREQ(h.subtitle, "(Europe)");
  EXPECT_EQ(run.window_title, "Orbit - Launcher");
  EXPECT_EQ(h.players, 2);
  EXPECT_EQ(h.pad_mode_offered, 0);
  EXPECT_EQ(h.fixed_pad_mode, 2);
  EXPECT_EQ(h.renderer_count, 3);
  ASSERT_EQ(h.language_count, 2);
  EXPECT_STREQ(h.language_names[1], "fr");
  ASSERT_EQ(h.disc_count, 2);
  EXPECT_EQ(h.discs[0].number, 1);
  EXPECT_EQ(h.discs[1].number, 2);
  EXPECT_EQ(h.discs[0].label, nullptr);
  EXPECT_STREQ(h.discs[0].default_image, (dir / "d1.bin").c_str());
  EXPECT_STREQ(h.discs[1].default_image, "");
}

TEST_F(LauncherRun, SettingsBlockCarriesTheEffectiveValues) {
  dir.write("bin/settings.toml",
            "[video]\nsupersampling = 3\naspect_ratio = \"3:2\"\n[audio]\nvolume = 55\n"
            "[controller]\np1_device = \"DualSense\"\np1_deadzone = 3277\n[bios]\npath = \"missing.bin\"\n");
  state.game.offer_widescreen = true;
  fill();
  const ValethLauncherCSettings& b = run.block;
  EXPECT_EQ(b.supersampling, 3);
  EXPECT_EQ(b.volume, 55);
  EXPECT_EQ(b.view_mode, 1);  // "3:2 (stretched)"
  EXPECT_EQ(b.source_kind[0], 2);
  EXPECT_STREQ(b.pad_guid[0], "DualSense");
  EXPECT_EQ(b.source_kind[1], 0);
  EXPECT_EQ(b.pad_deadzone[0], 10);
  EXPECT_EQ(b.assist_pads[0], 1528);
  // A BIOS path that resolves to nothing is not offered back.
  EXPECT_FALSE(run.settings.bios_path.present);
  EXPECT_STREQ(b.bios_path, "");
  EXPECT_TRUE(run.settings.supersampling.present);
}

TEST_F(LauncherRun, PlayersChoicesAreTaken) {
  state.game.discs = {};
  fill();
  ValethLauncherCSettings& b = run.block;
  b.assist_pads[0] = 27;
  b.assist_pads[1] = 27;
  b.source_kind[0] = 1;
  b.source_kind[1] = 2;
  b.pad_deadzone[1] = 15;
  b.aa_mode = 3;
  b.aa_factor = 8;
  b.frame_rate = 241;
  b.volume = 30;
  b.view_mode = 1;  // "3:2 (stretched)"
  std::snprintf(b.bios_path, sizeof b.bios_path, "%s", "");
  host_runtime_settings().frame_interpolation = 1;
  testing::internal::CaptureStdout();
  host_apply_launcher_choices(&run, &state, program.c_str());
  testing::internal::GetCapturedStdout();

  const HostRuntimeSettings& rt = host_runtime_settings();
  EXPECT_EQ(state.session.fast_forward_pad, 1528);
  EXPECT_EQ(state.session.fast_forward_toggle_pad, 0);
  EXPECT_EQ(state.session.device[0], "keyboard");
  EXPECT_EQ(state.session.device[1], "gamepad");  // no pad named: any gamepad
  EXPECT_EQ(state.session.port_deadzone[1], 15 * 32767 / 100);
  EXPECT_EQ(rt.antialiasing_factor, 4);
  EXPECT_EQ(rt.fps, 30);
  EXPECT_EQ(rt.native_presenter_fps, 60);
  EXPECT_EQ(g_host_presentation.smooth_60fps, 0);
  EXPECT_EQ(rt.frame_interpolation, 0);
  EXPECT_EQ(g_host_presentation.display_aspect_num, 4);
  EXPECT_EQ(rt.display_stretch_num, 3);
  EXPECT_EQ(host_volume_get(), 30);

  // No BIOS chosen: bios.cfg is emptied and the shipped image is the BIOS.
  EXPECT_EQ(read_file(dir / "bin/bios.cfg"), "\n");
  EXPECT_STREQ(state.bios_path, "bios/openbios.bin");
  // The settings are saved where they were read from.
  const std::string saved = read_file(dir / "bin/settings.toml");
  EXPECT_NE(saved.find("fast_forward_pad = 1528"), std::string::npos) << saved;
  EXPECT_NE(saved.find("volume = 30"), std::string::npos) << saved;
}

// A game whose entry address is known offers rewind: the launcher gets its
// settings and its choice is taken and saved; without the address the
// choice is left alone.
TEST_F(LauncherRun, RewindIsOfferedForAGameWithItsEntryAddress) {
  dir.write("bin/settings.toml", "[video]\nrewind_depth = 100\nrewind_interval = 8\n");
  for (const uint32_t entry : {0x80010000u, 0u}) {
    SCOPED_TRACE(entry);
    reset_process_state();
    state = HostStartupState{};
    state.session.settings_path = dir / "bin/settings.toml";
    state.game.entry_pc = entry;
    fill();
    EXPECT_EQ(run.host.rewind_offered, entry != 0);
    ValethLauncherCSettings& b = run.block;
    EXPECT_EQ(b.rewind_enabled, 0);
    EXPECT_EQ(b.rewind_depth, 100);
    EXPECT_EQ(b.rewind_interval, 8);
    b.rewind_enabled = 1;
    b.rewind_depth = 150;
    b.rewind_interval = 4;
    testing::internal::CaptureStdout();
    host_apply_launcher_choices(&run, &state, program.c_str());
    testing::internal::GetCapturedStdout();
    const HostRuntimeSettings& rt = host_runtime_settings();
    const CorvaneV4::UserSettings saved = CorvaneV4::load_user_settings(dir / "bin/settings.toml");
    EXPECT_EQ(rt.rewind, entry != 0);
    EXPECT_EQ(saved.rewind.value, entry != 0);
    EXPECT_EQ(saved.rewind_depth.value, entry ? 150 : 100);
    EXPECT_EQ(saved.rewind_interval.value, entry ? 4 : 8);
    dir.write("bin/settings.toml", "[video]\nrewind_depth = 100\nrewind_interval = 8\n");
  }
}

TEST_F(LauncherRun, ChosenBiosAndDiscAreRemembered) {
  state.runtime_state_arg = "rs";
  fs::create_directories(dir / "bin/rs");
  dir.write("bios/scph.bin", std::string(16, '\0'));
  dir.write("disc.bin", "");
  fill();
  ValethLauncherCSettings& b = run.block;
  run.host.bios_select_offered = 1;
  std::snprintf(b.bios_path, sizeof b.bios_path, "%s", (dir / "bios/../bios/scph.bin").c_str());
  b.disc_picked = 1;
  std::snprintf(run.chosen_image, sizeof run.chosen_image, "%s", (dir / "disc.bin").c_str());
  b.frame_rate = 120;
  testing::internal::CaptureStdout();
  host_apply_launcher_choices(&run, &state, program.c_str());
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(read_file(dir / "bin/bios.cfg"), (dir / "bios/scph.bin").string() + "\n");
  EXPECT_STREQ(state.bios_path, (dir / "bios/scph.bin").c_str());
  EXPECT_TRUE(state.bios_explicit);
  EXPECT_EQ(read_file(dir / "bin/disc.cfg"), (dir / "disc.bin").string() + "\n");
  EXPECT_EQ(state.session.disc_path, dir / "disc.bin");
  EXPECT_EQ(host_runtime_settings().native_presenter_fps, 120);
  EXPECT_EQ(g_host_presentation.smooth_60fps, 1);
  // Under --runtime-state the settings go back to the runtime-state folder.
  EXPECT_FALSE(fs::exists(dir / "bin/settings.toml"));
  const std::string saved = read_file(dir / "bin/rs/settings.toml");
  EXPECT_NE(saved.find((dir / "bios/scph.bin").string()), std::string::npos) << saved;
}

// The whole road with no change in the launcher: settings.toml read by
// start-up, the records filled, the model built and committed, the choices
// taken back. What comes back is what went in, less the corrections the
// model makes (a window width it does not list, the D-pad mode of a
// keyboard player).
TEST_F(LauncherRun, PlayWithoutChangesGivesBackTheStartValues) {
  const fs::path bios = dir.write("bios/scph.bin", std::string(16, '\0'));
  const fs::path disc = dir.write("disc.bin", "");
  const fs::path card = dir / "cards/one.mcd";
  dir.write("bin/settings.toml",
            "[video]\nrenderer = \"opengl\"\nsupersampling = 3\nwindow_width = 1000\nantialiasing = \"taa\"\n"
            "antialiasing_factor = 8\ntexture_filtering = \"bilinear\"\nsprite_filtering = \"bilinear\"\n"
            "anisotropic_filtering = 4\ngeometry_correction = true\nperspective_texturing = true\n"
            "dithering = false\ncrt_filter = \"crt\"\nscanlines = true\nscanline_strength = 0.25\n"
            "fullscreen = 1\nvsync = \"adaptive\"\nfps = 120\naspect_ratio = \"16:9\"\n"
            "[audio]\nvolume = 55\nfrequency = 48000\nspu_hq = true\n"
            "[hotkeys]\nfast_forward_pad = 1272\nfast_forward_toggle_pad = 1528\n"
            "[controller]\np1_device = \"keyboard\"\np1_mode = \"analog\"\np1_deadzone = 3277\n"
            "p2_device = \"DualSense\"\np2_deadzone = 6554\nmultitap = false\nmultitap_analog = false\n"
            "[bios]\npath = \"" + bios.string() + "\"\n"
            "[disc]\npath = \"" + disc.string() + "\"\n"
            "[memcard]\ncard1 = \"" + card.string() + "\"\nenable2 = false\n");
  state.game.offer_widescreen = true;
  fill();
  const CorvaneV4::UserSettings start = run.settings;
  const HostSessionValues start_session = state.session;
  const HostRuntimeSettings start_rt = host_runtime_settings();
  ASSERT_EQ(start.window_width.value, 1000);
  ASSERT_EQ(start_session.pad_mode[0], 1);

  LauncherModel model;
  launcher_model_init(&model, &run.block, &run.host, start_session.disc_path.c_str());
  launcher_model_commit(&model, &run.block);
  std::snprintf(run.chosen_image, sizeof run.chosen_image, "%s", launcher_model_effective_rom_path(&model));
  testing::internal::CaptureStdout();
  host_apply_launcher_choices(&run, &state, program.c_str());
  testing::internal::GetCapturedStdout();

  CorvaneV4::UserSettings want = start;
  want.window_width.set(960);
  want.player_mode.set(0, 2);
  // Frame interpolation belongs to the mods and is not kept by a launch.
  want.frame_interpolation = {};
  want.frame_interpolation_fps = {};
  EXPECT_EQ(read_file(dir / "bin/settings.toml"), CorvaneV4::format_user_settings(want));
  EXPECT_TRUE(run.settings == want);

  const HostSessionValues& s = state.session;
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(s.device[p], start_session.device[p]) << p;
    EXPECT_EQ(s.port_deadzone[p], start_session.port_deadzone[p]) << p;
    EXPECT_EQ(s.card_path[p], start_session.card_path[p]) << p;
  }
  EXPECT_EQ(s.disc_path, start_session.disc_path);
  EXPECT_EQ(s.multitap_analog, start_session.multitap_analog);
  EXPECT_EQ(s.fast_forward_pad, start_session.fast_forward_pad);
  EXPECT_EQ(s.fast_forward_toggle_pad, start_session.fast_forward_toggle_pad);
  const HostRuntimeSettings& rt = host_runtime_settings();
  EXPECT_EQ(rt.renderer, start_rt.renderer);
  EXPECT_EQ(rt.window_width, 960);
  EXPECT_EQ(s.pad_mode[0], 2);
  EXPECT_EQ(s.pad_mode[1], start_session.pad_mode[1]);
  EXPECT_EQ(rt.antialiasing_factor, start_rt.antialiasing_factor);
  EXPECT_EQ(rt.vsync_mode, start_rt.vsync_mode);
  EXPECT_EQ(rt.screen_model, start_rt.screen_model);
  EXPECT_EQ(rt.scanlines, start_rt.scanlines);
  EXPECT_EQ(rt.audio_frequency, start_rt.audio_frequency);
  EXPECT_EQ(rt.fps, 120);
  EXPECT_EQ(host_volume_get(), 55);
  EXPECT_STREQ(state.bios_path, bios.c_str());
}

// The launcher window on X11 (an Xvfb of the test's own) with the record
// start-up builds: the script switches to the settings view, shoots and
// closes; the window has its placed size and the block goes back untouched.
TEST_F(LauncherRun, WindowUnderXvfbWithTheStartupRecord) {
  if (!test_support::Xvfb::available()) GTEST_SKIP() << "no Xvfb at " << test_support::Xvfb::program();
  test_support::Xvfb x;
  ASSERT_TRUE(x.start("1280x1024x24")) << "Xvfb did not start";
  fill();
  const fs::path shot = dir / "a.png";
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] :
         {std::pair{"DISPLAY", x.display().c_str()}, {"SDL_VIDEO_DRIVER", "x11"},
          {"DUD_FORCE_USABLE_BOUNDS", "1280x1000"}}) {
      setenv(name, value, 1);
    }
    const std::string script = "view:settings;wait:3;shot:" + shot.string() + ";quit";
    setenv("DUD_SCRIPT", script.c_str(), 1);
    if (!freopen((dir / "err.txt").c_str(), "w", stderr)) _exit(9);
    const ValethLauncherCSettings before = run.block;
    char out[64] = "untouched";
    const int r = valeth_launcher_run_window(run.window_title.c_str(), &run.block, &run.host, nullptr,
                                             "/d/game.cue", out, sizeof out);
    const bool same = std::memcmp(&before, &run.block, sizeof before) == 0 && std::strcmp(out, "untouched") == 0;
    fflush(stderr);
    _exit(r == VALETH_LAUNCHER_CLOSED && same ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string err = read_file(dir / "err.txt");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
  EXPECT_NE(err.find("[dbg] shot -> " + shot.string() + " (1100x880)\n"), std::string::npos) << err;
  // The PNG's header names its size.
  const std::string png = read_file(shot);
  ASSERT_GT(png.size(), 24u);
  const auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 1100u);
  EXPECT_EQ(be32(20), 880u);
}

// The themed dashboard driven by keys with the start-up record, on an Xvfb
// of the test's own: the child process runs the launcher and answers with
// its exit status which of the checks failed.
class LauncherScript : public LauncherRun {
 protected:
  // 0 when every check held; 10 the window failed; otherwise check()'s code.
  int run_script(const std::string& script, const char* image,
                 const std::function<int(int, const char*, const ValethLauncherCSettings&, const ValethLauncherCSettings&)>& check) {
    test_support::Xvfb x;
    if (!x.start("1280x1024x24")) return 10;
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("DISPLAY", x.display().c_str(), 1);
      setenv("SDL_VIDEO_DRIVER", "x11", 1);
      setenv("DUD_FORCE_USABLE_BOUNDS", "1280x1000", 1);
      setenv("DUD_SCRIPT", script.c_str(), 1);
      if (!freopen((dir / "err.txt").c_str(), "w", stderr)) _exit(9);
      const ValethLauncherCSettings before = run.block;
      char out[1024] = "untouched";
      const int r =
          valeth_launcher_run_window(run.window_title.c_str(), &run.block, &run.host, nullptr, image, out, sizeof out);
      const int code = check(r, out, before, run.block);
      fflush(stderr);
      _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 11;
  }
  // A step of the script: a key, then a frame for it to land.
  static std::string key(const char* name) { return std::string("key:") + name + ";wait:1;"; }
};

// Config, Fullscreen one step on, back to the column, down to Exit and
// Return: the launcher closes and the block goes back unwritten (the Space
// after Exit would have played).
TEST_F(LauncherScript, ConfigChangeThenExitClosesWithoutWriting) {
  if (!test_support::Xvfb::available()) GTEST_SKIP() << "no Xvfb at " << test_support::Xvfb::program();
  fill();
  const fs::path shot = dir / "config.png";
  const std::string script = "wait:3;" + key("Down") + key("Return") + key("Down") + key("Right") + "wait:2;shot:" +
                             shot.string() + ";" + key("Escape") + key("Down") + key("Down") + key("Return") +
                             "wait:3;key:Space;wait:3";
  const int code = run_script(script, "/d/game.cue",
                              [](int r, const char* out, const ValethLauncherCSettings& before,
                                 const ValethLauncherCSettings& after) {
                                if (r != VALETH_LAUNCHER_CLOSED) return 1;
                                if (std::strcmp(out, "untouched") != 0) return 2;
                                if (std::memcmp(&before, &after, sizeof before) != 0) return 3;
                                return 0;
                              });
  EXPECT_EQ(code, 0) << read_file(dir / "err.txt");
  EXPECT_GT(read_file(shot).size(), 24u) << "the Config tab's screenshot";
}

#ifdef DEMO_CUE
// The demo's disc with the test ROM as BIOS: Config, the next window size,
// back, up over Game to Start and Return plays the disc with the new width.
TEST_F(LauncherScript, ConfigChangeThenStartPlaysWithTheNewWidth) {
  if (!test_support::Xvfb::available()) GTEST_SKIP() << "no Xvfb at " << test_support::Xvfb::program();
  dir.write("bin/settings.toml", std::string("[bios]\npath = \"") + TESTROM_IMAGE + "\"\n");
  fill();
  const fs::path shot = dir / "dashboard.png";
  const std::string script = "wait:3;shot:" + shot.string() + ";" + key("Down") + key("Return") + key("Right") +
                             key("Escape") + key("Up") + key("Up") + key("Return") + "wait:3";
  const int code = run_script(script, DEMO_CUE,
                              [](int r, const char* out, const ValethLauncherCSettings& before,
                                 const ValethLauncherCSettings& after) {
                                if (r != VALETH_LAUNCHER_PLAY) return 1;
                                if (std::strcmp(out, DEMO_CUE) != 0) return 2;
                                if (after.window_width == before.window_width) return 3;
                                return 0;
                              });
  ASSERT_EQ(code, 0) << read_file(dir / "err.txt");
  EXPECT_GT(read_file(shot).size(), 24u) << "the dashboard's screenshot";
}
#endif

// A gamepad player handed through the launcher keeps its own pad: the
// player's device in settings.toml reaches the launcher as a GUID, PLAY
// carries it back, start-up makes it the player's device again and the
// host's player slot opens that pad, though another one comes first.
TEST_F(LauncherRun, AGamepadPlayersPadIsFoundByItsGuid) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  setenv("DUD_SCRIPT", "wait:3;key:Space", 1);
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD));
  {
    test_support::VirtualPad first(0x1357, 0x0001, "First Pad");
    test_support::VirtualPad chosen(0x2468, 0x0101, "Couch Pad");
    dir.write("bin/settings.toml", "[controller]\np1_device = \"" + chosen.guid() + "\"\np1_deadzone = 6554\n");
    state.game.discs = {};
    fill();
    state.session.disc_path = FRAMES_CUE;
    bool sdl_up = false;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const HostLauncherOutcome outcome = host_run_launcher(state, program.c_str(), &run, &sdl_up);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(outcome, HOST_LAUNCHER_PLAY);
    EXPECT_EQ(run.block.source_kind[0], 2);
    EXPECT_STREQ(run.block.pad_guid[0], chosen.guid().c_str());
    host_apply_launcher_choices(&run, &state, program.c_str());
    EXPECT_EQ(state.session.device[0], chosen.guid());
    EXPECT_EQ(state.session.port_deadzone[0], 6554);

    psx_input_configure_slot(0, state.session.device[0].c_str(), uint32_t(state.session.pad_mode[0]),
                             state.session.port_deadzone[0]);
    psx_input_configure_slot(1, "none", 2, 0);
    psx_input_open_player_gamepads();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_input_slot(0)->instance_id, chosen.id());
    psx_input_close_player_gamepads();
    valeth_launcher_set_preserve_sdl(0);
  }
  unsetenv("DUD_SCRIPT");
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
}

TEST(MemcardSummary, ForTheLauncher) {
  ScratchDir dir;
  ValethLauncherCMemcardSummary s;
  std::memset(&s, 0x5A, sizeof s);
  const ValethLauncherCMemcardSummary untouched = s;
  EXPECT_EQ(psx_memcard_summary("", &s), 0);
  EXPECT_EQ(psx_memcard_summary(nullptr, &s), 0);
  EXPECT_EQ(psx_memcard_summary((dir / "none.mcd").c_str(), &s), 0);
  EXPECT_EQ(std::memcmp(&s, &untouched, sizeof s), 0);
  // A readable file that is no card: summarised, not formatted.
  dir.write("junk.mcd", "not a card");
  ASSERT_EQ(psx_memcard_summary((dir / "junk.mcd").c_str(), &s), 1);
  EXPECT_EQ(s.formatted, 0);
  EXPECT_EQ(s.used_count, 0);

  // A card the memory-card device wrote: a save in blocks 1 and 2, another in 5.
  const fs::path card = dir / "card.mcd";
  ASSERT_EQ(memcard_format_file(card.c_str()), 0);
  const MemcardSlotSpec spec[2] = {{card.c_str(), 1}, {nullptr, 0}};
  memcard_init_slots(dir.path().c_str(), spec);
  for (const auto& [frame, state] : {std::pair{1, 0x51}, {2, 0x52}, {5, 0x51}}) {
    uint8_t sector[128] = {};
    ASSERT_EQ(memcard_read_sector(0, uint32_t(frame), sector), 0);
    sector[0] = uint8_t(state);
    ASSERT_EQ(memcard_write_sector(0, uint32_t(frame), sector), 0);
  }
  memcard_flush_all();
  EXPECT_EQ(psx_memcard_summary(card.c_str(), nullptr), 0);
  ASSERT_EQ(psx_memcard_summary(card.c_str(), &s), 1);
  EXPECT_EQ(s.formatted, 1);
  EXPECT_EQ(s.used_count, 3);
  const uint8_t used[15] = {1, 1, 0, 0, 1};
  EXPECT_EQ(std::memcmp(s.used, used, sizeof used), 0);
}

}  // namespace
