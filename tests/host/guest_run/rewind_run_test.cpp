// The rewind browser over the windowed run of the frames program (SDL's
// offscreen driver, the software road), rewind on with a snapshot every
// frame. At the 60th host frame the browser opens and the host frame waits
// in its pause loop: the keyboard the loop reads holds Left for one round,
// then Return. The loop shows the held picture on every round while the
// browser is open; Return loads the snapshot one older than the newest, and
// the program plays on from it to its end.
//
// The keyboard state, the loop's sleep and the presents are wrapped at link
// time: the sleep steps the keys, a present while the browser is open is
// read back first.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "guest_harness.h"
#include "host/guest_run/run_folder.h"
#include "host/guest_run/window_run.h"
#include "host/run/guest_run.h"
#include "host/runtime/runtime_settings.h"
#include "state/rewind/rewind.h"

namespace {

constexpr uint32_t kOpenAt = 60;  // the host frame that opens the browser

struct BrowserRun {
  bool keys[SDL_SCANCODE_COUNT] = {};
  uint32_t frames = 0;
  int rounds = 0;                  // the loop's sleeps while the browser was open
  uint32_t newest = 0;             // the strip's newest tick when it opened
  uint32_t chosen = 0;             // the tick left of it, where Left moved
  uint32_t selected_after_left = 0, retained = 0;
  int presents = 0, held_pictures = 0;  // presents while open, and those that show the program's picture
};
BrowserRun s_run;

uint32_t rgb_at(SDL_Surface* s, int x, int y) {
  Uint8 r = 0, g = 0, b = 0;
  SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, nullptr);
  return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

}  // namespace

extern "C" {
uint32_t __real_psx_rewind_note_frame(void);
void __real_SDL_Delay(Uint32 ms);
bool __real_SDL_RenderPresent(SDL_Renderer* renderer);

const bool* __wrap_SDL_GetKeyboardState(int* count) {
  if (count) *count = SDL_SCANCODE_COUNT;
  return s_run.keys;
}

// Once a host frame: the keys the last browser left held are let go, and at
// kOpenAt the browser opens (as its hotkey opens it).
uint32_t __wrap_psx_rewind_note_frame(void) {
  const uint32_t interval = __real_psx_rewind_note_frame();
  std::memset(s_run.keys, 0, sizeof s_run.keys);
  if (++s_run.frames == kOpenAt && psx_rewind_toggle()) {
    s_run.retained = psx_rewind_retained();
    psx_rewind_strip_tick(s_run.retained - 1, &s_run.newest);
    psx_rewind_strip_tick(s_run.retained - 2, &s_run.chosen);
  }
  return interval;
}

// The pause loop sleeps once a round: the keys for the next round.
void __wrap_SDL_Delay(Uint32 ms) {
  if (psx_rewind_is_open()) {
    switch (s_run.rounds++) {
      case 0: s_run.keys[SDL_SCANCODE_LEFT] = true; break;
      case 1:
        s_run.keys[SDL_SCANCODE_LEFT] = false;
        s_run.selected_after_left = psx_rewind_selected();
        break;
      case 2: s_run.keys[SDL_SCANCODE_RETURN] = true; break;
    }
  }
  __real_SDL_Delay(ms);
}

// A present while the browser is open: the program's picture (a blue field,
// a red square in the middle) must be what the window shows.
bool __wrap_SDL_RenderPresent(SDL_Renderer* renderer) {
  if (psx_rewind_is_open()) {
    ++s_run.presents;
    if (SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr)) {
      const uint32_t centre = rgb_at(shot, shot->w / 2, shot->h / 2), corner = rgb_at(shot, 60, 40);
      const bool red = (centre >> 16) > 200 && (centre & 0xFFFF) < 0x2828;
      const bool blue = (corner & 0xFF) > 80 && (corner >> 8) < 0x2828;
      s_run.held_pictures += red && blue;
      SDL_DestroySurface(shot);
    }
  }
  return __real_SDL_RenderPresent(renderer);
}
}

namespace {

namespace fs = std::filesystem;

TEST(RewindBrowserRun, LeftThenReturnLoadsTheOlderSnapshotWhileThePictureIsHeld) {
  const RunFolder folder("corvane_rewind_run_");
  PsxCpuContext ctx;
  HostStartupState state;
  HostRuntimeSettings& rt = host_runtime_settings();
  rt.renderer = 0;
  rt.rewind = true;
  rt.rewind_interval = 1;
  ASSERT_NO_FATAL_FAILURE(bring_up_window_run(ctx, state, folder.path()));
  state.game.entry_pc = 0x80010000;  // a game entry: rewind keys its snapshots on it
  ASSERT_EQ(host_run_guest(&state, nullptr), -1);
  EXPECT_NE(guest::console().find("PASS frames\n"), std::string::npos) << guest::console();

  ASSERT_GE(s_run.retained, 2u) << "snapshots when the browser opened";
  EXPECT_EQ(s_run.rounds, 3) << "rounds that let go, held Left and let go; Return closed it in the fourth";
  EXPECT_EQ(s_run.selected_after_left, s_run.retained - 2);
  EXPECT_GE(s_run.presents, 3);
  EXPECT_EQ(s_run.held_pictures, s_run.presents);
  RewindStats stats;
  psx_rewind_stats(&stats);
  EXPECT_EQ(stats.loads, 1u);
  EXPECT_EQ(stats.last_load_tick, s_run.chosen);
  EXPECT_LT(s_run.chosen, s_run.newest);
  // The program played on from the loaded snapshot: the frames it had
  // played since that snapshot came again.
  EXPECT_GT(s_run.frames, kOpenAt + 120 - s_run.chosen - 2);
  psx_rewind_shutdown();
}

}  // namespace
