// The run-time settings the menu, the debug server and mods change while the
// game runs: each setter's range, clamp and line, and what it hands on to
// the pacing state, the CD-ROM, the GTE and the widescreen layer.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <stdlib.h>

#include <string>

#include "support/xvfb.h"

#include "host/frame/pacing_state.h"
#include "host/frame/present.h"
#include "host/runtime/mod_policy.h"
#include "host/runtime/mod_settings.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/runtime_settings.h"
#include "host/runtime/video_settings.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/gpu/widescreen/ws_aspect.h"

namespace {

// Checks the run-time settings by calling setters with values inside and outside their ranges,
// then reading the result back through getters, shared state or the printed line. The settings
// live in process-wide state, so the fixture puts them back to known values before each test, and
// the pacing region after it as well. Many setters return 1 and print to stdout when they accept a
// value, and return 0 and print to stderr when they refuse it; capture() collects both streams
// around a call. Several tables depend on their order, since a refused row is expected to leave
// what an earlier row set.
class RuntimeSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    host_runtime_settings_reset();
    host_mod_policy_reset();
    g_host_presentation.display_aspect_num = 4;
    g_host_presentation.display_aspect_den = 3;
    // Starts at 1 so that a test which expects 0 afterwards sees a real change.
    g_host_presentation.native_wide = 1;
    g_host_presentation.native_view_wide = 0;
    g_host_presentation.antialiasing_mode = 1;
    frame_pacer_set_guest_region(0);
  }
  // Pacing state is global and ModVblankRate ends with a period of 0, so the region is set again
  // for whatever runs next.
  void TearDown() override { frame_pacer_set_guest_region(0); }

  struct Lines {
    std::string out, err;
  };
  // Runs f with both streams captured and returns what each one got. A failed EXPECT inside f
  // still fails the test, though its message goes into out instead of the console. An ASSERT there
  // would leave f but not the test.
  template <typename F>
  Lines capture(F f) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    f();
    Lines l;
    l.out = ::testing::internal::GetCapturedStdout();
    l.err = ::testing::internal::GetCapturedStderr();
    return l;
  }
};

// Both ends of the range count as inside. 5:4 is too narrow, as 5 * 3 < 4 * 4, and 100:27 too
// wide, as 100 * 9 = 900 > 27 * 32 = 864. The 4:3 row has to stay the last accepted one, because
// the check after the loop reads it back.
TEST_F(RuntimeSettings, AspectRuleAcceptsFourThirdsThroughThirtyTwoNinths) {
  const struct {
    uint32_t n, d;
    int ok;
  } cases[] = {{16, 9, 1}, {21, 9, 1}, {32, 9, 1}, {4, 3, 1}, {33, 9, 0}, {5, 4, 0}, {100, 27, 0}, {0, 3, 0}};
  for (const auto& c : cases) {
    Lines l;
    int got = -1;
    l = capture([&] { got = psx_debug_display_aspect(c.n, c.d, 0); });
    EXPECT_EQ(got, c.ok) << c.n << ":" << c.d;
    const std::string accepted = "corvane: mod selected fixed display aspect " + std::to_string(c.n) + ":" +
                                 std::to_string(c.d) + "\n";
    const std::string rejected = "corvane: mod rejected invalid display aspect " + std::to_string(c.n) + ":" +
                                 std::to_string(c.d) + "\n";
    EXPECT_EQ(l.out, c.ok ? accepted : "");
    EXPECT_EQ(l.err, c.ok ? "" : rejected);
  }
  int32_t n = 0, d = 0;
  psx_video_get_aspect(&n, &d);
  EXPECT_EQ(n, 4);  // the last accepted one
  EXPECT_EQ(d, 3);
}

TEST_F(RuntimeSettings, StretchMustBeWiderThanFourThirdsAndResetsTheAspect) {
  EXPECT_EQ(psx_video_set_display_stretch(4, 3), 0);
  int32_t n = 0, d = 0;
  EXPECT_EQ(psx_video_get_display_stretch(&n, &d), 0);
  psx_debug_display_aspect(16, 9, 0);
  // The line reports the aspect going back to 4:3, not the 16:9 of the stretch. As a fixed aspect
  // also clears a stretch, the new stretch has to outlast its own reset of the aspect.
  const Lines l = capture([&] { EXPECT_EQ(psx_video_set_display_stretch(16, 9), 1); });
  EXPECT_EQ(l.out, "corvane: mod selected fixed display aspect 4:3\n");
  EXPECT_EQ(psx_video_get_display_stretch(&n, &d), 1);
  EXPECT_EQ(n, 16);
  EXPECT_EQ(d, 9);
  psx_video_get_aspect(&n, &d);
  // Compared by cross products, so that terms such as 8:6 would pass too.
  EXPECT_EQ(n * 3, d * 4);
  EXPECT_EQ(psx_ws_get_native_wide(), 0);
  // A fixed aspect afterwards turns the stretch off.
  psx_debug_display_aspect(16, 9, 0);
  EXPECT_EQ(psx_video_get_display_stretch(nullptr, nullptr), 0);
}

// The native-wide flag is stored between two checks. Terms that are not positive return before it,
// so 0:9 leaves the 1; the range check comes after it, so 33:9 is refused and still leaves 0.
TEST_F(RuntimeSettings, RuntimeAspectKeepsNativeWideEvenWhenRefused) {
  EXPECT_EQ(psx_video_set_aspect_runtime(0, 9, 0), 0);
  EXPECT_EQ(psx_ws_get_native_wide(), 1);  // non-positive terms change nothing
  EXPECT_EQ(psx_video_set_aspect_runtime(33, 9, 0), 0);
  EXPECT_EQ(psx_ws_get_native_wide(), 0);
}

// With native wide on, the mode is 2 and the GTE scale stays 1:1. With it off, the mode is 1 and
// the scale is (4/3) / (16/9) = 3/4.
TEST_F(RuntimeSettings, RuntimeAspectSetsTheWidescreenModeAndGteScale) {
  host_present_set_widescreen_live(1);
  const struct {
    int32_t native_wide, mode, gte_num, gte_den;
  } cases[] = {{1, 2, 1, 1}, {0, 1, 3, 4}};
  for (const auto& c : cases) {
    ASSERT_EQ(psx_video_set_aspect_runtime(16, 9, c.native_wide), 1);
    int32_t w = 0, h = 0, mode = -1;
    gpu_ws_configured(&w, &h, nullptr, nullptr, &mode);
    EXPECT_EQ(mode, c.mode) << c.native_wide;
    EXPECT_EQ(w * 9, h * 16);
    int32_t a = 0, b = 0;
    gte_get_display_aspect_scale(&a, &b);
    EXPECT_EQ(a * c.gte_den, b * c.gte_num) << c.native_wide;
  }
  // The widescreen layer and the GTE hold state outside the fixture, so 4:3 is put back by hand.
  psx_video_set_aspect_runtime(4, 3, 1);
}

TEST_F(RuntimeSettings, ClampsAndRanges) {
  psx_video_set_antialiasing(3);
  psx_video_set_antialiasing_factor(8);
  EXPECT_EQ(psx_video_get_antialiasing_factor(), 4);
  // Leaves mode 3, whose cap of 4 would also hold down the 16 set below.
  psx_video_set_antialiasing(1);
  psx_video_set_antialiasing_factor(3);
  EXPECT_EQ(psx_video_get_antialiasing_factor(), 4);
  psx_video_set_antialiasing_factor(16);
  psx_video_set_antialiasing(3);  // the temporal mode lowers a larger factor
  EXPECT_EQ(psx_video_get_antialiasing_factor(), 4);
  // A mode out of range becomes 0, not the nearest valid one.
  psx_video_set_antialiasing(7);
  EXPECT_EQ(psx_video_get_antialiasing(), 0);

  const struct {
    int32_t in, out;
  } supersampling[] = {{0, 1}, {12, 8}, {3, 3}};
  for (const auto& c : supersampling) {
    psx_video_set_supersampling(c.in);
    EXPECT_EQ(psx_video_get_supersampling(), c.out) << c.in;
  }
  psx_video_set_supersampling(1);

  float strength = 0;
  psx_video_set_scanlines(1, 0.25f);
  // A strength out of range is dropped, not clamped: the earlier 0.25 stays and the scanlines
  // remain on.
  psx_video_set_scanlines(1, 1.5f);
  EXPECT_EQ(psx_video_get_scanlines(&strength), 1);
  EXPECT_FLOAT_EQ(strength, 0.25f);

  const struct {
    int32_t in, out;
  } vsync[] = {{-5, -1}, {0, 0}, {7, 1}};
  // The sign decides: -5 becomes -1 and 7 becomes 1.
  for (const auto& c : vsync) {
    psx_video_set_vsync(c.in);
    EXPECT_EQ(psx_video_get_vsync(), c.out) << c.in;
  }
  psx_video_set_screen_model(9);
  // Unlike the antialiasing mode, a model above the range is clamped to the top value.
  EXPECT_EQ(psx_video_get_screen_model(), 3);
  psx_video_set_screen_model(0);
  psx_video_set_window_width(100);
  EXPECT_EQ(psx_video_get_window_width(), 640);
}

// 1920 at 16:9 needs 1080 lines but has 1040, so the width becomes 1040 * 16 / 9 = 1848 and the
// height 1848 * 9 / 16 = 1039, both rounded down. Usable bounds of 0 lift the limit, so 7680 stays
// and gives 4320.
TEST_F(RuntimeSettings, WindowFitsTheUsableDisplay) {
  const struct {
    int32_t width, n, d, uw, uh, w, h;
  } cases[] = {
      {1920, 16, 9, 1920, 1040, 1848, 1039},  // height-limited
      {1280, 4, 3, 1920, 1040, 1280, 960},
      {3000, 4, 3, 1920, 1080, 1440, 1080},
      {7680, 16, 9, 0, 0, 7680, 4320},  // bounds unknown
  };
  for (const auto& c : cases) {
    int32_t w = 0, h = 0;
    host_window_fit(c.width, c.n, c.d, c.uw, c.uh, &w, &h);
    EXPECT_EQ(w, c.w) << c.width << " at " << c.n << ":" << c.d;
    EXPECT_EQ(h, c.h) << c.width << " at " << c.n << ":" << c.d;
  }
}

// The same width in a window on an X server of a 1920 x 1040 screen, whose
// whole screen is the usable area.
TEST_F(RuntimeSettings, WindowWidthUnderXvfb) {
  if (!test_support::Xvfb::available()) GTEST_SKIP() << "no Xvfb at " << test_support::Xvfb::program();
  test_support::Xvfb x;
  ASSERT_TRUE(x.start("1920x1040x24")) << "Xvfb did not start";
  // SDL picks its video driver and display during SDL_Init, so both variables must be set before
  // it.
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("SDL_VIDEO_DRIVER", "x11", 1);
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("settings", 640, 480, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  // The width setter finds the window to resize here.
  g_host_present_target.window = window;
  g_host_presentation.display_aspect_num = 16;
  g_host_presentation.display_aspect_den = 9;
  psx_video_set_window_width(1920);
  // X11 applies a resize asynchronously; without the wait the size read next could still be 640 x
  // 480.
  SDL_SyncWindow(window);
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 1848);
  EXPECT_EQ(h, 1039);
  EXPECT_EQ(psx_video_get_window_width(), 1920);  // the request is kept
  // Cleared before the window is destroyed, so that a later setter cannot reach a dead window.
  g_host_present_target.window = nullptr;
  SDL_DestroyWindow(window);
  SDL_Quit();
  // Otherwise a later SDL_Init in this process would still be held to x11.
  unsetenv("SDL_VIDEO_DRIVER");
}

// 29 and 241 fall outside the range. An accepted rate also sets smooth_60fps: 0 at 30, 1 at 120.
TEST_F(RuntimeSettings, NativePresentationRateRange) {
  EXPECT_EQ(psx_native_semantic_fps_set(29), 0);
  EXPECT_EQ(psx_native_semantic_fps_set(241), 0);
  EXPECT_EQ(psx_native_semantic_fps_set(30), 1);
  EXPECT_EQ(g_host_presentation.smooth_60fps, 0);
  EXPECT_EQ(psx_native_semantic_fps_set(120), 1);
  EXPECT_EQ(g_host_presentation.smooth_60fps, 1);
  EXPECT_EQ(host_runtime_settings().native_presenter_fps, 120);
}

TEST_F(RuntimeSettings, ModVblankRate) {
  psx_video_set_vsync(1);
  Lines l = capture([] { EXPECT_EQ(psx_mod_set_native_vblank_rate(60), 1); });
  EXPECT_EQ(l.out, "corvane: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n");
  EXPECT_EQ(psx_video_get_vsync(), 1);  // the guest's own rate leaves vsync alone
  l = capture([] { EXPECT_EQ(psx_mod_set_native_vblank_rate(120), 1); });
  EXPECT_EQ(l.out, "corvane: mod selected native guest VBlank pacing at 120 FPS (8.3333 ms/frame)\n");
  EXPECT_NEAR(pacing_period_ms, 8.3333, 1e-4);
  EXPECT_DOUBLE_EQ(guest_period_ms, pacing_period_ms);
  EXPECT_EQ(psx_video_get_vsync(), 0);
  // A refused rate must leave the period of the last accepted one, 1000 / 120 = 8.3333 ms.
  for (uint32_t fps : {59u, 1001u}) {
    l = capture([fps] { EXPECT_EQ(psx_mod_set_native_vblank_rate(fps), 0); });
    EXPECT_EQ(l.err, "corvane: mod rejected invalid native VBlank rate " + std::to_string(fps) + " FPS\n");
    EXPECT_NEAR(pacing_period_ms, 8.3333, 1e-4);
  }
  // 0 lies below the refused 59 but has a meaning of its own: no cap, held as a period of 0.
  l = capture([] { EXPECT_EQ(psx_mod_set_native_vblank_rate(0), 1); });
  EXPECT_EQ(l.out, "corvane: mod selected uncapped native guest VBlank pacing\n");
  EXPECT_EQ(pacing_period_ms, 0.0);
}

TEST_F(RuntimeSettings, ModInterpolationAndBlend) {
  // 0 selects the display's refresh rate and does not mean off: interpolation is enabled
  // afterwards.
  Lines l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation(0), 1); });
  EXPECT_EQ(l.out, "corvane: mod selected display-refresh presentation-only temporal blending; guest timing remains "
                   "stock (no motion vectors)\n");
  EXPECT_EQ(psx_frame_interpolation_enabled(), 1);
  EXPECT_EQ(psx_video_get_vsync(), 0);
  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation(30), 0); });
  EXPECT_EQ(l.err, "corvane: mod rejected invalid interpolated frame rate 30 FPS\n");
  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation(144), 1); });
  EXPECT_EQ(host_runtime_settings().frame_interpolation_fps, 144);

  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(1), 1); });
  EXPECT_EQ(l.out, "corvane: frame-interpolation blend = motion-adaptive clarity\n");
  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(2), 0); });
  EXPECT_EQ(l.err, "corvane: mod rejected invalid frame-interpolation blend 2\n");
  // The refused 2 leaves the 1 set before it.
  EXPECT_EQ(host_mod_policy().frame_interpolation_blend, 1);
}

// Multiplier 1 turns turbo off, while 0 and 8 turn it on, together with its audio sink. The two
// refused rows expect turbo to be on because the row before them left it so; moved to the front,
// they would fail.
TEST_F(RuntimeSettings, ModLoadAcceleration) {
  const struct {
    uint32_t multiplier, release;
    int ok;
    bool turbo;
  } cases[] = {{1, 6, 1, false}, {0, 6, 1, true}, {8, 60, 1, true}, {1025, 6, 0, true}, {8, 61, 0, true}};
  for (const auto& c : cases) {
    const Lines l = capture([&] { EXPECT_EQ(psx_mod_set_load_acceleration(c.multiplier, c.release), c.ok); });
    const HostRuntimeSettings& rt = host_runtime_settings();
    EXPECT_EQ(rt.turbo_loads, c.turbo) << c.multiplier;
    EXPECT_EQ(rt.turbo_audio_sink, c.turbo) << c.multiplier;
    if (c.ok) {
      EXPECT_EQ(l.out + l.err, "");
      EXPECT_EQ(rt.load_accel, int32_t(c.multiplier));
      EXPECT_EQ(host_mod_policy().release_frames, int32_t(c.release));
    } else {
      EXPECT_EQ(l.err, "corvane: mod rejected load acceleration (multiplier " + std::to_string(c.multiplier) +
                           ", release frames " + std::to_string(c.release) + ")\n");
    }
  }
}

TEST_F(RuntimeSettings, ModDiscSpeed) {
  // A starting rate that no row sets, so that the first row can show a refusal leaving it alone.
  cdrom_set_instant_rate(16);
  const struct {
    uint32_t divisor, budget;
    int ok;
    int32_t policy_budget, instant_rate;
  } cases[] = {{0, 0, 0, -1, 16}, {0, 256, 1, 256, 256}, {2, 999, 1, -1, 256}, {1025, 1, 0, -1, 256}};
  for (const auto& c : cases) {
    const Lines l = capture([&] { EXPECT_EQ(psx_mod_set_disc_speed(c.divisor, c.budget), c.ok); });
    if (!c.ok)
      EXPECT_EQ(l.err, "corvane: mod rejected disc speed (divisor " + std::to_string(c.divisor) + ", instant budget " +
                           std::to_string(c.budget) + ")\n");
    else
      EXPECT_EQ(host_mod_policy().disc_speed_divisor, int32_t(c.divisor));
    // A divisor of 0 needs a budget: 0 is refused, and 256 goes to both the policy and the CD-ROM.
    // With a divisor of 2 the budget is not used, so the policy holds -1 despite the 999, and the
    // CD-ROM keeps its 256.
    EXPECT_EQ(host_mod_policy().instant_read_budget, c.policy_budget) << c.divisor << "/" << c.budget;
    EXPECT_EQ(cdrom_get_instant_rate(), c.instant_rate) << c.divisor << "/" << c.budget;
  }
  cdrom_set_game_speed(1);
}

// The test below compares this function's address with the stored callback, to see that the
// pointer is handed on.
int32_t policy(const PsxControllerPolicyRequest*) { return 1; }

TEST_F(RuntimeSettings, ModControllerChoices) {
  // Players are numbered from 0, so 2 is one past the second player.
  Lines l = capture([] { EXPECT_EQ(psx_mod_set_controller_mode_override(2, 1), 0); });
  EXPECT_EQ(l.err, "corvane: mod rejected controller-mode override (player 2, mode 1)\n");
  l = capture([] { EXPECT_EQ(psx_mod_set_controller_mode_override(1, 0), 0); });
  EXPECT_EQ(l.err, "corvane: mod rejected controller-mode override (player 1, mode 0)\n");
  EXPECT_EQ(psx_mod_set_controller_mode_override(1, 2), 1);
  EXPECT_EQ(host_mod_policy().pad_type_override[1], 2);

  l = capture([] { EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, nullptr, 1, 0), 0); });
  EXPECT_EQ(l.err, "corvane: mod rejected controller-presentation policy (player 0, initial mode 1)\n");
  EXPECT_EQ(psx_mod_set_controller_presentation_policy(1, policy, 2, 5), 1);
  EXPECT_EQ(host_mod_policy().controller[1].callback, policy);
  // The last argument is stored as a flag, so 5 becomes 1.
  EXPECT_EQ(host_mod_policy().controller[1].config_capable, 1u);
}

TEST_F(RuntimeSettings, ModMovieSkipAndBezel) {
  Lines l = capture([] { EXPECT_EQ(psx_mod_set_auto_skip_fmv(1), 1); });
  EXPECT_EQ(l.out, "corvane: mod enabled automatic FMV skipping\n");
  l = capture([] { EXPECT_EQ(psx_mod_set_auto_skip_fmv(2), 0); });
  EXPECT_EQ(l.err, "corvane: mod rejected invalid auto-skip-FMV value 2\n");
  int32_t skip = 0, hold = 0;
  const char* path = nullptr;
  // With no config path the getter hands out the text "(null)", not a null pointer. Outputs the
  // caller does not want may be null.
  g_active_config_path = nullptr;
  debug_get_fmv_config(&skip, nullptr, nullptr, &hold, &path);
  EXPECT_EQ(skip, 1);
  EXPECT_EQ(hold, 4);
  EXPECT_STREQ(path, "(null)");

  l = capture([] { EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0); });
  EXPECT_EQ(l.err, "corvane: mod rejected empty bezel artwork path\n");
  // Starts from 0 so that the setter's switch of the renderer to 1 shows.
  host_runtime_settings().renderer = 0;
  l = capture([] { EXPECT_EQ(psx_mod_set_bezel_artwork("bezel.png"), 1); });
  EXPECT_EQ(l.out, "corvane: mod selected bezel artwork bezel.png\n");
  EXPECT_EQ(host_runtime_settings().renderer, 1);
}

}  // namespace
