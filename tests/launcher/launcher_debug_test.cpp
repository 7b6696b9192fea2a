// The automation script, one step per frame, on a window of SDL's
// offscreen driver.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "launcher/core/window/launcher_debug.h"
#include "launcher_test_env.h"

namespace {

// Opens a real window for each test and steps the script by hand, with no launcher loop around it.
// That lets a test stop between two commands and look at the model.
class LauncherScript : public testing::Test {
 protected:
  void SetUp() override {
    test_setenv("SDL_VIDEO_DRIVER", "offscreen");
    // Forced bounds or a forced scale from the caller's environment could change the window sizes
    // that the tests compare.
    test_unsetenv("DUD_FORCE_USABLE_BOUNDS");
    test_unsetenv("DUD_FORCE_SCALE");
    testing::internal::CaptureStderr();
    ASSERT_EQ(launcher_platform_open(&platform, "T", 400, 300), 1);
    testing::internal::GetCapturedStderr();
    launcher_model_init(&model, nullptr, nullptr, nullptr);
  }
  void TearDown() override { launcher_platform_close(&platform); }

  // Loads script and runs frames steps; standard error of the run.
  std::string run(const char* script, int frames) {
    test_setenv("DUD_SCRIPT", script);
    testing::internal::CaptureStderr();
    // Reads the script again and starts at its first command, so one test can run several scripts
    // in a row on the same window and model.
    launcher_debug_init();
    for (int i = 0; i < frames; ++i) launcher_debug_step(&platform, &model);
    return testing::internal::GetCapturedStderr();
  }
  // Empties the whole queue but returns only mouse and key events; window events are dropped. It
  // also serves to clear the queue before a script runs.
  std::vector<SDL_Event> events() {
    std::vector<SDL_Event> out;
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_EVENT_MOUSE_MOTION || e.type == SDL_EVENT_MOUSE_BUTTON_DOWN ||
          e.type == SDL_EVENT_MOUSE_BUTTON_UP || e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP)
        out.push_back(e);
    return out;
  }

  LauncherPlatform platform;
  LauncherModel model;
};

TEST_F(LauncherScript, PlayersViewsAndTheEnd) {
  // Five commands are counted with the spaces around them ignored, but only two frames run: the
  // view becomes 1, and player 12 is clamped to 7. The later player:-1 is not reached.
  EXPECT_EQ(run("view:settings; player:12;player:-1 ;  view:nowhere;view:netplay", 2), "[dbg] script: 5 commands\n");
  EXPECT_EQ(launcher_debug_active(), 1);
  EXPECT_EQ(model.view, 1u);
  EXPECT_EQ(model.capture_player, 7);
  // The new script brings the player to the lower end: -1 is held at 0.
  run("player:-1;view:netplay;view:nowhere", 3);
  EXPECT_EQ(model.capture_player, 0);
  EXPECT_EQ(model.view, 3u);  // an unknown name changes nothing
  EXPECT_EQ(model.exit_code, 0u);
  // Three commands took three frames. The fourth step finds none left and ends the launcher with
  // code 2, and further steps leave that code alone.
  launcher_debug_step(&platform, &model);  // past the last command
  EXPECT_EQ(model.exit_code, 2u);
  const uint32_t done = model.exit_code;
  launcher_debug_step(&platform, &model);
  EXPECT_EQ(model.exit_code, done);
}

TEST_F(LauncherScript, OnlySeparatorsIsNoScript) {
  // Empty commands are not counted, so nothing is active. The step below must then not end the
  // launcher, as it would after a finished script.
  run(" ; ;;  ", 1);
  EXPECT_EQ(launcher_debug_active(), 0);
  launcher_debug_step(&platform, &model);
  EXPECT_EQ(model.exit_code, 0u);
}

TEST_F(LauncherScript, WaitsAndCaptures) {
  // The first frame reads wait:2 and the next two pass idle, so capbtn:3 runs in the fourth step
  // and caphk:5 in the fifth.
  run("wait:2;capbtn:3;caphk:5;wait:0;capbtn:30", 3);
  EXPECT_EQ(model.capture_active, 0);  // frames 2 and 3 wait
  launcher_debug_step(&platform, &model);
  EXPECT_EQ(model.capture_active, 1);
  EXPECT_EQ(model.capture_button, 3);
  launcher_debug_step(&platform, &model);
  EXPECT_EQ(model.hk_capture_active, 1);
  EXPECT_EQ(model.hk_capture_index, 5);
  EXPECT_EQ(model.capture_active, 0);  // a hotkey capture ends the button capture
}

TEST_F(LauncherScript, SizeClickAndKeys) {
  int w = 0, h = 0;
  SDL_GetWindowSize(platform.window, &w, &h);
  // Drops the events of opening the window, so that the list further down starts with the script's
  // own.
  events();
  // One command for each of the five frames. The size with a zero width is refused and the unknown
  // key sends nothing, so the script's input is three mouse events and two key events.
  const std::string err = run("size:0x600;click:10,20;key:NoSuchKey;key:Return;frob", 5);
  int w2 = 0, h2 = 0;
  SDL_GetWindowSize(platform.window, &w2, &h2);
  EXPECT_EQ(w2, w);
  EXPECT_EQ(h2, h);
  EXPECT_NE(err.find("[dbg] unknown key: NoSuchKey\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] unknown command: frob\n"), std::string::npos) << err;
  // The warp may bring a motion event of its own; the pushed one is at the
  // click's place, right before the button events.
  const std::vector<SDL_Event> e = events();
  ASSERT_GE(e.size(), 5u);
  // Counts from the end, because an extra motion event can only come earlier: with six events in
  // the list, the script's five start at index 1.
  const size_t at = e.size() - 5;
  EXPECT_EQ(e[at].type, SDL_EVENT_MOUSE_MOTION);
  EXPECT_FLOAT_EQ(e[at].motion.x, 10.0f);
  EXPECT_FLOAT_EQ(e[at].motion.y, 20.0f);
  EXPECT_EQ(e[at + 1].type, SDL_EVENT_MOUSE_BUTTON_DOWN);
  EXPECT_EQ(e[at + 1].button.button, SDL_BUTTON_LEFT);
  EXPECT_TRUE(e[at + 1].button.down);
  EXPECT_FLOAT_EQ(e[at + 1].button.x, 10.0f);
  EXPECT_EQ(e[at + 2].type, SDL_EVENT_MOUSE_BUTTON_UP);
  EXPECT_FLOAT_EQ(e[at + 2].button.y, 20.0f);
  EXPECT_EQ(e[at + 3].type, SDL_EVENT_KEY_DOWN);
  EXPECT_EQ(e[at + 3].key.scancode, SDL_SCANCODE_RETURN);
  // The key event has to name the window, as a real key press would, so that code sorting events
  // by window accepts it.
  EXPECT_EQ(e[at + 3].key.windowID, SDL_GetWindowID(platform.window));
  EXPECT_EQ(e[at + 4].type, SDL_EVENT_KEY_UP);
  EXPECT_FALSE(e[at + 4].key.down);

  // The counterpart to the refused size above: a valid one reaches the platform's logical size.
  run("size:300x200", 1);
  EXPECT_EQ(platform.logical_width, 300);
  EXPECT_EQ(platform.logical_height, 200);
}

TEST_F(LauncherScript, ShotFailureGoesOn) {
  // The failure is only reported. Two frames cover the two commands, so code 2 comes from quit and
  // not from running past the end.
  const std::string err = run("shot:/nonexistent-dir/x.png;quit", 2);
  EXPECT_NE(err.find("[dbg] shot FAILED -> /nonexistent-dir/x.png\n"), std::string::npos) << err;
  EXPECT_EQ(model.exit_code, 2u);
  // An image without width is refused with 0.
  EXPECT_EQ(launcher_capture_png("/tmp/never.png", 0, 10), 0);
}

}  // namespace
