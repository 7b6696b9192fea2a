// The completed front-end loop: whole scripted runs in processes of their
// own (smoke frames, boot-timing marks, a close during a capture), and in
// the harness the navigation cursor switch, the view dispatch, gamepad
// navigation, the host-shortcut capture with a virtual gamepad, the asset
// paths and the pad picture's colour key.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <stdio.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "frontend_harness.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/window/launcher_gl.h"
#include "launcher/views/dashboard/dashboard_view.h"
#include "launcher/views/frontend/launcher_backend.h"
#include "psx_model_fixture.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/frontend/ui_assets.h"
#include "launcher_test_env.h"
#include "support/temp_path.h"
#include "support/virtual_pad.h"

namespace fs = std::filesystem;

namespace {

using launcher_test::run_launcher_session;

// A script of n screenshots, one per frame, into dir: the files that
// appear count the frames drawn.
std::string shots(const std::string& dir, int n) {
  std::string s;
  // Each entry ends in a semicolon: for n = 2 the script is "shot:DIR/f0.png;shot:DIR/f1.png;",
  // with DIR standing for the folder.
  for (int i = 0; i < n; ++i) s += "shot:" + dir + "/f" + std::to_string(i) + ".png;";
  return s;
}

// Counts regular files directly in dir, without its subfolders. The folder must exist, since
// directory_iterator throws otherwise; subdir() sees to that.
int count_files(const std::string& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

// Gives each test a temporary folder of its own, so files written by one test can't change the
// file counts of another.
class FrontendLoop : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's in place, so it needs a writable buffer that ends
    // in them; dir then keeps a copy of the result.
    std::string pattern = test_support::temp_path("corvane-frontend-loop-XXXXXX");
    dir = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string subdir(const std::string& name) {
    fs::create_directories(dir + "/" + name);
    return dir + "/" + name;
  }
  std::string dir;
};

TEST_F(FrontendLoop, SmokeFramesLimitTheRun) {
  // "0" and "abc" set no limit: all five screenshots appear, as they would without the variable.
  // "3" stops the run after f0, f1 and f2.
  const struct {
    const char* value;
    int frames;  // of the five the script asks for
  } cases[] = {{"3", 3}, {"0", 5}, {"abc", 5}};
  for (const auto& c : cases) {
    // One folder per case, or the five files of a later case would be added to the three of the
    // first.
    const std::string out = subdir(std::string("smoke-") + c.value);
    const auto r = run_launcher_session(shots(out, 5), {{"DUD_SMOKE_FRAMES", c.value}});
    // Checked first because the other fields keep their defaults, or mean nothing, unless the
    // program wrote its result; the log then tells why.
    ASSERT_EQ(r.exit_status, 0) << r.log;
    EXPECT_EQ(r.result, VALETH_LAUNCHER_CLOSED) << c.value;
    EXPECT_EQ(count_files(out), c.frames) << c.value;
  }
}

TEST_F(FrontendLoop, BootTimingMarksComeInOrder) {
  const auto r = run_launcher_session("quit", {{"PSX_LAUNCHER_BOOT_TIMING", "1"}});
  ASSERT_EQ(r.exit_status, 0) << r.log;
  // Each search starts where the previous mark was found, so a mark that was logged too early is
  // not found and the order is tested along with the presence.
  size_t at = 0;
  for (const char* mark : {"vui:backend_run:begin", "vui:imgui_gl_ready", "vui:textures_loaded", "vui:fonts_built",
                           "vui:first_swap"}) {
    // The two spaces before and the line break after pin the whole mark, so a longer name that
    // merely contains it doesn't match.
    const size_t found = r.log.find(std::string("  ") + mark + "\n", at);
    ASSERT_NE(found, std::string::npos) << mark << "\n" << r.log;
    at = found;
  }
  // The inner search gives the position of the swap mark, which ends its line. Any tag found from
  // there on belongs to a later line, so a second swap mark or any other late mark fails the test.
  EXPECT_EQ(r.log.find("[boot-timing]", r.log.find("vui:first_swap")), std::string::npos) << "one first swap";
}

TEST_F(FrontendLoop, CloseDuringACaptureReturnsClosedWithoutLaunchPreparation) {
  // Player 1 on a gamepad: PLAY prepares its profile in input.ini; a close
  // in the middle of a key capture (the script ends) prepares nothing.
  const struct {
    const char* script;
    int result;
    bool prepared;
  } cases[] = {{"capbtn:5;wait:2", VALETH_LAUNCHER_CLOSED, false}, {"key:Space;wait:3", VALETH_LAUNCHER_PLAY, true}};
  for (const auto& c : cases) {
    // Not const, because operator[] on the settings map may insert. A field the program didn't
    // report reads as an empty string, which matches neither "1" nor "0" and so fails.
    auto r = run_launcher_session(c.script, {}, true);
    ASSERT_EQ(r.exit_status, 0) << r.log;
    EXPECT_EQ(r.result, c.result) << c.script;
    EXPECT_EQ(r.settings["profile"], c.prepared ? "1" : "0") << c.script;
    // The image path is the second sign of a prepared launch: it comes back filled for PLAY and
    // empty for a close.
    EXPECT_EQ(r.image.empty(), !c.prepared) << c.script;
  }
}

TEST(FrontendSession, ReturnOnExitClosesTheLauncher) {
  // Game, Config, Exit: two steps down and confirm. Had it not closed, the
  // Space after it would play.
  auto r = run_launcher_session("wait:2;key:Down;wait:1;key:Down;wait:1;key:Return;wait:3;key:Space;wait:3");
  ASSERT_EQ(r.exit_status, 0) << r.log;
  EXPECT_EQ(r.result, VALETH_LAUNCHER_CLOSED);
  EXPECT_TRUE(r.image.empty());
}

TEST(FrontendBackend, SmokeFramesEndTheLoopClosed) {
  test_setenv("SDL_VIDEO_DRIVER", "offscreen");
  // With no script set, the frame limit is what remains to end this loop.
  test_unsetenv("DUD_SCRIPT");
  test_setenv("DUD_SMOKE_FRAMES", "3");
  LauncherPlatform p{};
  ASSERT_TRUE(launcher_platform_open(&p, "smoke", 320, 240));
  auto m = std::make_unique<LauncherModel>();
  launcher_test::init_psx_model(m.get());
  testing::internal::CaptureStderr();
  // 2 is the loop's result for a close; the stop request in the next test gives the same value.
  EXPECT_EQ(launcher_backend_run(&p, m.get(), launcher_theme_psx()), 2);
  testing::internal::GetCapturedStderr();
  // The environment belongs to the whole process, so a limit left here would also cut short loops
  // in later tests.
  test_unsetenv("DUD_SMOKE_FRAMES");
  launcher_platform_close(&p);
}

// Kept at file level because the poll is a plain function pointer, which can't carry state of its
// own. The test sets it back to 0 before installing the poll.
int s_stop_polls = 0;
// Answers 0, 0, then 1 on the third call and on every later one.
int stop_on_third_poll() { return ++s_stop_polls >= 3; }

// The host's stop request ends the loop as a close does, at the pass it
// is seen.
TEST(FrontendBackend, AStopRequestClosesTheLoop) {
  test_setenv("SDL_VIDEO_DRIVER", "offscreen");
  test_unsetenv("DUD_SCRIPT");
  test_unsetenv("DUD_SMOKE_FRAMES");
  LauncherPlatform p{};
  ASSERT_TRUE(launcher_platform_open(&p, "stop", 320, 240));
  auto m = std::make_unique<LauncherModel>();
  launcher_test::init_psx_model(m.get());
  s_stop_polls = 0;
  valeth_launcher_set_stop_poll(stop_on_third_poll);
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_backend_run(&p, m.get(), launcher_theme_psx()), 2);
  testing::internal::GetCapturedStderr();
  valeth_launcher_set_stop_poll(nullptr);
  // Exactly three: the loop asks once per pass and doesn't ask again after the request. A second
  // poll within a pass, or one after the loop's end, would raise the count.
  EXPECT_EQ(s_stop_polls, 3);
  // Has to come after the poll is removed: with no poll installed there is no request left to
  // report.
  EXPECT_EQ(launcher_stop_requested(), 0);
  launcher_platform_close(&p);
}

class FrontendHarnessed : public testing::Test {
 protected:
  // Clears the variables even when an ASSERT has left the test early, so that the next test starts
  // without them.
  void TearDown() override {
    h.close();
    for (const char* v : {"DUD_NAV_ALWAYS", "DUD_FORCE_SCALE", "DUD_FORCE_USABLE_BOUNDS"}) test_unsetenv(v);
  }
  launcher_test::FrontendHarness h;
};

TEST_F(FrontendHarnessed, NavigationCursorAlwaysShownOnlyForOne) {
  const struct {
    const char* value;
    bool always;
  } cases[] = {{"1", true}, {"10", true}, {"2", false}, {"", false}};
  for (const auto& c : cases) {
    // The empty value stands for an unset variable, not for one set to an empty string.
    if (c.value[0]) test_setenv("DUD_NAV_ALWAYS", c.value);
    else test_unsetenv("DUD_NAV_ALWAYS");
    // The variable is set before open() and the front-end is started anew for each value, so a
    // case can't inherit the flag of the one before.
    ASSERT_TRUE(h.open());
    h.frame();
    EXPECT_EQ(ImGui::GetIO().ConfigNavCursorVisibleAlways, c.always) << c.value;
    h.close();
  }
}

TEST_F(FrontendHarnessed, ViewsGoToTheirDrivers) {
  // Both drivers draw "##launcher"; only the dashboard keeps the view it
  // drew.
  ASSERT_TRUE(h.open());
  const struct {
    uint32_t view;
    bool dashboard;
  } cases[] = {{0, true}, {1, true}, {6, true}, {3, false}, {7, false}, {8, false}, {9, false}};
  for (const auto& c : cases) {
    h.model().view = c.view;
    // -1 matches none of the views, so a value left by the previous case can't pass for this
    // frame's.
    g_last_view = -1;
    h.frame();
    const ImGuiWindow* drawn = ImGui::FindWindowByName("##launcher");
    ASSERT_NE(drawn, nullptr) << c.view;
    // ImGui keeps windows it drew in earlier frames, so finding the window by name isn't enough;
    // its last active frame must be the current one.
    EXPECT_EQ(drawn->LastFrameActive, ImGui::GetFrameCount()) << c.view;
    EXPECT_EQ(g_last_view == int(c.view), c.dashboard) << c.view;
  }
}

TEST_F(FrontendHarnessed, GamepadNavigationFollowsTheFirstPadButtonAndCaptures) {
  ASSERT_TRUE(h.open());
  test_support::VirtualPad pad(0x1234, 0x5678, "Nav Pad");
  h.frames(2);
  // A connected pad alone doesn't turn navigation on; that takes a first button press.
  EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
  // Press and release are both queued before the next frame. Navigation must still be on
  // afterwards, so it doesn't depend on the button being held.
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  h.frames(2);
  EXPECT_TRUE(g_pad_nav_active);
  EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
  launcher_model_begin_hk_capture(&h.model(), 0);
  h.frame();
  EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
  // The capture is ended first, so that the automatic mapping step below is the only thing that
  // can hold navigation off.
  launcher_model_cancel_hk_capture(&h.model());
  g_auto_map_step = 0;
  h.frame();
  EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
  // A global that outlives the harness: back to -1, or later tests would run as if a mapping were
  // in progress.
  g_auto_map_step = -1;
}

TEST_F(FrontendHarnessed, HostShortcutCaptureIgnoresSelectButTakesItsChord) {
  ASSERT_TRUE(h.open());
  test_support::VirtualPad pad(0x1234, 0x5679, "Shortcut Pad");
  h.frames(2);
  LauncherModel& m = h.model();
  // "select" alone is the in-game menu's button: ignored.
  m.settings_block.assist_pads[1] = -1;
  launcher_model_begin_assist_capture(&m, 1, 1);
  // Pressed and not released: the second half of the test needs it still down when the other
  // button follows.
  pad.button(SDL_GAMEPAD_BUTTON_BACK, true);
  h.frames(2);
  EXPECT_EQ(m.settings_block.assist_pads[1], -1);
  EXPECT_TRUE(m.capture_active);
  // Held while another button goes down it is part of a chord: 1000 + mask.
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  h.frames(2);
  // South is button 0 and back is button 4, so the mask is 1 + 16 = 17 and the stored value 1017.
  // Storing it also ends the capture.
  EXPECT_EQ(m.settings_block.assist_pads[1], 1000 + (1 << SDL_GAMEPAD_BUTTON_SOUTH | 1 << SDL_GAMEPAD_BUTTON_BACK));
  EXPECT_FALSE(m.capture_active);
}

TEST_F(FrontendHarnessed, ScaledWindowWorksInFrontEndUnits) {
  test_setenv("DUD_FORCE_SCALE", "2");
  test_setenv("DUD_FORCE_USABLE_BOUNDS", "4000x3000");
  // Must be set before open(), which otherwise clears both variables.
  h.keep_scale_env = true;
  ASSERT_TRUE(h.open(400, 300));
  h.frame();
  // An ASSERT, since the positions below rest on this factor: 300 / 2 = 150 and 120 / 2 = 60.
  ASSERT_EQ(h.platform.pointer_scale, 2.0f);
  h.mouse_move(300, 120);  // window units
  h.frames(2);
  const ImGuiIO& io = ImGui::GetIO();
  EXPECT_EQ(io.MousePos.x, 150);
  EXPECT_EQ(io.MousePos.y, 60);
  // ImGui lays out in logical units and multiplies by the framebuffer scale to get pixels, so size
  // and scale have to come from the same platform values.
  EXPECT_EQ(io.DisplaySize.x, float(h.platform.logical_width));
  EXPECT_EQ(io.DisplaySize.y, float(h.platform.logical_height));
  EXPECT_EQ(io.DisplayFramebufferScale.x, h.platform.ui_scale);
  EXPECT_EQ(io.DisplayFramebufferScale.y, h.platform.ui_scale);
}

TEST(FrontendAssets, AssetPathsJoinTheProgramFolder) {
  // SDL's base path ends in a separator, so relative names are appended as they are, and an empty
  // or null name gives the folder itself.
  const std::string base = SDL_GetBasePath();
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"C:\\Games\\assets\\pad.tga", "C:/Games/assets/pad.tga"},
      {"c:/x", "c:/x"},
      {"/usr/share/x.png", "/usr/share/x.png"},
      {"\\\\server\\x", "//server/x"},
      {"assets\\img\\pad.tga", base + "assets/img/pad.tga"},
      {"C:", base + "C:"},  // too short for a drive path
      {"", base},
      {nullptr, base},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher_ui_asset_dir(c.in), c.out) << (c.in ? c.in : "(null)");
}

// A 2 x 2 TGA (uncompressed true colour, top-left origin): magenta at the
// top left, one near-magenta, one other colour, one with its own alpha.
std::string write_tga(const std::string& path, int bits) {
  unsigned char header[18] = {0, 0, 2};
  // Width and height are 16-bit little-endian fields whose low bytes are set here. In the last
  // byte 0x20 puts the origin at the top left, and the low bits give the number of alpha bits: 8
  // or 0.
  header[12] = 2, header[14] = 2, header[16] = uint8_t(bits), header[17] = 0x20 | (bits == 32 ? 8 : 0);
  // Stored blue first: the second pixel is red 235, green 20, blue 240, which differs from the
  // corner's magenta by at most 20 per channel.
  const unsigned char bgra[4][4] = {{255, 0, 255, 255}, {240, 20, 235, 255}, {0, 200, 0, 255}, {10, 10, 10, 77}};
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(header), sizeof header);
  // At 24 bits only three bytes of each pixel are written, so the 77 reaches the file only in the
  // 32-bit form.
  for (const auto& p : bgra) f.write(reinterpret_cast<const char*>(p), bits / 8);
  return path;
}

TEST_F(FrontendHarnessed, PadPictureKeysOutItsCornerColourUnlessItHasAlpha) {
  ASSERT_TRUE(h.open());
  using GetTexImage = void(APIENTRY*)(GLenum, GLint, GLenum, GLenum, void*);
  // Looked up after open(), as the lookup needs the GL context that comes with the window.
  const auto get_tex_image = reinterpret_cast<GetTexImage>(SDL_GL_GetProcAddress("glGetTexImage"));
  ASSERT_NE(get_tex_image, nullptr);
  // Reads the texture back as four RGBA texels of 4 bytes each and returns every fourth byte: the
  // alphas of the top row, then of the bottom row.
  const auto alphas = [&](const LauncherTexture& t) {
    unsigned char px[16] = {};
    launcher_gl()->BindTexture(GL_TEXTURE_2D, t.id);
    launcher_gl()->PixelStorei(GL_PACK_ALIGNMENT, 1);
    get_tex_image(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return std::vector<int>{px[3], px[7], px[11], px[15]};
  };
  LauncherTexture keyed = launcher_ui_load_pad_picture(write_tga(h.folder + "/pad24.tga", 24));
  ASSERT_NE(keyed.id, 0u);
  // The key takes in near matches: the magenta corner and its near neighbour become transparent,
  // the other two stay opaque.
  EXPECT_EQ(alphas(keyed), (std::vector<int>{0, 0, 255, 255}));
  LauncherTexture plain = launcher_ui_load_pad_picture(write_tga(h.folder + "/pad32.tga", 32));
  ASSERT_NE(plain.id, 0u);
  // With alpha in the file no colour is keyed: the magenta stays at 255 and the last pixel keeps
  // its 77.
  EXPECT_EQ(alphas(plain), (std::vector<int>{255, 255, 255, 77}));
  EXPECT_EQ(launcher_ui_load_pad_picture(h.folder + "/missing.tga").id, 0u);
  // Freed here, while the window and its GL context are still open; TearDown closes them.
  launcher_texture_free(&keyed);
  launcher_texture_free(&plain);
  // Nothing of the program's own images lies beside the test program.
  EXPECT_EQ(g_tex_pad.id, 0u);
  EXPECT_EQ(g_tex_boxart.id, 0u);
  EXPECT_EQ(g_tex_memcard.id, 0u);
}

}  // namespace
