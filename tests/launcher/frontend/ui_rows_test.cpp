// Settings rows (the cycle row's step back, the toggle row, the input
// rules of a focused row) and the plain Settings view with its value rows.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <string.h>

#include <string>
#include <vector>

#include "frontend_harness.h"
#include "launcher/core/launcher_model.h"
#include "launcher/pages/ui/ui_setting_rows.h"
#include "launcher/pages/settings/ui_settings_page.h"
#include "launcher/views/frontend/frontend_globals.h"

namespace {

using launcher_test::FrontendHarness;

// The row is given only a forward step, so going back means going round. From 1 with three choices
// the steps read 2, 0, 1, which finds the start again, then 2, 0: five calls, ending on 0. A
// single choice returns to itself after one call, and a text that never repeats is given up after
// 127.
TEST(SettingRows, CycleRowStepsBackOneChoice) {
  const struct {
    const char* what;
    int choices;  // 0: the text never repeats
    int start;
    int direction;
    int calls, end;
  } cases[] = {
      {"three back from the second", 3, 1, -1, 5, 0},
      {"three forward", 3, 1, +1, 1, 2},
      {"one choice back", 1, 0, -1, 1, 0},
      {"never repeats", 0, 0, -1, 127, 127},
  };
  for (const auto& c : cases) {
    int value = c.start, calls = 0;
    // The counter itself never wraps; only its text does. After five steps from 1 the value is 6,
    // which reads as 6 % 3 = 0, and the final check applies the same remainder.
    auto text = [&] { return std::to_string(c.choices ? value % c.choices : value); };
    LauncherSettingRow row = launcher_ui_make_cycle_row("Sample rate", text, nullptr, [&] {
      ++calls;
      ++value;
    });
    EXPECT_EQ(row.value, std::to_string(c.start)) << c.what;
    EXPECT_TRUE(row.help.empty());
    row.adjust(c.direction);
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(c.choices ? value % c.choices : value, c.end) << c.what;
  }
}

// The remaining flags stay false through the empty initialiser, so a case sets just the four
// inputs that matter to a row.
LauncherNavInput nav(bool left, bool right, bool ok, bool alt) {
  LauncherNavInput n{};
  n.left = left;
  n.right = right;
  n.confirm = ok;
  n.alternate = alt;
  return n;
}

TEST(SettingRows, InputRulesOfTheFocusedRow) {
  bool on = true;
  int toggles = 0;
  // The callback ignores the direction it is given, so left, right and confirm each flip the value
  // once: on, off, on, off. Three flips leave it off.
  LauncherSettingRow toggle = launcher_ui_make_toggle_row("VSync", on, "Sync to the display", [&](int) {
    on = !on;
    ++toggles;
  });
  EXPECT_EQ(toggle.value, "On");
  EXPECT_EQ(toggle.help, "Sync to the display");
  for (const LauncherNavInput& n : {nav(true, false, false, false), nav(false, true, false, false),
                                    nav(false, false, true, false)})
    launcher_ui_row_apply_input(toggle, n);
  EXPECT_EQ(toggles, 3);
  EXPECT_FALSE(on);
  // A row can be built with a null help text and no callback.
  EXPECT_EQ(launcher_ui_make_toggle_row("VSync", on, nullptr, nullptr).value, "Off");

  // Left, right and confirm in one input are handled separately, so kind 0 adjusts three times.
  // Kind 1 answers only to confirm, even though its adjust is set, and kind 2 to neither. The
  // secondary action works for kinds 0 and 2 alike, but a disabled row ignores everything.
  const struct {
    const char* what;
    int kind;
    bool disabled, has_press;
    LauncherNavInput in;
    int adjusts, presses, secondaries;
  } cases[] = {
      {"adjust left, right, ok", 0, false, true, nav(true, true, true, false), 3, 0, 0},
      {"disabled ignores all", 0, true, true, nav(true, true, true, true), 0, 0, 0},
      {"press ok", 1, false, true, nav(true, true, true, false), 0, 1, 0},
      {"press without press", 1, false, false, nav(false, false, true, false), 0, 0, 0},
      {"kind 2 only secondary", 2, false, true, nav(true, true, true, true), 0, 0, 1},
      {"tab runs secondary", 0, false, true, nav(false, false, false, true), 0, 0, 1},
  };
  for (const auto& c : cases) {
    int adjusts = 0, presses = 0, secondaries = 0;
    LauncherSettingRow row;
    row.kind = c.kind;
    row.disabled = c.disabled;
    row.adjust = [&](int) { ++adjusts; };
    // Without this assignment press is an empty std::function, and calling one throws. The case
    // with has_press false therefore checks that confirm on such a row is harmless.
    if (c.has_press) row.press = [&] { ++presses; };
    row.secondary = [&] { ++secondaries; };
    launcher_ui_row_apply_input(row, c.in);
    EXPECT_EQ(adjusts, c.adjusts) << c.what;
    EXPECT_EQ(presses, c.presses) << c.what;
    EXPECT_EQ(secondaries, c.secondaries) << c.what;
  }
}

TEST(SettingRows, ValueGettersReadTheirAccessor) {
  LauncherModel m{};
  // An unknown label gives a null getter. The known labels below are only checked for having one;
  // the values they read are not compared.
  EXPECT_EQ(launcher_ui_row_value_getter("Nothing", &m), nullptr);
  for (const char* label : {"Language", "Window size", "Aspect ratio", "Anisotropic filtering", "Supersampling",
                            "Sample rate", "Sprite filtering", "Screen model", "Texture filtering",
                            "Scaling filter", "Antialiasing"})
    EXPECT_NE(launcher_ui_row_value_getter(label, &m), nullptr) << label;
}

// The child windows of the last frame whose names contain id.
std::vector<ImGuiWindow*> children(const char* id) {
  std::vector<ImGuiWindow*> out;
  // The key alone is too wide: "/set_r_" also occurs in "/set_r_input_" followed by a hash. There
  // the text after the key is 14 characters long, not 8, so that window is dropped. Windows not
  // drawn in the last frame stay in ImGui's list, hence the Active test.
  const std::string key = std::string("/") + id + "_";
  for (ImGuiWindow* w : GImGui->Windows)
    if (const char* at = w->Active ? strstr(w->Name, key.c_str()) : nullptr)
      if (strlen(at + key.size()) == 8) out.push_back(w);  // the id's hash follows
  return out;
}

// The page drawn in a borderless child of the given width.
void page_at_width(LauncherModel* m, const LauncherTheme* th, float width) {
  // EndChild must follow BeginChild whatever it returns, so the result is not tested. Having no
  // border, the child adds no padding, and the page gets the full width that the threshold test
  // counts on.
  ImGui::BeginChild("##host", ImVec2(width, 420));
  launcher_ui_settings_page(m, th);
  ImGui::EndChild();
}

TEST(SettingsPage, ColumnsStartAtTheMeasuredThreshold) {
  FrontendHarness h;
  ASSERT_TRUE(h.open(1100, 480));
  float threshold = 0.0f;
  // Text can only be measured inside a frame, with the font in use, so the limit follows the font.
  // If the label were 200 wide, the limit would be 2 * (200 + 150 + 48) + 16 = 812.
  h.frame([&] { threshold = 2.0f * (ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 48.0f) + 16.0f; });
  ASSERT_GT(threshold, 0.0f);
  // The limit itself still gives two columns and one pixel less gives one, so the comparison
  // includes the limit.
  h.frame([&] { page_at_width(&h.model(), h.theme, threshold); });
  EXPECT_TRUE(g_settings_two_columns);
  h.frame([&] { page_at_width(&h.model(), h.theme, threshold - 1.0f); });
  EXPECT_FALSE(g_settings_two_columns);
}

TEST(SettingsPage, PlayStationStacksItsSidePanelsUnderAudio) {
  FrontendHarness h;
  ASSERT_TRUE(h.open(1100, 600, [](launcher_test::TestHost& t) { t.host.players = 4; }));
  h.frame([&] { page_at_width(&h.model(), h.theme, 1000); });
  EXPECT_TRUE(g_settings_two_columns);
  // Exactly one match here depends on the hash check in children(), because the names of the three
  // side panels begin with the same text.
  ASSERT_EQ(children("set_r").size(), 1u);
  for (const char* id : {"set_r_input", "set_r_system", "set_r_hotkeys"})
    EXPECT_EQ(children(id).size(), 1u) << id;
  // Nothing offers display settings: the video panel stands at 240.
  const auto left = children("set_l");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_FLOAT_EQ(left[0]->Size.y, 240.0f);
  // One column: its height follows the video panel's own (three rows),
  // even with fewer or more than fit in 240.
  for (bool more : {false, true}) {
    // All three flags are off in the first pass and on in the second, so the panel's height
    // changes between passes and the outer window has to follow it both ways.
    h.model().has_frame_blend = h.model().has_affine_filter = h.model().has_integer_scale = more;
    h.frames(3, [&] { page_at_width(&h.model(), h.theme, 500); });  // nested sizes follow a frame late each
    ASSERT_EQ(children("set_l").size(), 1u);
    ASSERT_EQ(children("disp").size(), 1u);
    EXPECT_FLOAT_EQ(children("set_l")[0]->Size.y, children("disp")[0]->Size.y) << more;
  }
}

TEST(SettingsPage, ValueRowsWriteThroughTheirSetters) {
  FrontendHarness h;
  ASSERT_TRUE(h.open(640, 480, [](launcher_test::TestHost& t) { t.host.run_ahead_offered = 1; }));
  LauncherModel& m = h.model();
  ImVec2 combo[3];  // the centre of each row's combo, its last item
  auto page = [&] {
    void (*rows[])(LauncherModel*, const LauncherTheme*) = {launcher_ui_fullscreen_row, launcher_ui_window_scale_row,
                                                           launcher_ui_run_ahead_row};
    // Each row's rectangle has to be read straight after the row is drawn, before another item
    // replaces it as ImGui's last item. The centres are refreshed in each frame.
    for (int i = 0; i < 3; ++i) {
      rows[i](&m, h.theme);
      const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
      combo[i] = ImVec2((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f);
    }
  };
  h.record_items(true);
  // Zero is not kept as a factor: drawing the row once, with no click, already writes 1 back to
  // the settings.
  m.settings_block.ff_factor = 0;
  h.frame(page);
  EXPECT_EQ(m.settings_block.ff_factor, 1);

  const struct {
    int row;
    const char* entry;
    const int32_t* field;
    int expected;
  } cases[] = {
      {0, "Borderless", &m.settings_block.fullscreen_mode, 1},
      {1, "3x", &m.settings_block.ff_factor, 3},
      {2, "2 frames", &m.settings_block.run_ahead, 2},
  };
  for (const auto& c : cases) {
    // A copy is taken because page writes combo anew in each frame.
    const ImVec2 at = combo[c.row];
    h.mouse_move(at.x, at.y);
    h.frames(2, page);
    h.click(at.x, at.y);
    // The press and the release need a frame each before the list is open. Only then does the
    // entry exist as an item, so it is looked up after these frames, not before.
    h.frames(3, page);
    ASSERT_TRUE(h.item_rect(c.entry, nullptr, nullptr)) << c.entry;
    const ImVec2 entry = h.item_centre(c.entry);
    h.mouse_move(entry.x, entry.y);
    h.frames(2, page);
    h.click(entry.x, entry.y);
    h.frames(3, page);
    EXPECT_EQ(*c.field, c.expected) << c.entry;
  }

  // The run-ahead tooltip shows once the pointer rests past the delay.
  const ImVec2 ra = combo[2];
  h.mouse_move(ra.x, ra.y);
  bool tip = false;
  // Each frame advances the time by 0.1 s, so the pointer rests for up to 1.2 s, and the loop
  // stops as soon as the tooltip appears.
  for (int i = 0; i < 12 && !tip; ++i) {
    h.frame(page, 0.1f);
    // This is the name ImGui gives its first tooltip window. The window is null until a tooltip
    // has been shown, and may remain in the list afterwards, so Active is checked as well.
    ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    tip = w && w->Active;
  }
  EXPECT_TRUE(tip);
}

}  // namespace
