// One frame's navigation input from SDL key, mouse and virtual-gamepad
// events, the hit areas, and the panel table with its lookup.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../support/virtual_pad.h"
#include "frontend_harness.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/pages/dialogs/builtin_picker.h"
#include "launcher/pages/ui/ui_nav.h"
#include "launcher/pages/settings/ui_panels.h"
#include "launcher/views/frontend/frontend_globals.h"

namespace {

using launcher_test::FrontendHarness;

// Each value is one bit, in the order of the flag array in mask(), so bit i here stands for f[i]
// there. A change to one order without the other would make the expected sums name the wrong
// actions.
enum : unsigned { U = 1, D = 2, L = 4, R = 8, OK = 16, BACK = 32, ALT = 64, PREV = 128, NEXT = 256, START = 512 };

// Packs the ten flags into one number, so a single comparison checks the expected action and also
// that nothing else was reported. Confirm is f[4] and gives 1 << 4 = 16, which is OK.
unsigned mask(const LauncherNavInput& n) {
  const bool f[] = {n.up, n.down, n.left, n.right, n.confirm, n.back, n.alternate, n.previous, n.next, n.start};
  unsigned m = 0;
  for (int i = 0; i < 10; ++i) m |= f[i] ? 1u << i : 0u;
  return m;
}

class Nav : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.open()); }
  // These flags are globals and outlive the fixture's harness. A test that stops early at a failed
  // ASSERT would leave one raised, and the next test would then read no navigation at all. For
  // g_auto_map_step the idle value is -1, since 0 already blocks input.
  void TearDown() override {
    g_builtin_picker.open = g_rename_open = g_edit_value_open = g_uninstall_pending = false;
    g_auto_map_step = -1;
  }
  // One frame; inside runs before the input is read.
  unsigned nav_frame(const std::function<void()>& inside = nullptr) {
    unsigned out = 0;
    // The read happens inside the harness's frame, after the widgets of inside, so that a field or
    // pop-up submitted there can already count when the input is taken.
    h.frame([&] {
      if (inside) inside();
      out = mask(launcher_ui_nav_input(&h.model()));
    });
    return out;
  }
  // Puts all the keys down before one frame and returns only that frame's mask. The frame after
  // the release is run for its effect and its result dropped: it lets the keys come up, so the
  // next call starts from a fresh press.
  unsigned press(const std::vector<SDL_Scancode>& keys, const std::function<void()>& inside = nullptr) {
    for (SDL_Scancode k : keys) h.key(k, true);
    const unsigned m = nav_frame(inside);
    for (SDL_Scancode k : keys) h.key(k, false);
    nav_frame(inside);
    return m;
  }
  FrontendHarness h;
};

// Keys listed together go down in the same frame. Enter with keypad Enter still gives the single
// OK bit, while Left with Right gives 4 | 8 = 12: opposite directions are both reported and do not
// cancel out.
TEST_F(Nav, KeysGiveOneActionEach) {
  const struct {
    std::vector<SDL_Scancode> keys;
    unsigned expected;
  } cases[] = {
      {{SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER}, OK},
      {{SDL_SCANCODE_ESCAPE, SDL_SCANCODE_BACKSPACE}, BACK},
      {{SDL_SCANCODE_UP}, U},
      {{SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}, L | R},
      {{SDL_SCANCODE_Q}, PREV},
      {{SDL_SCANCODE_PAGEUP}, PREV},
      {{SDL_SCANCODE_E}, NEXT},
      {{SDL_SCANCODE_PAGEDOWN}, NEXT},
      {{SDL_SCANCODE_SPACE}, START},
      {{SDL_SCANCODE_TAB}, ALT},
  };
  for (const auto& c : cases) EXPECT_EQ(press(c.keys), c.expected) << c.keys.front();
}

// Each case may prepare state with set, draw widgets with inside in each of its frames, and undo
// its state with clear. Both keys pressed would normally give OK and D, so a result of 0 shows
// that the whole input is held back.
TEST_F(Nav, NothingWhileSomethingElseHoldsTheInput) {
  LauncherModel& m = h.model();
  char buf[32] = "";
  const struct {
    const char* what;
    std::function<void()> set, inside, clear;
  } cases[] = {
      {"text field", nullptr,
       [&] {
         ImGui::SetKeyboardFocusHere();
         ImGui::InputText("##field", buf, sizeof buf);
       },
       nullptr},
      {"pop-up", nullptr,
       [] {
         // OpenPopup runs again in each frame of this case, so the pop-up is open whenever the
         // input is read. EndPopup may be called only when BeginPopup returned true.
         ImGui::OpenPopup("##pop");
         if (ImGui::BeginPopup("##pop")) ImGui::EndPopup();
       },
       nullptr},
      {"waiting row", [] { g_auto_map_step = 0; }, nullptr, [] { g_auto_map_step = -1; }},
      {"file browser", [] { g_builtin_picker.open = true; }, nullptr, [] { g_builtin_picker.open = false; }},
      {"rename", [] { g_rename_open = true; }, nullptr, [] { g_rename_open = false; }},
      {"edit value", [] { g_edit_value_open = true; }, nullptr, [] { g_edit_value_open = false; }},
      {"uninstall", [] { g_uninstall_pending = true; }, nullptr, [] { g_uninstall_pending = false; }},
      {"setup wizard", [&] { m.setup_requested = 1; }, nullptr, [&] { m.setup_requested = 0; }},
      {"restore defaults", [&] { m.restore_pending = 1; }, nullptr, [&] { m.restore_pending = 0; }},
  };
  for (const auto& c : cases) {
    if (c.set) c.set();
    nav_frame(c.inside);  // a focused field holds the input from its next frame
    EXPECT_EQ(press({SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN}, c.inside), 0u) << c.what;
    if (c.clear) c.clear();
    // These frames run without inside, so a field or pop-up from this case is no longer drawn when
    // the next case begins.
    h.frames(2);
  }
  // Enter works again once the cases are over. This also proves that the zeros above came from the
  // blocking and not from keys that failed to arrive.
  EXPECT_EQ(press({SDL_SCANCODE_RETURN}), unsigned(OK));
}

// A capture takes the key it sees and ends, so the keys reach ImGui
// directly here: the capture still runs while they are read.
TEST_F(Nav, NothingWhileACaptureRuns) {
  LauncherModel& m = h.model();
  launcher_model_begin_hk_capture(&m, 0);
  ASSERT_TRUE(m.hk_capture_active);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_DownArrow, true);
  EXPECT_EQ(nav_frame(), 0u);
  // The capture must still be running here; had it ended during the frame, the zero above would
  // say nothing about a running capture.
  EXPECT_TRUE(m.hk_capture_active);
  launcher_model_cancel_hk_capture(&m);
}

TEST_F(Nav, RightClickIsBackUnlessThePreviousFrameUsedIt) {
  h.frames(2);
  h.click(100, 100, SDL_BUTTON_RIGHT);
  unsigned seen = 0;
  // A click is spread over several frames, so the masks are joined with OR; the test does not
  // depend on which frame reports it.
  for (int i = 0; i < 3; ++i) seen |= nav_frame();
  EXPECT_EQ(seen, unsigned(BACK));
  // The flag is raised one frame before the click and again in each later frame, so whichever
  // frame reports the click follows one that had used it.
  nav_frame([] { g_row_alt_hovered = true; });
  h.click(100, 100, SDL_BUTTON_RIGHT);
  seen = 0;
  for (int i = 0; i < 3; ++i) seen |= nav_frame([] { g_row_alt_hovered = true; });
  EXPECT_EQ(seen, 0u);
}

TEST_F(Nav, GamepadNavigatesOnlyAfterItsFirstButton) {
  test_support::VirtualPad pad(0x1234, 0x5680, "Nav Pad");
  h.frames(2);
  g_pad_glyphs = false;
  unsigned seen = 0;
  // The first press and its release give no action and leave g_pad_glyphs false. Only the second
  // press of the same button, below, navigates and switches the glyphs.
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  seen |= nav_frame();
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
  seen |= nav_frame();
  EXPECT_EQ(seen, 0u);
  EXPECT_FALSE(g_pad_glyphs);
  seen = 0;
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  for (int i = 0; i < 2; ++i) seen |= nav_frame();
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
  seen |= nav_frame();
  EXPECT_EQ(seen, unsigned(D));
  EXPECT_TRUE(g_pad_glyphs);
  // A key press still navigates after the pad was used, and it turns the pad glyphs off again.
  EXPECT_EQ(press({SDL_SCANCODE_RETURN}), unsigned(OK));
  EXPECT_FALSE(g_pad_glyphs);
}

TEST_F(Nav, HitAreas) {
  LauncherHit zero{}, wide{};
  ImVec2 item_min, item_max;
  h.record_items(true);
  // The results are captured by reference, so after each frame zero and wide hold what that frame
  // returned.
  auto page = [&] {
    zero = launcher_ui_hit_area("##zero", ImVec2(50, 50), ImVec2(50, 60));
    wide = launcher_ui_hit_area("##wide", ImVec2(100, 100), ImVec2(200, 140));
  };
  h.frame(page);
  ASSERT_TRUE(h.item_rect("##zero", &item_min, &item_max));
  // The area was asked for from x = 50 to x = 50. The recorded item is 1 pixel wide, so an empty
  // width is raised instead of being passed on.
  EXPECT_FLOAT_EQ(item_max.x - item_min.x, 1.0f);
  // A left click reports on its release; a right click only its own flag.
  h.mouse_move(150, 120);
  h.frame(page);
  EXPECT_TRUE(wide.hovered);
  EXPECT_FALSE(zero.hovered);
  // The press arrives in the first frame, the release in the second.
  const struct {
    int button;
    bool left, right;
  } cases[] = {{SDL_BUTTON_LEFT, true, false}, {SDL_BUTTON_RIGHT, false, true}};
  for (const auto& c : cases) {
    h.click(150, 120, c.button);
    // Index of the first frame with any report, or -1 for none. The expected 1 is the release
    // frame, for both buttons; the frames after it would still expose a late report of the wrong
    // button.
    int reported_at = -1;
    bool left = false, right = false;
    for (int i = 0; i < 4; ++i) {
      h.frame(page);
      if ((wide.clicked || wide.right_clicked) && reported_at < 0) reported_at = i;
      left |= wide.clicked;
      right |= wide.right_clicked;
    }
    EXPECT_EQ(left, c.left) << c.button;
    EXPECT_EQ(right, c.right) << c.button;
    EXPECT_EQ(reported_at, 1) << c.button;
  }
  // The wheel counts only over the area.
  ImGui::GetIO().AddMouseWheelEvent(0.0f, 1.0f);
  // The pointer still rests at (150, 120), inside the wide area and outside the zero one, so the
  // same wheel step gives 1 and 0.
  h.frame(page);
  EXPECT_FLOAT_EQ(wide.wheel, 1.0f);
  EXPECT_FLOAT_EQ(zero.wheel, 0.0f);
}

TEST(Panels, TableAndLookup) {
  EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
  const LauncherPanel* all = launcher_panels_all();
  // The table has no stored length: a row with a null name ends it. With 12 rows the last valid
  // index is 11, the row of controller_config below.
  int rows = 0;
  while (all[rows].name) ++rows;
  EXPECT_EQ(rows, 12);
  // Pointers are compared, so the lookup has to return the table's own row and not a copy.
  EXPECT_EQ(launcher_panel_find("video"), &all[5]);
  EXPECT_EQ(launcher_panel_find("controller_config"), &all[11]);
  // The match is exact: a capital letter or a trailing space finds nothing, and a null name is
  // accepted. The cast is needed because a bare nullptr would give the braced list a second
  // element type.
  for (const char* name : {"Video", "", "nothing", "video ", static_cast<const char*>(nullptr)})
    EXPECT_EQ(launcher_panel_find(name), nullptr) << (name ? name : "(null)");
  EXPECT_FALSE(launcher_panel_available(nullptr, nullptr));
  // With no model these panels still count as available, whereas a null panel does not.
  for (const char* name : {"game", "video", "audio", "hotkeys", "controller_config"})
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find(name), nullptr)) << name;
}

TEST_F(Nav, AvailabilityFollowsTheHost) {
  LauncherModel& m = h.model();
  for (const char* name : {"identity", "tpak", "solar"})
    EXPECT_FALSE(launcher_panel_available(launcher_panel_find(name), &m)) << name;
  EXPECT_TRUE(launcher_panel_available(launcher_panel_find("save"), &m));
  EXPECT_TRUE(launcher_panel_available(launcher_panel_find("system"), &m));
  m.has_bios_select = 0;
  EXPECT_FALSE(launcher_panel_available(launcher_panel_find("system"), &m));
  // Offered by the host but missing from the PlayStation list: never drawn.
  m.has_solar = 1;
  EXPECT_TRUE(launcher_panel_available(launcher_panel_find("solar"), &m));
  // This lookup needs both conditions, a name in the platform's list and an available panel. Here
  // solar passes the second and fails the first; in the no_video list below, video does the same.
  EXPECT_EQ(launcher_ui_find_available_panel(m.platform_info->settings_tabs, "solar", &m), nullptr);
  EXPECT_NE(launcher_ui_find_available_panel(m.platform_info->settings_tabs, "video", &m), nullptr);
  const char* const no_video[] = {"audio", nullptr};
  EXPECT_EQ(launcher_ui_find_available_panel(no_video, "video", &m), nullptr);
  // The profile is kept and put back, so the model is whole again before the harness is torn down.
  const LauncherPlatformProfile* psx = m.platform_info;
  m.platform_info = nullptr;
  EXPECT_FALSE(launcher_ui_save_available(&m));
  m.platform_info = psx;
}

}  // namespace
