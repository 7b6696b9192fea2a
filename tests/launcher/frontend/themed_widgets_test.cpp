// The themed widget kit driven by LauncherNavInput records and pushed
// clicks: bars, tabs, rows, the row list, the pop-up list and the
// confirmation panel, and a screenshot of them together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend_harness.h"
#include "harness_clicks.h"
#include "launcher/pages/ui/ui_setting_rows.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/themed/themed_text.h"
#include "launcher/views/themed/themed_widgets.h"

namespace {

using launcher_test::FrontendHarness;

// Each letter sets one flag and unknown letters are skipped; "" gives a record with no input. The
// record is built anew per call, so a key lasts only for the frame it is passed to.
LauncherNavInput nav_of(const char* keys) {
  LauncherNavInput n{};
  for (const char* k = keys; *k; ++k) switch (*k) {
      case 'u': n.up = true; break;
      case 'd': n.down = true; break;
      case 'l': n.left = true; break;
      case 'r': n.right = true; break;
      case 'o': n.confirm = true; break;
      case 'b': n.back = true; break;
      case 'a': n.alternate = true; break;
    }
  return n;
}

// Whether the draw list holds the display font's glyph at the size with the
// top-left corner of one of its quads inside [lo, hi].
bool glyph_drawn(const ImDrawList* dl, ImWchar c, float size, ImVec2 lo, ImVec2 hi) {
  ImFont* font = g_font_title ? g_font_title : ImGui::GetFont();
  // The lookup without fallback returns null for a missing character, where the ordinary one would
  // return the replacement glyph and let the wrong shape match.
  const ImFontGlyph* g = font->GetFontBaked(size)->FindGlyphNoFallback(c);
  EXPECT_NE(g, nullptr) << "the display font has U+" << std::hex << unsigned(c);
  if (!g) return false;
  // A quad is recognised by its texture coordinates, which are copied unchanged from the glyph, so
  // exact float comparison works. The position box then tells one drawing of the glyph from
  // another.
  for (const ImDrawVert& v : dl->VtxBuffer)
    if (v.uv.x == g->U0 && v.uv.y == g->V0 && v.pos.x >= lo.x && v.pos.x <= hi.x && v.pos.y >= lo.y && v.pos.y <= hi.y)
      return true;
  return false;
}

// Each test opens its own harness, but the focus, pop-up and hint globals outlive it, so SetUp
// resets them before the first frame. Scale and text size are set last because the frames run in
// SetUp may change them.
class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.open(800, 600));
    g_nav_mode = 0;
    g_bar_focus = false;
    g_bar_index = g_popup_index = g_popup_first = g_confirm_focus = 0;
    g_hints.clear();
    h.record_items(true);
    h.frames(2);
    // The widgets at scale 1, whatever the dashboard frames above chose.
    g_ui_scale = 1.0f;
    g_ui_text_px = 21.0f;
  }
  void TearDown() override { g_nav_mode = 0; }
  FrontendHarness h;
};

TEST_F(Widgets, BarsMoveWrapAndHandTheFocusBack) {
  int ran = -1;
  std::vector<LauncherBarItem> items(3);
  for (int i = 0; i < 3; ++i) {
    items[size_t(i)].label = "Bar " + std::to_string(i);
    items[size_t(i)].description = "about " + std::to_string(i);
    // The index is captured by value so that each action reports its own bar; ran is shared by
    // reference and keeps its last value between steps.
    items[size_t(i)].action = [&ran, i] { ran = i; };
  }
  items[1].disabled = true;
  g_nav_mode = 1;
  g_bar_focus = true;
  // The steps build on each other: left from bar 0 wraps to 2, right from 2 wraps to 0, and up
  // gives the focus away without moving the index.
  const struct {
    const char* keys;
    int index;
    bool focus;
    int ran;
  } steps[] = {
      {"l", 2, true, -1}, {"r", 0, true, -1}, {"o", 0, true, 0}, {"r", 1, true, 0},
      {"o", 1, true, 0},  // disabled: its action does not run
      {"u", 1, false, 0},
  };
  for (const auto& st : steps) {
    h.frame([&] { launcher_ui_themed_bars(ImGui::GetWindowDrawList(), items, nav_of(st.keys), {20, 20}, {620, 80}); });
    EXPECT_EQ(g_bar_index, st.index) << st.keys;
    EXPECT_EQ(g_bar_focus, st.focus) << st.keys;
    EXPECT_EQ(ran, st.ran) << st.keys;
  }
  // Bar 1 is disabled, yet it could be focused and its description is the one shown.
  EXPECT_EQ(g_focus_text, "about 1");
  ASSERT_EQ(g_hints.size(), 5u);
  EXPECT_EQ(g_hints[0].button, 9);
  EXPECT_EQ(g_hints[4].button, 4);
  // The next frame leaves the hints to whoever holds the focus now.
  g_hints = {{1, "mine"}};
  // The bars are drawn without the focus here, and must not overwrite the list set just above.
  h.frame([&] { launcher_ui_themed_bars(ImGui::GetWindowDrawList(), items, nav_of(""), {20, 20}, {620, 80}); });
  ASSERT_EQ(g_hints.size(), 1u);
  EXPECT_STREQ(g_hints[0].label, "mine");
}

TEST_F(Widgets, TabGlyphsWrapAndNeedTabs) {
  std::vector<int> picked;
  std::vector<std::string> labels = {"Home", "Settings", "Mods", "Pads"};
  auto page = [&] {
    // The active tab stays 0 because the callback only records its argument. Each click therefore
    // starts from tab 0: left wraps to 3 of 4, right gives 1, and the third label gives 2.
    launcher_ui_themed_tabs(ImGui::GetWindowDrawList(), labels, 0, "caption", [&](int i) { picked.push_back(i); },
                            {10, 10}, {700, 60});
  };
  h.frame(page);
  h.click_item("##odtabl1", page);
  h.click_item("##odtabr1", page);
  h.click_item("##odtab2", page);
  EXPECT_EQ(picked, (std::vector<int>{3, 1, 2}));
  // With no labels there is no tab to wrap to, so neither arrow may call back.
  labels.clear();
  picked.clear();
  h.frame(page);
  h.click_item("##odtabl1", page);
  h.click_item("##odtabr1", page);
  EXPECT_TRUE(picked.empty());
}

TEST_F(Widgets, AdjustRowClicksStepByWhereTheyLand) {
  std::vector<int> steps;
  int focus = -1, secondaries = 0;
  LauncherSettingRow row;
  row.label = "Sample rate";
  row.value = "44100 Hz";
  row.adjust = [&](int d) { steps.push_back(d); };
  row.secondary = [&] { ++secondaries; };
  bool selected = true;
  const ImVec2 r0(40, 100), r1(560, 146);
  auto page = [&] {
    launcher_ui_themed_row(ImGui::GetWindowDrawList(), row, selected, true, &focus, 3, r0, r1, 0);
  };
  h.frame(page);
  // Where "◀" stands: 10 px left of the value, which is 10 px left of "▶".
  float left_arrow = 0;
  // The text is measured inside a frame, after the row has been drawn.
  h.frame([&] {
    page();
    const float aw = launcher_ui_themed_text_size("\xE2\x96\xB6", 0).x;
    const float vw = launcher_ui_themed_text_size(row.value.c_str(), 0).x;
    // Walks back from the row's right edge: a margin of 10, "▶", a gap, the value, a gap, then "◀"
    // itself, which leaves the left edge of "◀".
    left_arrow = r1.x - 10 - aw - 10 - vw - 10 - aw;
  });
  const float mid_y = (r0.y + r1.y) / 2;
  h.click_in_page({left_arrow - 6, mid_y}, page);     // inside the widened box
  h.click_in_page({left_arrow + 20 + 30, mid_y}, page);  // on the value
  h.click_in_page({r0.x + 40, mid_y}, page);          // on the label
  // Only the left arrow's box steps back; a click on the value or the label of a selected row
  // steps forward.
  EXPECT_EQ(steps, (std::vector<int>{-1, 1, 1}));
  // An unselected row is only selected by a click.
  selected = false;
  steps.clear();
  h.click_in_page({r0.x + 40, mid_y}, page);
  EXPECT_TRUE(steps.empty());
  // The row writes the index it was given, 3, into focus, and its adjust does not run on that
  // click.
  EXPECT_EQ(focus, 3);
  // Disabled: drawn at 0.42, its secondary never runs.
  row.disabled = true;
  focus = -1;
  h.click_in_page({r0.x + 40, mid_y}, page, SDL_BUTTON_RIGHT);
  EXPECT_EQ(secondaries, 0);
  unsigned alpha = 0;
  h.frame([&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int before = dl->VtxBuffer.Size;
    page();
    // The last vertex belongs to the last thing the row draws, and the shift brings its alpha byte
    // down to 0..255.
    alpha = dl->VtxBuffer[dl->VtxBuffer.Size - 1].col >> IM_COL32_A_SHIFT;
    (void)before;
  });
  // 0.42 * 255 is 107.1, which the cast truncates to 107.
  EXPECT_EQ(alpha, unsigned(0.42f * 255.0f));
  h.click_in_page({r0.x + 40, mid_y}, page);
  EXPECT_EQ(focus, 3);  // an adjust row is still selected
  EXPECT_TRUE(steps.empty());
}

// Each step is logged as row * 10 + d, so one number names both: 79 is row 8 stepped by -1 and 81
// is row 8 stepped by +1. The rows keep the log pointer, so the log must outlive them.
std::vector<LauncherSettingRow> ten_rows(std::vector<int>* log) {
  std::vector<LauncherSettingRow> rows(10);
  for (int i = 0; i < 10; ++i) {
    rows[size_t(i)].label = "Row " + std::to_string(i);
    rows[size_t(i)].value = std::to_string(i);
    rows[size_t(i)].adjust = [log, i](int d) { log->push_back(i * 10 + d); };
  }
  return rows;
}

TEST_F(Widgets, RowListScrollsWithTheSelectionAndTheWheel) {
  std::vector<int> log;
  auto rows = ten_rows(&log);
  // The selection starts below the four visible rows, so the first frame has to scroll until rows
  // 6 to 9 show.
  int selected = 9, first = 0;
  g_nav_mode = 1;
  const ImVec2 l0(20, 20), l1(520, 20 + 24 + 4 * 46 + 10);  // room for four
  // The scroll marks, right-aligned 22 inside the list: "▲" 8 below its top,
  // "▼" 10 above its bottom.
  bool up = false, down = false;
  const float mark = 0.7f * g_ui_text_px, right = l1.x - 22;
  // Returns a frame body for the given keys. The keys pointer is captured by value because the
  // parameter is gone once page returns; everything else is shared by reference so that state
  // carries over between frames.
  auto page = [&](const char* keys) {
    return [&, keys] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      launcher_ui_themed_row_list(dl, rows, &selected, &first, true, nav_of(keys), l0, l1);
      up = glyph_drawn(dl, 0x25B2, mark, ImVec2(right - 2 * mark, l0.y + 4), ImVec2(right + 4, l0.y + 8 + mark));
      down = glyph_drawn(dl, 0x25BC, mark, ImVec2(right - 2 * mark, l1.y - 14 - mark), ImVec2(right + 4, l1.y - 10));
    };
  };
  h.frame(page(""));
  EXPECT_EQ(first, 6);
  EXPECT_TRUE(up);
  EXPECT_FALSE(down) << "the last row shows";
  for (int k = 0; k < 10; ++k) {
    // A row's id holds its top edge and its index: with first at 6, row 6 stands at 20 + 12 = 32
    // and row 9 at 170. Rows 0 to 5 get the place they would have above the list, and must not
    // exist there.
    const std::string id = "##odr" + std::to_string(int(l0.y + 12 + (k - 6) * 46)) + "_" + std::to_string(k);
    EXPECT_EQ(h.item_rect(id, nullptr, nullptr), k >= 6) << k;
  }
  // The pointer has to rest on the list before the wheel turns.
  h.mouse_move(200, 100);
  h.frames(2, page(""));
  ImGui::GetIO().AddMouseWheelEvent(0.0f, 1.0f);
  h.frame(page(""));
  // One notch up moves the window to rows 5 to 8. Row 9 drops out of view, so the selection is
  // pulled back to 8.
  EXPECT_EQ(first, 5);
  EXPECT_EQ(selected, 8);
  EXPECT_TRUE(up);
  EXPECT_TRUE(down);
  // Keys act on the selected row and wrap.
  h.frame(page("l"));
  h.frame(page("o"));
  // Left steps row 8 by -1, and confirm steps it by +1.
  EXPECT_EQ(log, (std::vector<int>{79, 81}));
  selected = 9;
  h.frame(page("d"));
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(first, 0);
  // One more frame without keys, so that the marks are read with the list already scrolled to the
  // top.
  h.frame(page(""));
  EXPECT_FALSE(up) << "the first row shows";
  EXPECT_TRUE(down);
}

// Fixed regions for the pop-up and the confirmation panel. The pop-up test relies on the right
// limit of 780 and the bottom limit of 560.
LauncherDashLayout layout() {
  LauncherDashLayout l{};
  l.header_min = {0, 0};
  l.header_max = {800, 60};
  l.content_min = {100, 80};
  l.content_max = {780, 480};
  l.desc_min = {100, 490};
  l.desc_max = {780, 560};
  return l;
}

TEST_F(Widgets, PopupIgnoresItsOpeningClickAndStaysInside) {
  std::vector<int> log;
  auto rows = ten_rows(&log);
  bool open = true;
  int frame = 0;
  ImVec2 first_row(0, 0);
  auto page = [&] {
    // Asked to open at (600, 400) with width 300, the panel would pass both limits. Seven of the
    // ten rows show, making it 44 * 7 + 58 = 366 high, so its top moves to 560 - 366 = 194 and its
    // left edge to 780 - 300 = 480.
    open = launcher_ui_themed_popup_list(ImGui::GetWindowDrawList(), "Options", rows, nav_of(""), layout(),
                                         {600, 400}, 300);
  };
  h.mouse_move(50, 50);
  h.frames(2, page);
  // The click lands in the frame that opens the pop-up: it stays open.
  h.click(50, 50, SDL_BUTTON_RIGHT);
  h.frame([&] {
    // The opening frame has to be stamped before the list runs, since the list tells its opening
    // click from a later one by this number.
    g_popup_open_frame = frame = ImGui::GetFrameCount();
    page();
  });
  EXPECT_TRUE(open);
  // Seven rows: the panel moved up and left to stay inside the layout.
  ASSERT_TRUE(h.item_rect("##odr" + std::to_string(int(560 - (44 * 7 + 58) + 44)) + "_0", &first_row, nullptr));
  // The rows start 14 inside the panel's left edge, at 494.
  EXPECT_FLOAT_EQ(first_row.x, 780 - 300 + 14);
  h.frames(2, page);
  EXPECT_TRUE(open);
  h.click(50, 50, SDL_BUTTON_RIGHT);
  bool closed = false;
  for (int i = 0; i < 3; ++i) {
    h.frame(page);
    // Page keeps calling the list after it has closed, so a single false result is latched here.
    closed |= !open;
  }
  EXPECT_TRUE(closed);
  // The back key closes the list by itself; this call is made outside a frame and without a draw
  // list.
  EXPECT_FALSE(launcher_ui_themed_popup_list(nullptr, "x", rows, nav_of("b"), layout(), {0, 0}, 100));
}

TEST_F(Widgets, ConfirmPanelAnswersKeys) {
  // An answer of 0 means none yet, 1 confirms and -1 cancels. Return alone cancels because the
  // focus starts on the cancelling side; Right has to come first to confirm.
  const struct {
    std::vector<SDL_Scancode> keys;
    int answer;
  } cases[] = {
      {{SDL_SCANCODE_RETURN}, -1},
      {{SDL_SCANCODE_RIGHT, SDL_SCANCODE_RETURN}, 1},
      {{SDL_SCANCODE_ESCAPE}, -1},
  };
  for (const auto& c : cases) {
    int answer = 0;
    // The opening frame reads nothing, even a key pressed in it.
    h.key(SDL_SCANCODE_RETURN, true);
    h.frame([&] { answer = launcher_ui_themed_confirm_modal(layout(), "Quit?", "Really?", "Quit", true); });
    h.key(SDL_SCANCODE_RETURN, false);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(g_confirm_focus, 0);
    // A frame with the key up lets the next press count as a new one; the loop below does the same
    // after each key.
    h.frame([&] { launcher_ui_themed_confirm_modal(layout(), "Quit?", "Really?", "Quit", false); });
    for (SDL_Scancode k : c.keys) {
      h.key(k, true);
      h.frame([&] {
        const int a = launcher_ui_themed_confirm_modal(layout(), "Quit?", "Really?", "Quit", false);
        // Only a non-zero result is kept, so a later frame without an answer cannot erase it.
        if (a) answer = a;
      });
      h.key(k, false);
      h.frame([&] { launcher_ui_themed_confirm_modal(layout(), "Quit?", "Really?", "Quit", false); });
    }
    EXPECT_EQ(answer, c.answer) << c.keys.size();
  }
}

// Uses its own harness without the fixture's warm-up frames, because the test depends on ImGui's
// clock still being near zero.
TEST(WidgetsPointer, HoverMovesNoFocusEarlyOrUnderAScript) {
  FrontendHarness h;
  ASSERT_TRUE(h.open(640, 480));
  LauncherSettingRow row;
  row.label = "Row";
  int focus = -1;
  auto page = [&] { launcher_ui_themed_row(ImGui::GetWindowDrawList(), row, false, true, &focus, 4, {20, 20}, {400, 66}, 0); };
  g_nav_mode = 0;
  h.mouse_move(100, 40);
  // Frames of 0.01 s keep the clock under 0.75 s while the pointer moves across the row, so
  // neither the focus nor the navigation mode may change yet.
  h.frame(page, 0.01f);
  h.mouse_move(110, 42);
  h.frame(page, 0.01f);
  EXPECT_LT(ImGui::GetTime(), 0.75);
  EXPECT_EQ(focus, -1);
  EXPECT_EQ(g_nav_mode, 0);
  // This single long frame carries the clock past 0.75 s; the focus is read after the next pointer
  // move.
  h.frame(page, 0.8f);
  h.mouse_move(120, 44);
  h.frame(page, 0.01f);
  EXPECT_EQ(focus, 4);
  EXPECT_EQ(g_nav_mode, 1);
  // No fixture resets the mode here, so the test does it itself.
  g_nav_mode = 0;
}

TEST_F(Widgets, ScreenshotOfTheKit) {
  std::vector<int> log;
  auto rows = ten_rows(&log);
  // Rows 1 and 2 are altered so that the picture also shows a row of the other kind without a
  // value, and a disabled row.
  rows[1].kind = 1;
  rows[1].value = "";
  rows[1].label = "Press row";
  rows[2].disabled = true;
  int selected = 0, first = 0;
  const std::vector<std::string> tabs = {"Home", "Settings", "Mods"};
  const std::string path = "themed_widgets.png";
  g_nav_mode = 1;
  h.frame(
      [&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // No tab is clicked in this frame, so no callback is passed.
        launcher_ui_themed_tabs(dl, tabs, 1, "3 of 3", nullptr, {10, 10}, {790, 60});
        launcher_ui_themed_row_list(dl, rows, &selected, &first, true, nav_of(""), {10, 70}, {500, 300});
        g_nav_mode = 1;
        launcher_ui_themed_popup_list(dl, "Options", rows, nav_of(""), layout(), {420, 120}, 320);
        launcher_ui_confirm_hint(dl, "Options", 780, 560, 1.0f);
        launcher_ui_themed_confirm_modal(layout(), "Restore defaults?", "Every setting goes back to its default.",
                                         "Restore", false);
      },
      0.0f, path);
  EXPECT_TRUE(SDL_GetPathInfo(path.c_str(), nullptr));
}

}  // namespace
