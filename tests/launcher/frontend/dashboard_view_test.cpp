// The themed dashboard in the harness: the scale rule and the layout's
// rectangles, the command list by host, keyboard navigation over the
// column and the Start button, the glyph style by gamepad name, the
// header's verdict, the Start face and the refused PLAY's status line, and
// the button tokens of the description box.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dash_fixture.h"
#include "launcher/core/launcher_image.h"
#include "launcher/pages/settings/settings_sections.h"
#include "launcher/pages/dialogs/setup_modals.h"
#include "launcher/views/dashboard/dashboard_view.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "mods/runtime/launcher_provider.h"
#include "screen_pixels.h"
#include "support/virtual_pad.h"

namespace {

using launcher_test::drawn_in_colour;
using launcher_test::PagesTest;
using launcher_test::TestHost;

LauncherColor rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }

std::vector<std::string> command_labels(const LauncherModel& m) {
  LauncherCommand cmds[7];
  const int n = launcher_ui_dashboard_commands(&m, cmds);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(cmds[i].label);
  return out;
}

class DashboardView : public PagesTest {
 protected:
  void open_dash(int w = 1120, int hgt = 760, const std::function<void(TestHost&)>& edit = nullptr) {
    open(w, hgt, edit);
    launcher_ui_dashboard_reset();
    h.frames(2);
  }
  void press(SDL_Scancode key) {
    h.key_press(key);
    h.frames(2);
  }
  // The model without an image.
  void no_disc() { h.model().disc_loaded = 0; }
  LauncherDashLayout layout() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    return launcher_ui_dash_layout(vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y,
                                   int(command_labels(h.model()).size()) + 1);
  }
};

TEST(DashLayout, ScaleAndTextSizeFollowTheViewport) {
  const struct {
    float w, h, scale, text;
  } cases[] = {{1120, 760, 1.0f, 20.0f}, {560, 380, 0.7f, 14.0f}, {4000, 3000, 3.0f, 60.0f}, {2240, 760, 1.0f, 20.0f}};
  for (const auto& c : cases) {
    const LauncherDashLayout L = launcher_ui_dash_layout(0, 0, c.w, c.h, 4);
    EXPECT_FLOAT_EQ(g_ui_scale, c.scale) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(g_ui_text_px, c.text) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(L.header_min.x, 20.0f * c.scale);
    EXPECT_FLOAT_EQ(L.header_max.x, c.w - 20.0f * c.scale);
  }
}

TEST(DashLayout, TallViewportDrawsTheLayout790High_Centred) {
  // Scale 1 (the width decides): 790 high, 105 down from the top.
  const LauncherDashLayout L = launcher_ui_dash_layout(0, 0, 1120, 1000, 4);
  EXPECT_FLOAT_EQ(L.header_min.y, 105.0f + 20.0f);
  EXPECT_FLOAT_EQ(L.header_max.y, 105.0f + 82.0f);
  EXPECT_FLOAT_EQ(L.footer_max.y, 105.0f + 790.0f - 20.0f);
  EXPECT_FLOAT_EQ(L.footer_min.y, L.footer_max.y - 44.0f);
  EXPECT_FLOAT_EQ(L.desc_max.y - L.desc_min.y, 104.0f);
  EXPECT_FLOAT_EQ(L.start_max.y, L.desc_min.y - 14.0f);
  EXPECT_FLOAT_EQ(L.content_min.x, L.command_max.x + 14.0f);
  EXPECT_FLOAT_EQ(L.command_max.x - L.command_min.x, 178.0f);
  EXPECT_FLOAT_EQ(L.start_min.y, L.command_max.y + 14.0f);
  // A viewport no taller than 790 s keeps its own height.
  const LauncherDashLayout flat = launcher_ui_dash_layout(0, 0, 1120, 760, 4);
  EXPECT_FLOAT_EQ(flat.footer_max.y, 740.0f);
}

TEST(DashLayout, ColumnTakesItsShareOrWhatItsEntriesNeed) {
  // 1120 x 760: 56 % of the body less 7 px. 1120 x 500 (scale 0.7) with
  // nine entries: 3 u + 7 x 2.8 u + 20 s.
  const LauncherDashLayout few = launcher_ui_dash_layout(0, 0, 1120, 760, 4);
  const float body = few.start_max.y - few.command_min.y;
  EXPECT_FLOAT_EQ(few.command_max.y - few.command_min.y, body * 0.56f - 7.0f);
  const LauncherDashLayout many = launcher_ui_dash_layout(0, 0, 1120, 500, 9);
  const float u = 14.0f * 1.22f * 0.7f;
  EXPECT_NEAR(many.command_max.y - many.command_min.y, 3 * u + 7 * 2.8f * u + 14.0f, 0.01f);
}

TEST_F(DashboardView, CommandsFollowTheHost) {
  open_dash();
  EXPECT_EQ(command_labels(h.model()), (std::vector<std::string>{"Game", "Config", "Exit"}));
  LauncherModel& m = h.model();
  m.mod_provider = CorvaneV4::mod_runtime_launcher_provider();
  EXPECT_EQ(command_labels(m), (std::vector<std::string>{"Game", "Config", "Mods", "Exit"}));
  m.assist_available = 1;
  m.netplay_enabled = 1;
  m.credits_text = "";
  EXPECT_EQ(command_labels(m), (std::vector<std::string>{"Game", "Config", "Mods", "Netplay", "Assist", "Exit"}));
  m.credits_text = "Us";
  EXPECT_EQ(command_labels(m).size(), 7u);
}

TEST_F(DashboardView, UpAndDownWrapOverTheColumnAndStart) {
  open_dash();
  LauncherModel& m = h.model();
  ASSERT_EQ(g_nav_mode, 0);
  ASSERT_EQ(g_cmd_index, 0);
  const struct {
    SDL_Scancode key;
    int index;
  } steps[] = {{SDL_SCANCODE_UP, 3},   {SDL_SCANCODE_DOWN, 0}, {SDL_SCANCODE_DOWN, 1},
               {SDL_SCANCODE_DOWN, 2}, {SDL_SCANCODE_DOWN, 3}, {SDL_SCANCODE_DOWN, 0}};
  for (const auto& s : steps) {
    press(s.key);
    EXPECT_EQ(g_cmd_index, s.index);
  }
  // Right on Exit and on Start does nothing.
  for (int index : {2, 3}) {
    g_cmd_index = index;
    press(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(m.view, 0u) << index;
    EXPECT_EQ(m.exit_code, uint32_t(LAUNCHER_EXIT_NONE)) << index;
    EXPECT_EQ(g_nav_mode, 0) << index;
  }
  // Right on Config opens it and hands the focus to the content.
  g_cmd_index = 1;
  press(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(m.view, 1u);
  EXPECT_EQ(g_nav_mode, 1);
  // Confirm on Exit closes.
  g_nav_mode = 0;
  g_cmd_index = 2;
  press(SDL_SCANCODE_RETURN);
  EXPECT_EQ(m.exit_code, uint32_t(LAUNCHER_EXIT_CLOSED));
}

TEST_F(DashboardView, FocusedCommandDescribesItself) {
  open_dash();
  const struct {
    int index;
    const char* text;
  } cases[] = {{0, "Disc, controller and memory cards."},
               {1, "Display, image, audio, system, hotkeys and launcher options."},
               {2, "Close the launcher."}};
  for (const auto& c : cases) {
    g_cmd_index = c.index;
    h.frame();
    EXPECT_EQ(g_focus_text, c.text) << c.index;
  }
  // Start: why PLAY is refused, or what it does.
  no_disc();
  g_cmd_index = 3;
  h.frame();
  EXPECT_EQ(g_focus_text, "Select a disc first.");
  launcher_model_set_rom(&h.model(), DEMO_CUE);
  h.frame();
  EXPECT_EQ(g_focus_text, "Start the game with these settings.");
}

TEST_F(DashboardView, GlyphStyleFollowsTheGamepadsName) {
  const struct {
    const char* name;  // null: no gamepad
    int style;
  } cases[] = {{nullptr, 0}, {"Wireless Controller", 2}, {"DualSense Wireless Controller", 1},
               {"Nintendo Switch Pro Controller", 3}};
  for (const auto& c : cases) {
    open(1120, 760);
    std::unique_ptr<test_support::VirtualPad> pad;
    if (c.name) pad = std::make_unique<test_support::VirtualPad>(0x2468, 0x0401, c.name);
    h.frames(2);
    launcher_ui_dashboard_reset();
    h.frames(2);
    EXPECT_EQ(g_glyph_style, c.style) << (c.name ? c.name : "none");
    // Keyboard navigation turns the key caps back on.
    press(SDL_SCANCODE_DOWN);
    h.frame();
    EXPECT_EQ(g_glyph_style, 0) << (c.name ? c.name : "none");
    pad.reset();
    h.close();
  }
}

TEST_F(DashboardView, HeaderVerdictTextColourAndLamp) {
  const struct {
    bool loaded;
    int verdict;
    const char* text;
    int r, g, b;
    bool lit;
  } cases[] = {{false, 1, "No disc selected", 158, 158, 164, false},
               {true, 1, "Disc verified", 122, 224, 140, true},
               {true, 2, "Disc verified (warnings)", 245, 178, 60, true},
               {true, 3, "Disc verification failed", 255, 92, 80, false},
               {true, 0, "Disc not recognized", 245, 178, 60, false}};
  open_dash();
  LauncherModel& m = h.model();
  for (const auto& c : cases) {
    m.disc_loaded = c.loaded;
    m.verdict.verdict = c.verdict;
    ImU32 colour = 0;
    bool lit = true;
    EXPECT_STREQ(launcher_ui_dashboard_verdict(&m, &colour, &lit), c.text);
    EXPECT_EQ(colour, IM_COL32(c.r, c.g, c.b, 255)) << c.text;
    EXPECT_EQ(lit, c.lit) << c.text;
    h.frame();
    const LauncherDashLayout L = layout();
    EXPECT_TRUE(drawn_in_colour(rgb(c.r, c.g, c.b), L.header_min, L.header_max).found) << c.text;
  }
}

TEST_F(DashboardView, StartFaceOnlyWhilePlayIsPossible) {
  open_dash();
  LauncherModel& m = h.model();
  const LauncherColor face_bottom = rgb(150, 16, 12), amber = rgb(245, 178, 60);
  no_disc();
  ASSERT_NE(launcher_ui_play_block_reason(&m), nullptr);  // no disc yet
  h.frame();
  LauncherDashLayout L = layout();
  EXPECT_FALSE(drawn_in_colour(face_bottom, L.start_min, L.start_max).found);
  EXPECT_TRUE(drawn_in_colour(amber, L.start_min, L.start_max).found) << "Not ready";
  launcher_model_set_rom(&m, DEMO_CUE);
  ASSERT_EQ(launcher_ui_play_block_reason(&m), nullptr);
  g_cmd_index = 0;
  h.frame();
  L = layout();
  EXPECT_TRUE(drawn_in_colour(face_bottom, L.start_min, L.start_max).found);
  EXPECT_FALSE(drawn_in_colour(amber, L.start_min, L.start_max).found);
}

TEST_F(DashboardView, StartWithoutADiscShowsWhyForFiveSeconds) {
  open_dash();
  LauncherModel& m = h.model();
  const uint32_t view = m.view;
  no_disc();
  ASSERT_STREQ(launcher_ui_play_block_reason(&m), "Select a disc first.");
  h.key_press(SDL_SCANCODE_SPACE);
  h.frame(nullptr, 0.5f);
  EXPECT_STREQ(g_status_text, "Select a disc first.");
  EXPECT_EQ(m.exit_code, uint32_t(LAUNCHER_EXIT_NONE));
  EXPECT_EQ(m.view, view);
  EXPECT_EQ(m.setup_requested, 0);
  const double until = g_status_until;
  EXPECT_NEAR(until - ImGui::GetTime(), 5.0, 0.51);
  for (int i = 0; i < 8; ++i) h.frame(nullptr, 0.5f);  // 4 s later: still shown
  EXPECT_GT(g_status_until, ImGui::GetTime());
  for (int i = 0; i < 3; ++i) h.frame(nullptr, 0.5f);
  EXPECT_LT(g_status_until, ImGui::GetTime());
}

TEST_F(DashboardView, SettingsTabsWrapAndRowsTakeTheInput) {
  open_dash();
  LauncherModel& m = h.model();
  g_cmd_index = 1;
  press(SDL_SCANCODE_RETURN);  // Config
  ASSERT_EQ(m.view, 1u);
  ASSERT_EQ(g_nav_mode, 1);
  const std::vector<LauncherSettingSection> sections = launcher_ui_settings_rows(&m);
  const int n = int(sections.size());
  ASSERT_GE(n, 3);
  ASSERT_EQ(sections[0].title, "Display");
  // The row list: Down to the row after the first and Right changes it.
  int fullscreen = -1;
  for (size_t i = 0; i < sections[0].rows.size(); ++i)
    if (sections[0].rows[i].label == "Fullscreen") fullscreen = int(i);
  ASSERT_GE(fullscreen, 0);
  for (int i = 0; i < fullscreen; ++i) press(SDL_SCANCODE_DOWN);
  EXPECT_EQ(g_settings_row, fullscreen);
  const int mode = m.settings_block.fullscreen_mode;
  press(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(m.settings_block.fullscreen_mode, (mode + 1) % 3);
  // The focused row's text: label, value and help.
  const LauncherSettingRow row = launcher_ui_settings_rows(&m)[0].rows[size_t(fullscreen)];
  EXPECT_EQ(g_focus_text, row.label + "  \xC2\xB7  " + row.value + "\n" + row.help);
  // E steps on and wraps after the last section, Q back before the first;
  // each change goes back to the first row.
  for (int i = 1; i <= n; ++i) {
    g_settings_row = 1;
    press(SDL_SCANCODE_E);
    EXPECT_EQ(g_settings_tab, i % n);
    EXPECT_EQ(g_settings_row, 0);
  }
  press(SDL_SCANCODE_Q);
  EXPECT_EQ(g_settings_tab, n - 1);
  // Back hands the focus to the column, on Config.
  press(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(g_nav_mode, 0);
  EXPECT_EQ(g_cmd_index, 1);
  EXPECT_EQ(m.view, 1u);
}

TEST_F(DashboardView, PointerClicksPerformCommandsAndStart) {
  open_dash();
  LauncherModel& m = h.model();
  no_disc();
  h.click_item("##odcmd1", nullptr);
  EXPECT_EQ(m.view, 1u);
  EXPECT_EQ(g_nav_mode, 0) << "a click leaves the focus in the column";
  EXPECT_EQ(g_cmd_index, 1);
  h.click_item("##odstart", nullptr);
  EXPECT_STREQ(g_status_text, "Select a disc first.");
  EXPECT_EQ(m.exit_code, uint32_t(LAUNCHER_EXIT_NONE));
  h.click_item("##odcmd2", nullptr);  // Exit
  EXPECT_EQ(m.exit_code, uint32_t(LAUNCHER_EXIT_CLOSED));
}


// The themed confirmations are drawn, not pop-ups: while one waits, clicks
// on Exit or Start behind it must not close the launcher or start PLAY.
TEST_F(DashboardView, AnUnansweredConfirmationKeepsClicksOffTheColumnAndStart) {
  const struct {
    const char* name;
    std::function<void(LauncherModel&, bool)> hold;
  } cases[] = {
      {"skip", [](LauncherModel& m, bool on) { m.skip_confirm_pending = on; }},
      {"restore", [](LauncherModel& m, bool on) { m.restore_pending = on; }},
      {"uninstall", [](LauncherModel&, bool on) { g_uninstall_pending = on; }},
  };
  open_dash();
  LauncherModel& m = h.model();
  no_disc();
  const ImVec2 exit = h.item_centre("##odcmd2"), start = h.item_centre("##odstart");
  ASSERT_GT(exit.x, 0);
  ASSERT_GT(start.x, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_status_text[0] = '\0';
    c.hold(m, true);
    h.frames(2);
    h.click_in_page(start, nullptr);
    h.click_in_page(exit, nullptr);
    EXPECT_STREQ(g_status_text, "") << "Start was not pressed";
    EXPECT_EQ(m.exit_code, uint32_t(LAUNCHER_EXIT_NONE));
    c.hold(m, false);
    h.frames(2);
  }
  // Nor do the content's hit areas answer: the Config tab strip here.
  g_cmd_index = 1;
  press(SDL_SCANCODE_RETURN);  // Config
  ASSERT_EQ(m.view, 1u);
  h.frames(2);
  const ImVec2 third = h.item_centre("##odtab2");
  ASSERT_GT(third.x, 0);
  g_settings_tab = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.hold(m, true);
    h.frames(2);
    h.click_in_page(third, nullptr);
    EXPECT_EQ(g_settings_tab, 0) << "the tab was not chosen";
    c.hold(m, false);
    h.frames(2);
  }
  h.click_in_page(third, nullptr);
  EXPECT_EQ(g_settings_tab, 2) << "without a confirmation the tab answers";
}
TEST_F(DashboardView, ViewChangesAndPlainViewsGoBack) {
  open_dash();
  LauncherModel& m = h.model();
  // A panel's mode 2 falls back to the content when the view changes.
  g_nav_mode = 2;
  launcher_model_set_view(&m, 1);
  h.frame();
  EXPECT_EQ(g_nav_mode, 1);
  // The plain views (credits here) keep ImGui's navigation; Back returns to
  // the dashboard with the column focused, and Space plays nothing.
  const struct {
    uint32_t view;
    int mode_after_back;
  } cases[] = {{6, 0}, {5, 0}};
  for (const auto& c : cases) {
    launcher_model_set_view(&m, int(c.view));
    g_nav_mode = 1;
    h.frames(2);
    press(SDL_SCANCODE_SPACE);
    EXPECT_EQ(m.exit_code, uint32_t(LAUNCHER_EXIT_NONE)) << c.view;
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(m.view, 0u) << c.view;
    EXPECT_EQ(g_nav_mode, c.mode_after_back) << c.view;
  }
}

TEST_F(DashboardView, PlayerOnesGamepadNamesTheStyle) {
  // The second pad is player 1's: its name decides, not the first one's.
  open(1120, 760);
  test_support::VirtualPad first(0x2468, 0x0402, "Wireless Controller");
  test_support::VirtualPad second(0x2468, 0x0403, "DualSense Wireless Controller");
  LauncherModel& m = h.model();
  m.settings_block.source_kind[0] = 2;
  snprintf(m.settings_block.pad_guid[0], sizeof m.settings_block.pad_guid[0], "%s", second.guid().c_str());
  h.frames(2);
  launcher_ui_dashboard_reset();
  h.frames(2);
  EXPECT_EQ(g_glyph_style, 1);
  snprintf(m.settings_block.pad_guid[0], sizeof m.settings_block.pad_guid[0], "%s", "no such pad");
  h.frame();
  EXPECT_EQ(g_glyph_style, 2) << "no match: the first pad";
}

// The dashboard, its Config tab and the skip confirmation above it, in the
// working folder. The window is asked for at more than the offscreen
// display's bounds, so its second placement resizes it: the picture still
// covers the whole window, the header frame's top line and its right line
// drawn as its left line is.
TEST_F(DashboardView, Screenshots) {
  open_dash();
  LauncherModel& m = h.model();
  launcher_model_set_rom(&m, DEMO_CUE);
  h.frames(2);
  h.frame(nullptr, 0.0f, "dashboard.png");
  {
    const LauncherDashLayout L = layout();
    const float inset = std::max(3.0f, 6.0f * g_ui_scale) * 0.5f;  // the frame's lines lie on its inset path
    const float mid_x = (L.header_min.x + L.header_max.x) * 0.5f, mid_y = (L.header_min.y + L.header_max.y) * 0.5f;
    const uint32_t left = launcher_test::screenshot_pixel("dashboard.png", ImVec2(L.header_min.x + inset, mid_y));
    ASSERT_GT((left >> 16) + (left >> 8 & 0xFF) + (left & 0xFF), 3u * 0x90) << std::hex << left;
    const struct {
      const char* line;
      ImVec2 at;
    } lines[] = {{"top", ImVec2(mid_x, L.header_min.y + inset)}, {"right", ImVec2(L.header_max.x - inset, mid_y)}};
    for (const auto& c : lines) {
      const uint32_t p = launcher_test::screenshot_pixel("dashboard.png", c.at);
      for (int shift : {16, 8, 0})
        EXPECT_NEAR(int(p >> shift & 0xFF), int(left >> shift & 0xFF), 24) << c.line << std::hex << " " << p << " " << left;
    }
  }
  g_cmd_index = 1;
  press(SDL_SCANCODE_RETURN);
  press(SDL_SCANCODE_DOWN);
  h.frame(nullptr, 0.0f, "dashboard_config.png");
  m.skip_confirm_pending = 1;
  h.frames(3);
  h.frame(nullptr, 0.0f, "dashboard_skip.png");
  m.skip_confirm_pending = 0;
  for (const char* f : {"dashboard.png", "dashboard_config.png", "dashboard_skip.png"})
    EXPECT_TRUE(std::filesystem::file_size(f) > 1000) << f;
}

TEST(DashTokens, EveryTokenTakesTheStylesButtonName) {
  const struct {
    int style;
    const char* in;
    const char* out;
  } cases[] = {
      {0, "Press {OK} then {OK} again.", "Press Enter then Enter again."},
      {1, "Press {OK} then {OK} again.", "Press Cross then Cross again."},
      {2, "{OK}{BACK}{ALT}{START}{L1}{R1}", "ABYMenuLBRB"},
      {3, "{BACK} / {ALT}", "A / X"},
      {0, "no tokens {ok} {OK", "no tokens {ok} {OK"},
      {0, "", ""},
  };
  const int saved = g_glyph_style;
  for (const auto& c : cases) {
    g_glyph_style = c.style;
    EXPECT_EQ(launcher_ui_replace_button_tokens(c.in), c.out) << c.in;
  }
  g_glyph_style = saved;
}

}  // namespace
