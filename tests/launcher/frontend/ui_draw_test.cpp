// The drawing primitives and the display text routines, read back from the
// window's draw list: the shaded disc's circles, tiles that may or may not
// be clicked, images without a texture, letter-spaced widths and ink
// boxes, key caps and face-button glyphs; and one screenshot of them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "frontend_harness.h"
#include "launcher/pages/text/ui_display_text.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"

namespace {

class UiDraw : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.open());
    h.frame([] {});  // builds the fonts and the style
    // Plain fills: a circle of n segments is n vertices.
    ImGui::GetStyle().AntiAliasedFill = false;
    ImGui::GetStyle().AntiAliasedLines = false;
  }
  void TearDown() override { g_glyph_style = 1; }
  // Vertices the call adds to the page's draw list.
  template <typename F>
  static int vertices(F draw) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int before = dl->VtxBuffer.Size;
    draw(dl);
    return dl->VtxBuffer.Size - before;
  }
  launcher_test::FrontendHarness h;
};

TEST_F(UiDraw, GradientDiscStepsAndSegmentsFollowTheRadius) {
  const struct {
    float radius;
    int circles, segments;
  } cases[] = {{5, 9, 28}, {14, 13, 28}, {15, 14, 40}, {30, 23, 40}};
  h.frame([&] {
    for (const auto& c : cases)
      for (const bool red : {false, true})
        EXPECT_EQ(vertices([&](ImDrawList* dl) { launcher_ui_draw_gradient_disc(dl, red, ImVec2(100, 100), c.radius, 1); }),
                  c.circles * c.segments + 12)
            << c.radius;
  });
}

TEST_F(UiDraw, FrameOutlinesKeepTheirLeastThickness) {
  // The thin white outline runs on the rectangle inset by w / 2 with
  // thickness t: its outer edge lies w / 2 - t / 2 inside the frame (and
  // ImGui strokes rectangles half a pixel in).
  const struct {
    float scale, inset;
  } cases[] = {{0.25f, 1.5f - 0.5f}, {0.4f, 1.5f - 0.5f}, {1.0f, 3.0f - 0.9f}, {2.0f, 6.0f - 1.8f}};
  h.frame([&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const auto& c : cases) {
      g_ui_scale = c.scale;
      const int first = dl->VtxBuffer.Size;
      launcher_ui_draw_frame_light(dl, ImVec2(100, 100), ImVec2(300, 200));
      float left = 1e9f;
      for (int i = first; i < dl->VtxBuffer.Size; ++i)
        if (dl->VtxBuffer[i].col == 0xFFEFEFEFu) left = std::min(left, dl->VtxBuffer[i].pos.x);
      EXPECT_NEAR(left - 100.0f, c.inset + 0.5f, 1e-3f) << c.scale;
    }
    g_ui_scale = 1.0f;
  });
}

TEST_F(UiDraw, DisabledTilesAreNeverClicked) {
  h.record_items(true);
  int enabled_clicks = 0, disabled_clicks = 0;
  ImU32 disabled_glow = 0;
  const auto page = [&] {
    enabled_clicks += launcher_ui_tile_button("##on", "On", true, true, ImVec2(160, 40));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int first = dl->VtxBuffer.Size;
    disabled_clicks += launcher_ui_tile_button("##off", "Off", false, false, ImVec2(160, 40));
    disabled_glow = dl->VtxBuffer[first].col;
  };
  h.frame(page);
  for (const char* label : {"##on", "##off"}) {
    const ImVec2 c = h.item_centre(label);
    ASSERT_GT(c.x, 0) << label;
    h.mouse_move(c.x, c.y);
    h.frames(2, page);
    h.click(c.x, c.y);
    h.frames(4, page);
  }
  EXPECT_EQ(enabled_clicks, 1);
  EXPECT_EQ(disabled_clicks, 0);
  // The outer glow under the pointer keeps the resting factor 0.1.
  EXPECT_EQ(disabled_glow >> IM_COL32_A_SHIFT, ImU32(launcher_ui_theme_u32(h.theme->accent, 0.1f / 6.0f) >> 24));
}

TEST_F(UiDraw, ImagesWithoutATextureDrawNothing) {
  h.frame([&] {
    const LauncherTexture none{0, 64, 64}, flat{7, 0, 64};
    for (const LauncherTexture& t : {none, flat}) {
      EXPECT_EQ(vertices([&](ImDrawList* dl) { launcher_ui_draw_image_fit(dl, t, true, ImVec2(0, 0), ImVec2(50, 50), 1); }), 0);
      launcher_ui_image_centered(t, 120, 80, 400);
      EXPECT_EQ(ImGui::GetItemRectSize().x, 120);
      EXPECT_EQ(ImGui::GetItemRectSize().y, 80);
      EXPECT_EQ(ImGui::GetItemRectMin().x - ImGui::GetWindowPos().x, ImGui::GetStyle().WindowPadding.x + 140);
    }
    // A texture is fitted: 100 x 50 into 50 x 50 is 50 x 25 with its outlines.
    EXPECT_GT(vertices([&](ImDrawList* dl) {
                launcher_ui_draw_image_fit(dl, LauncherTexture{7, 100, 50}, false, ImVec2(0, 0), ImVec2(50, 50), 1);
              }),
              0);
  });
}

TEST_F(UiDraw, DisplayTextMeasuresScaledAdvancesAndInk) {
  h.frame([&] {
    ASSERT_NE(g_font_title, nullptr);
    ImFontBaked* baked = g_font_title->GetFontBaked(g_font_title->LegacySize);
    const float k = 21.0f / g_font_title->LegacySize;
    const float expected = (baked->GetCharAdvance('a') + baked->GetCharAdvance('b') + baked->GetCharAdvance('c')) * k + 2 * 2.1f;
    EXPECT_FLOAT_EQ(launcher_ui_text_width("abc", nullptr, 21), expected);
    EXPECT_FLOAT_EQ(launcher_ui_text_width("abc\ndef", nullptr, 21), expected);
    EXPECT_EQ(launcher_ui_text_width("\nabc", nullptr, 21), 0.0f);
    EXPECT_EQ(launcher_ui_text_width("", nullptr, 21), 0.0f);
    const char* abc = "abcdef";
    EXPECT_FLOAT_EQ(launcher_ui_text_width(abc, abc + 3, 21), expected);
    // 0xFF reads as "?" and the next byte is a letter of its own.
    const float q = baked->GetCharAdvance('?') * k, a = baked->GetCharAdvance('a') * k;
    EXPECT_FLOAT_EQ(launcher_ui_text_width("\xFF" "a", nullptr, 21), q + a + 2.1f);

    ImVec2 lo, hi;
    launcher_ui_text_bounds("   ", &lo, &hi, 21);
    EXPECT_EQ(lo.x, 0);
    EXPECT_EQ(lo.y, 0);
    EXPECT_EQ(hi.x, 0);
    EXPECT_EQ(hi.y, 0);
    launcher_ui_text_bounds("Ag", &lo, &hi, 42);
    EXPECT_LT(lo.x, hi.x);
    EXPECT_LT(lo.y, hi.y);
    ImVec2 lo2, hi2;
    launcher_ui_text_bounds(" Ag", &lo2, &hi2, 42);  // a space moves the ink, not the height
    EXPECT_FLOAT_EQ(lo2.x - lo.x, baked->GetCharAdvance(' ') * 42 / g_font_title->LegacySize);
    EXPECT_FLOAT_EQ(hi2.y, hi.y);
  });
}

TEST_F(UiDraw, KeycapsAndPadGlyphs) {
  h.frame([&] {
    EXPECT_GE(launcher_ui_draw_keycap(nullptr, "A", ImVec2(0, 0)), 24.0f);
    EXPECT_GT(launcher_ui_draw_keycap(nullptr, "Backspace", ImVec2(0, 0)), 40.0f);
    EXPECT_EQ(launcher_ui_draw_pad_button(nullptr, 0, ImVec2(0, 0)), 24.0f);
    // Style 3: every face button is the same grey disc with light text.
    g_glyph_style = 3;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int kind = 0; kind < 4; ++kind) {
      const int first = dl->VtxBuffer.Size;
      launcher_ui_draw_pad_button(dl, kind, ImVec2(40.0f * float(kind), 200));
      std::set<ImU32> colours;
      for (int i = first; i < dl->VtxBuffer.Size; ++i) colours.insert(dl->VtxBuffer[i].col & 0x00FFFFFFu);
      EXPECT_EQ(colours, (std::set<ImU32>{0x443C3Cu, 0x1A1414u, 0xF9F0EFu})) << kind;
    }
    // Style 2 gives each face button its own colour.
    g_glyph_style = 2;
    const int first = dl->VtxBuffer.Size;
    launcher_ui_draw_pad_button(dl, 1, ImVec2(0, 240));
    EXPECT_EQ(dl->VtxBuffer[first].col, 0xFF3232D2u);
  });
}

// One frame of every widget, written into the working folder for a person
// to look at.
TEST_F(UiDraw, ScreenshotOfTheWidgets) {
  ImGui::GetStyle().AntiAliasedFill = ImGui::GetStyle().AntiAliasedLines = true;
  const std::string shot = "frontend_widgets.png";
  std::remove(shot.c_str());
  int frame = 0;
  const auto page = [&] {
    launcher_ui_section_header("Section header");
    launcher_ui_tile_button("##play", "PLAY", true, true, ImVec2(150, 44));
    ImGui::SameLine();
    launcher_ui_tile_button("##off", "Disabled", false, false, ImVec2(150, 44));
    ImGui::SameLine();
    if (frame++ < 2) ImGui::SetKeyboardFocusHere();
    launcher_ui_tile_button("##focus", "Focused", true, false, ImVec2(150, 44));
    launcher_ui_draw_check_mark(true, h.theme);
    ImGui::SameLine();
    launcher_ui_draw_check_mark(false, h.theme);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    launcher_ui_draw_gradient_disc(dl, false, ImVec2(o.x + 40, o.y + 50), 30, 1);
    launcher_ui_draw_gradient_disc(dl, true, ImVec2(o.x + 120, o.y + 50), 30, 1);
    launcher_ui_draw_play_arrow(dl, ImVec2(o.x + 180, o.y + 50));
    float x = o.x;
    for (const char* key : {"Enter", "Esc", "A", "F10"}) x += launcher_ui_draw_keycap(dl, key, ImVec2(x, o.y + 110)) + 8;
    for (const int style : {0, 1, 2, 3}) {
      g_glyph_style = style;
      float gx = o.x;
      for (int kind = 0; kind < 4; ++kind) {
        const ImVec2 at(gx, o.y + 150 + 34.0f * float(style));
        gx += (style == 0 ? launcher_ui_draw_keycap(dl, launcher_ui_pad_button_name(kind), at)
                          : launcher_ui_draw_pad_button(dl, kind, at)) + 8;
      }
    }
    g_glyph_style = 1;
    launcher_ui_draw_text_centered(dl, 0xFFFFFFFFu, "DISPLAY", ImVec2(o.x + 400, o.y + 60), 40);
    ImGui::Dummy(ImVec2(500, 300));
  };
  h.frames(3, page);
  h.frame(page, 0, shot);
  int w = 0, hgt = 0;
  unsigned char* px = launcher_image_load_rgba(shot.c_str(), &w, &hgt);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, h.platform.pixel_width);
  launcher_image_free(px);
}

}  // namespace
