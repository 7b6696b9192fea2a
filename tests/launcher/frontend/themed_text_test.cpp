// Outlined text of the themed views: line breaking, measuring, outline
// radius and colour read back from the draw list, and fitting a label.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include "frontend_harness.h"
#include "launcher/pages/text/ui_display_text.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/themed/themed_text.h"

namespace {

using launcher_test::FrontendHarness;

// The suite shares one harness, so ImGui's state and the g_ globals carry over from test to test;
// a test that changes a global puts it back. Bodies run through in_frame because measuring text
// and reading the window's draw list need a current ImGui frame. Drawing is checked by noting the
// vertex count before a call and reading what was appended after it.
class ThemedText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h = new FrontendHarness;
    ASSERT_TRUE(h->open(640, 480));
  }
  static void TearDownTestSuite() {
    delete h;
    h = nullptr;
  }
  void in_frame(const std::function<void()>& f) { h->frame(f); }
  static FrontendHarness* h;
};
FrontendHarness* ThemedText::h = nullptr;

// Copies each wrapped line into a string of its own, so that cases compare by content and not by
// pointer.
std::vector<std::string> lines_of(const char* text, float size, float width) {
  LauncherLineList lines;
  launcher_ui_wrap_lines(text, size, width, &lines);
  std::vector<std::string> out;
  for (const auto& l : lines) out.emplace_back(l.first, l.second);
  return out;
}

TEST_F(ThemedText, WrapsBetweenWords) {
  in_frame([] {
    // The limit is exactly the width of "aaa bbb", so the cases using it also show that a line as
    // wide as the limit still fits.
    const float w = launcher_ui_text_width("aaa bbb", nullptr, 20);
    using V = std::vector<std::string>;
    const struct {
      const char* text;
      // A width of 0 sets no limit: only newlines break the text then.
      float width;
      V expected;
    } cases[] = {
        {"aaa bbb ccc", w, V{"aaa bbb", "ccc"}},
        {"aaa  bbb", 0, V{"aaa  bbb"}},                 // spaces stay inside a line
        {"aaa bbb  ccc", w, V{"aaa bbb", "ccc"}},        // and collapse at a break
        {"wordwiderthanwidth x", 10, V{"wordwiderthanwidth", "x"}},
        {"one\ntwo", 0, V{"one", "two"}},
        {"one\n", 0, V{"one", ""}},
        {"", 100, V{}},
    };
    // A word wider than the limit keeps a line to itself uncut. A trailing newline opens an empty
    // last line, whereas empty text gives no line at all.
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.text, 20, c.width), c.expected) << c.text;
  });
}

TEST_F(ThemedText, MeasuresLinesAndNothing) {
  in_frame([] {
    const float t = 20;
    // Height is one text size plus 1.32 sizes for each further line: at 20, two lines take 46.4
    // and the three of the next check 72.8.
    EXPECT_FLOAT_EQ(launcher_ui_themed_text_size("a\nb", t).y, t + 1.32f * t);
    EXPECT_FLOAT_EQ(launcher_ui_themed_text_size("a\nb\n", t).y, t + 2 * 1.32f * t);
    EXPECT_FLOAT_EQ(launcher_ui_themed_text_size("abc", t).x, launcher_ui_text_width("abc", nullptr, t));
    // Size 0 stands for g_ui_text_px. The value 14 differs from the 21 restored below, so the
    // result must come from the global.
    g_ui_text_px = 14;
    EXPECT_FLOAT_EQ(launcher_ui_themed_text_size("a", 0).y, 14.0f);
    g_ui_text_px = 21;
    // The cast gives both entries the type const char*; a bare nullptr beside "" would leave the
    // loop's list without a single element type.
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
      const ImVec2 s = launcher_ui_themed_text_size(text, t);
      EXPECT_EQ(s.x, 0.0f);
      EXPECT_EQ(s.y, 0.0f);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const int before = dl->VtxBuffer.Size;
      launcher_ui_themed_text(dl, IM_COL32_WHITE, text, ImVec2(10, 10), t, 1.0f);
      EXPECT_EQ(dl->VtxBuffer.Size, before);
    }
  });
}

TEST_F(ThemedText, OutlineRadiusAndColour) {
  const struct {
    float size;
    int radius;
  } radii[] = {{14, 1}, {20, 2}, {36, 3}, {60, 5}};
  for (const auto& c : radii) EXPECT_EQ(launcher_ui_outline_radius(c.size), c.radius) << c.size;

  // Dim is the one fill here with an outline of its own; other stands for ordinary fills. The dark
  // flag overrides both outlines, and the light form takes no fill, so the 0 in its case is not
  // used.
  const ImU32 dim = IM_COL32(158, 158, 164, 255), other = IM_COL32(200, 10, 10, 255);
  const struct {
    ImU32 fill;
    bool dark;
    bool light_form;
    ImU32 outline;
  } cases[] = {
      {dim, false, false, IM_COL32(34, 32, 44, 255)},
      {other, false, false, IM_COL32(49, 33, 132, 255)},
      {dim, true, false, IM_COL32(8, 8, 8, 255)},
      {other, true, false, IM_COL32(8, 8, 8, 255)},
      {0, false, true, IM_COL32(49, 33, 132, 255)},
  };
  for (const auto& c : cases) {
    // A set folds the 36 vertices into their distinct colours, so a stray third colour fails as
    // surely as a missing one.
    std::set<ImU32> colours;
    int vertices = 0;
    in_frame([&] {
      g_dark_outline = c.dark;
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const int before = dl->VtxBuffer.Size;
      if (c.light_form)
        launcher_ui_themed_text_light(dl, "A", ImVec2(20, 20), 14, 0, 1.0f);
      else
        launcher_ui_themed_text(dl, c.fill, "A", ImVec2(20, 20), 14, 1.0f);
      for (int i = before; i < dl->VtxBuffer.Size; ++i) colours.insert(dl->VtxBuffer[i].col);
      vertices = dl->VtxBuffer.Size - before;
      g_dark_outline = false;
    });
    EXPECT_EQ(vertices, 9 * 4);  // eight outline copies and the fill, one quad each
    EXPECT_EQ(colours, (std::set<ImU32>{c.outline, c.light_form ? IM_COL32(239, 240, 249, 255) : c.fill}));
  }
}

TEST_F(ThemedText, FitShrinksThenCutsWholeCharacters) {
  in_frame([] {
    float size = 0;
    const float full = launcher_ui_themed_text_size("Memory card", 20).x;
    EXPECT_EQ(launcher_ui_fit_label("Memory card", 20, full, &size), "Memory card");
    EXPECT_FLOAT_EQ(size, 20.0f);
    // Width scales with size, so nine tenths of the room is met by shrinking 20 to 18, with the
    // text left whole.
    EXPECT_EQ(launcher_ui_fit_label("Memory card", 20, full * 0.9f, &size), "Memory card");
    EXPECT_NEAR(size, 18.0f, 0.01f);
    // Half the room would need size 10, but shrinking stops at 16 here. At 16 the label still
    // takes about 0.8 of its full width, so characters have to go.
    const std::string cut = launcher_ui_fit_label("Memory card", 20, full * 0.5f, &size);
    EXPECT_FLOAT_EQ(size, 16.0f);
    ASSERT_GT(cut.size(), 3u);
    // The ellipsis is three bytes in UTF-8, which is why 3 is taken off the length here and below.
    EXPECT_EQ(cut.substr(cut.size() - 3), "…");
    EXPECT_EQ(std::string("Memory card").compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0);
    EXPECT_LE(launcher_ui_themed_text_size(cut.c_str(), size).x, full * 0.5f);
    // Two-byte characters leave whole.
    const char* accented = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    const float aw = launcher_ui_themed_text_size(accented, 20).x;
    const std::string acut = launcher_ui_fit_label(accented, 20, aw * 0.5f, &size);
    // Each character is two bytes, so an odd count before the ellipsis would mean one was split.
    EXPECT_EQ((acut.size() - 3) % 2, 0u) << acut;
  });
}

TEST_F(ThemedText, RightAlignedEndsAtItsEdge) {
  in_frame([] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int before = dl->VtxBuffer.Size;
    launcher_ui_themed_text_right(dl, IM_COL32_WHITE, "Right", 300, 40, 20, 1.0f);
    float max_x = 0;
    // Outline copies count as well as the fill, so the largest x may lie past the text's own edge.
    for (int i = before; i < dl->VtxBuffer.Size; ++i) max_x = std::max(max_x, dl->VtxBuffer[i].pos.x);
    // The last glyph's quad ends within its outline and a pixel of rounding.
    EXPECT_NEAR(max_x, 300.0f, 2.0f + 1.0f + 4.0f);
  });
}

// A centred label's ink (the glyph quads it adds) centres on the point,
// whatever its side bearings, descenders or punctuation.
TEST_F(ThemedText, CentredLabelsCentreTheirInk) {
  const struct {
    const char* text;
    float size;
  } cases[] = {{"DISPLAY", 40}, {"g", 30}, {"T,", 21}, {"jA", 60}, {"1", 14}};
  const ImVec2 centre(300.5f, 200.25f);
  for (const auto& c : cases) {
    // The inverted box lets the first vertex replace both corners. If nothing is drawn it stays
    // inverted, and the check of lo.x against hi.x stops the test.
    ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    in_frame([&] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const int before = dl->VtxBuffer.Size;
      launcher_ui_draw_text_centered(dl, IM_COL32_WHITE, c.text, centre, c.size);
      for (int i = before; i < dl->VtxBuffer.Size; ++i) {
        const ImVec2 p = dl->VtxBuffer[i].pos;
        lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
        hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
      }
    });
    ASSERT_LT(lo.x, hi.x) << c.text;
    EXPECT_NEAR((lo.x + hi.x) * 0.5f, centre.x, 1.0f) << c.text;
    EXPECT_NEAR((lo.y + hi.y) * 0.5f, centre.y, 1.0f) << c.text;
  }
}

}  // namespace
