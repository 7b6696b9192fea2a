// The guest run with a window, on SDL's offscreen video driver and its dummy
// audio driver: the window opens at the size its settings give, the frame
// the program drew into VRAM reaches the window (a screenshot of it is
// compared with what was drawn), hotkeys sent through SDL's event queue
// act (scanlines, fullscreen), and closing the window ends the process with
// status 0.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>

#include "guest_harness.h"
#include "host/guest_run/run_folder.h"
#include "host/guest_run/window_run.h"
#include "host/frame/present.h"
#include "host/run/device_bringup.h"
#include "host/run/guest_run.h"
#include "host/run/host_frame.h"
#include "host/runtime/runtime_settings.h"
#include "host/runtime/screenshot_handshake.h"
#include "runtime/core/links/host_frame.h"

namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};
Rgb pixel(const unsigned char* img, int w, int x, int y) {
  const unsigned char* p = img + (size_t(y) * w + x) * 3;
  return {p[0], p[1], p[2]};
}

TEST(WindowedGuestRun, WindowPictureHotkeyAndClose) {
  // The run leaves threads behind (audio, the freeze watchdog): the close is
  // checked in a fresh process that repeats the run up to it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const RunFolder folder("corvane_window_run_");
  const fs::path& dir = folder.path();
  PsxCpuContext ctx;
  HostStartupState state;
  ASSERT_NO_FATAL_FAILURE(bring_up_window_run(ctx, state, dir));
  HostRuntimeSettings& rt = host_runtime_settings();
  SDL_Window* window = g_host_present_target.window;
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);

  const std::string shot = (dir / "shot.png").string();
  ASSERT_EQ(present_shot_request(shot.c_str()), 1);
  ASSERT_EQ(host_run_guest(&state, nullptr), -1);
  EXPECT_GE(psx_core::host_frame_count(), 120u);
  EXPECT_NE(guest::console().find("PASS frames\n"), std::string::npos) << guest::console();

  // The picture: a blue field with a red square in the middle, letterboxed
  // into the window.
  ASSERT_EQ(present_shot_ok(), 1);
  int sw = 0, sh = 0, n = 0;
  unsigned char* img = stbi_load(shot.c_str(), &sw, &sh, &n, 3);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(sw, 800);
  EXPECT_EQ(sh, 600);
  const Rgb centre = pixel(img, sw, sw / 2, sh / 2), corner = pixel(img, sw, 60, 40);
  EXPECT_GT(centre.r, 200);
  EXPECT_LT(centre.g + centre.b, 40);
  EXPECT_GT(corner.b, 80);
  EXPECT_LT(corner.r + corner.g, 40);
  stbi_image_free(img);
  if (const char* keep = std::getenv("CORVANE_KEEP_SHOT")) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);

  // F6 toggles the scanlines.
  const bool before = rt.scanlines;
  SDL_Event key{};
  key.type = SDL_EVENT_KEY_DOWN;
  key.key.windowID = SDL_GetWindowID(window);
  key.key.key = SDLK_F6;
  key.key.scancode = SDL_SCANCODE_F6;
  key.key.down = true;
  ASSERT_TRUE(SDL_PushEvent(&key));
  run_host_frame();
  EXPECT_NE(rt.scanlines, before);
  key.key.repeat = true;  // a repeat does not toggle again
  ASSERT_TRUE(SDL_PushEvent(&key));
  run_host_frame();
  EXPECT_NE(rt.scanlines, before);

  // F11 on the focused window switches to fullscreen; its repeats do not
  // switch back.
  ASSERT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS);
  key.key.key = SDLK_F11;
  key.key.scancode = SDL_SCANCODE_F11;
  for (bool repeat : {false, true}) {
    key.key.repeat = repeat;
    ASSERT_TRUE(SDL_PushEvent(&key));
    run_host_frame();
    SDL_SyncWindow(window);
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) << repeat;
  }

  EXPECT_EXIT(
      {
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
        run_host_frame();
        std::exit(7);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
