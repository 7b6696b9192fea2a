// Captures in the launcher window, driven by its automation script: a key
// bound into keybinds.ini, Escape leaving it untouched, Backspace clearing
// a row and a hotkey written into config.ini's [KeyMap]; and PLAY on a
// virtual gamepad handing the player's gamepad back to the host with its
// profile in input.ini.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher_test_env.h"
#include "launcher/views/frontend/capture_events.h"
#include "psx_model_fixture.h"
#include "support/temp_path.h"
#include "support/virtual_pad.h"

namespace fs = std::filesystem;

namespace {

// Accepts every path, so the runs need no real BIOS image; bios.bin is only a name in the
// temporary directory.
int usable_bios(const char*, ValethLauncherCBiosCheck* out) {
  out->ok = 1;
  return 1;
}

// Gives each test a directory of its own for the ini files and the disc image. Runs within one
// test share it, so a later run starts from the bindings an earlier one saved.
class LauncherCaptureWindow : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = test_support::temp_path("corvane-launcher-capture-XXXXXX");
    // mkdtemp replaces the X characters in place and returns that same buffer, so it needs a
    // writable string; dir keeps a copy of the path.
    dir = mkdtemp(pattern.data());
    // Has to be set before the launcher starts SDL's video, which picks its driver at that moment.
    test_setenv("SDL_VIDEO_DRIVER", "offscreen");
    for (const char* v : {"DUD_FORCE_USABLE_BOUNDS", "DUD_FORCE_SCALE"}) test_unsetenv(v);
    keybinds = (dir / "keybinds.ini").string();
    config = (dir / "config.ini").string();
    image = (dir / "game.cue").string();
    std::ofstream(image) << "FILE \"game.bin\" BINARY\n";
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a script left here would also drive the
    // launcher in later tests.
    test_unsetenv("DUD_SCRIPT");
    fs::remove_all(dir);
  }
  // One launcher run with the script; the settings block comes back in
  // settings.
  int run(const std::string& script, ValethLauncherCSettings& settings) {
    test_setenv("DUD_SCRIPT", script.c_str());
    ValethLauncherCHost host{};
    host.platform_name = "PLAYSTATION";
    // The two paths have different roles: hotkeys are saved to the first one, config.ini, and
    // player bindings to the second, keybinds.ini.
    host.binds_path = config.c_str();
    host.binds_path2 = keybinds.c_str();
    host.input_sources_offered = 1;
    host.bios_select_offered = 1;
    host.bios_check = usable_bios;
    settings.aa_factor = 1;
    settings.rewind_depth = 100;
    settings.rewind_interval = 4;
    std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", (dir / "bios.bin").c_str());
    char out[512] = "";
    // Keeps the launcher's own output out of the test log. Both captures must be closed again
    // before the next run can start one.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int result = valeth_launcher_run_window(nullptr, &settings, &host, nullptr, image.c_str(), out, sizeof out);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return result;
  }
  // For tests that look only at the files: the settings start zeroed and are dropped afterwards.
  int run(const std::string& script) {
    ValethLauncherCSettings settings{};
    return run(script, settings);
  }
  static std::string read(const std::string& p) {
    // Binary mode keeps line endings as they are, so two reads can be compared byte for byte. A
    // file that does not exist reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The first "up" row of keybinds.ini: player 1's.
  std::string player1_up() const {
    const std::string text = read(keybinds);
    // The leading newline ties the match to the start of a line, and the trailing space keeps out
    // longer names that begin with "up".
    const size_t at = text.find("\nup ");
    // Cuts out the row without its newlines. With the match at 40 and the next newline at 54, it
    // takes 54 - 40 - 1 = 13 characters from 41 on, the length of "up        = A". Without a
    // closing newline, the length runs past the end and substr stops at the end of the text.
    return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  }

  fs::path dir;
  std::string keybinds, config, image;
};

TEST_F(LauncherCaptureWindow, KeysAndHotkeysAreCapturedIntoTheFiles) {
  const std::string shot = (dir / "c.png").string();
  // Opens the capture on the first button, presses the key and leaves the window two frames to
  // take it before the screenshot and the end.
  run("view:controller;player:0;capbtn:0;key:A;wait:2;shot:" + shot + ";quit");
  EXPECT_EQ(player1_up(), "up        = A");
  EXPECT_TRUE(fs::exists(shot));

  // The file from the first run is the reference: after Escape the whole of it must be the same,
  // not only the captured row.
  const std::string before = read(keybinds);
  run("view:controller;player:0;capbtn:0;key:escape;wait:2;quit");
  EXPECT_EQ(read(keybinds), before);

  // Backspace is taken as a command here and not bound as a key: the row stays in the file with
  // the value None.
  run("view:controller;player:0;capbtn:0;key:Backspace;wait:2;quit");
  EXPECT_EQ(player1_up(), "up        = None");

  run("caphk:0;key:F1;wait:2;quit");
  const std::string keymap = read(config);
  EXPECT_NE(keymap.find("[KeyMap]"), std::string::npos);
  EXPECT_NE(keymap.find("Fullscreen = F1"), std::string::npos);
}

TEST_F(LauncherCaptureWindow, PlayHandsTheGamepadBackWithItsProfile) {
  // The virtual pad needs the gamepad subsystem running before it is created. This call is paired
  // with SDL_QuitSubSystem at the end of the test.
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD));
  {
    // The pad lives in an inner block, so that it is gone before the subsystem is shut down.
    test_support::VirtualPad pad(0x2468, 0x0101, "Couch Pad");
    const std::string guid = pad.guid();
    ValethLauncherCSettings settings{};
    settings.source_kind[0] = 2;  // a gamepad player without a GUID yet
    settings.pad_deadzone[0] = 30;
    // There is no quit in the script: Space activates PLAY and ends the run. The three frames
    // before it give the launcher time to find the pad.
    ASSERT_EQ(run("wait:3;key:Space", settings), VALETH_LAUNCHER_PLAY);
    EXPECT_EQ(settings.source_kind[0], 2);
    // The empty GUID has been filled in with that of the connected pad, while the dead zone of 30
    // came through unchanged.
    EXPECT_STREQ(settings.pad_guid[0], guid.c_str());
    EXPECT_EQ(settings.pad_deadzone[0], 30);
    // The profile is saved beside config.ini and holds both the GUID and the name of the pad.
    const std::string ini = read((dir / "input.ini").string());
    EXPECT_NE(ini.find(guid), std::string::npos);
    EXPECT_NE(ini.find("Couch Pad"), std::string::npos);
  }
  SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

// A held pad binds nothing while the capture waits for release; a D-pad
// direction held from before the capture binds by polling.
TEST_F(LauncherCaptureWindow, HeldPadInputsAndTheWaitForRelease) {
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD));
  {
    test_support::VirtualPad pad(0x2468, 0x0202, "Held Pad");
    LauncherPadInfo pads[LAUNCHER_PAD_SLOTS];
    const int count = launcher_input_poll(pads, LAUNCHER_PAD_SLOTS, 0);
    // Exactly one pad must be present, since the labels and events below all belong to it. A real
    // gamepad plugged into the machine would fail the test here.
    ASSERT_EQ(count, 1);
    auto model = std::make_unique<LauncherModel>();
    launcher_test::init_psx_model(model.get(), [](ValethLauncherCHost& h) { h.input_sources_offered = 1; });
    LauncherModel& m = *model;
    launcher_model_set_source(&m, 0, 2, int(pad.id()), "Held Pad", pad.guid().c_str());
    testing::internal::CaptureStdout();
    launcher_binds_load(&m, config.c_str(), keybinds.c_str());
    testing::internal::GetCapturedStdout();
    // Empties SDL's queue into the capture code. Called while no capture runs, it also clears old
    // events, so that they cannot count for the next one.
    auto route_queue = [&] {
      SDL_Event e;
      while (SDL_PollEvent(&e)) launcher_capture_route_event(&m, e, pads, count);
    };
    char east[LAUNCHER_LABEL], up[LAUNCHER_LABEL];
    // The expected labels come from the function that names pad inputs, so the test does not
    // depend on their wording.
    launcher_binds_pad_input_label(1, SDL_GAMEPAD_BUTTON_EAST, 0, east, sizeof east);
    launcher_binds_pad_input_label(1, SDL_GAMEPAD_BUTTON_DPAD_UP, 0, up, sizeof up);

    // Clears the events of the pad's arrival before the first capture begins.
    route_queue();
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    launcher_model_begin_pad_capture(&m, 6);
    // Set by hand, as if the capture had been opened with the South button still down.
    m.capture_wait_release = 1;
    pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
    route_queue();
    // Both ways in are tried while the wait is on, the events above and the polling here, and
    // neither may bind East.
    launcher_capture_poll(&m, pads, count);
    EXPECT_EQ(m.capture_active, 1);
    EXPECT_EQ(m.capture_wait_release, 1);
    EXPECT_STRNE(m.pad_labels[0][6], east);
    // With both buttons up the wait ends, but the capture itself stays open. Only the fresh press
    // of East after that binds and closes it.
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    pad.button(SDL_GAMEPAD_BUTTON_EAST, false);
    route_queue();
    EXPECT_EQ(m.capture_wait_release, 0);
    EXPECT_EQ(m.capture_active, 1);
    pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
    route_queue();
    EXPECT_EQ(m.capture_active, 0);
    EXPECT_STREQ(m.pad_labels[0][6], east);
    pad.button(SDL_GAMEPAD_BUTTON_EAST, false);

    pad.button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
    // Takes the press out of the queue before the capture starts. After this only the held state
    // is left to find, so the binding below must come from polling.
    route_queue();
    launcher_model_begin_pad_capture(&m, 0);
    launcher_capture_poll(&m, pads, count);
    EXPECT_EQ(m.capture_active, 0);
    EXPECT_STREQ(m.pad_labels[0][0], up);
    // Lets go of the launcher's pad handling while the virtual pad and the subsystem still exist.
    launcher_input_shutdown();
  }
  SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

}  // namespace
