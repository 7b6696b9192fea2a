// The shared text routines: UTF-8 decoding, colour interpolation, the two
// case-insensitive searches, glyph expansion at the buffer's edge, prompt
// and pad binding names, and the left ellipsis (which never cuts inside a
// character).
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "frontend_harness.h"
#include "launcher/pages/text/emoji_glyphs.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"

namespace {

TEST(UiText, Utf8DecodesAndReplacesBrokenSequences) {
  const struct {
    const char* text;
    uint32_t cp;
    int advance;
  } cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC3\x29", 0xE9, 2},  // continuation bytes are only checked for NUL
      {"\x80x", '?', 1},      // a lone continuation byte
      {"\xF8\x80\x80\x80", '?', 1},
      {"\xFF", '?', 1},
      {"\xC3", '?', 1},  // cut by the end of the text
      {"\xE2\x82", '?', 1},
      {"\xF0\x9F\x98", '?', 1},
  };
  for (const auto& c : cases) {
    uint32_t cp = 0;
    const char* next = launcher_ui_utf8_next(c.text, &cp);
    EXPECT_EQ(cp, c.cp) << c.text;
    EXPECT_EQ(next - c.text, c.advance) << c.text;
  }
}

TEST(UiText, LerpRoundsEachChannelAndForcesAlpha) {
  const uint32_t a = 0x00112233u, b = 0x80AABBCCu;
  EXPECT_EQ(launcher_ui_lerp_colour(a, b, 0.0f), 0xFF112233u);
  EXPECT_EQ(launcher_ui_lerp_colour(a, b, 1.0f), 0xFFAABBCCu);
  EXPECT_EQ(launcher_ui_lerp_colour(a, b, 0.5f), 0xFF5E6F80u);
}

TEST(UiText, SearchesFoldCaseTheirOwnWay) {
  const struct {
    const char* text;
    const char* word;
    bool contains, find;
  } cases[] = {
      {"Hello World", "WORLD", true, true}, {"x@y", "`", true, false},  // bit 0x20 makes '@' and '`' equal
      {"abc", "", true, true},              {"", "", false, false},     {"ab", "abc", false, false},
      {"memory CARD", "card", true, true},  {nullptr, "a", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher_ui_contains_nocase(c.text, c.word), c.contains) << (c.text ? c.text : "(null)") << " / " << c.word;
    EXPECT_EQ(launcher_ui_find_nocase(c.text, c.word), c.find) << (c.text ? c.text : "(null)") << " / " << c.word;
  }
}

class UiTextGlyphs : public testing::Test {
 protected:
  void SetUp() override {
    g_emoji_glyphs.clear();
    LauncherEmojiGlyph row;
    row.text = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";  // the flag of Japan
    g_emoji_glyphs.push_back(row);
  }
  void TearDown() override { g_emoji_glyphs.clear(); }
  static std::string expand(const std::string& text) {
    char out[1024];
    launcher_ui_expand_icon_glyphs(text.c_str(), out);
    return out;
  }
};

TEST_F(UiTextGlyphs, ExpansionReplacesTableGlyphsAndStopsOnWholePieces) {
  const std::string glyph0 = "\xF3\xB0\x80\x80", glyph1 = "\xF3\xB0\x80\x81", flag = g_emoji_glyphs[0].text;
  const struct {
    std::string text, expected;
  } cases[] = {
      {"a" + glyph0 + "b", "a" + flag + "b"},
      {glyph1, glyph1},  // outside the table: its own four bytes
      {std::string(1021, 'x') + "\xC3\xA9", std::string(1021, 'x') + "\xC3\xA9"},
      {std::string(1022, 'x') + "\xC3\xA9", std::string(1022, 'x')},
      {std::string(1020, 'x') + glyph0, std::string(1020, 'x')},  // the 8-byte flag does not fit
      {std::string(1015, 'x') + glyph0 + "y", std::string(1015, 'x') + flag},
      {std::string(1030, 'x'), std::string(1023, 'x')},
      {"\xE2\x82", "\xE2\x82"},  // a short sequence goes byte by byte
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.text), c.expected) << c.text.size();
}

TEST(UiText, PromptNamesFollowTheStyle) {
  const struct {
    int style;
    const char* names[7];
  } cases[] = {
      {0, {"Enter", "Esc", "Tab", "Del", "Space", "Q", "E"}},
      {2, {"A", "B", "Y", "X", "Menu", "LB", "RB"}},
      {3, {"B", "A", "X", "Y", "+", "L", "R"}},
      {1, {"Cross", "Circle", "Triangle", "Square", "START", "L1", "R1"}},
      {5, {"Cross", "Circle", "Triangle", "Square", "START", "L1", "R1"}},
  };
  const int saved = g_glyph_style;
  for (const auto& c : cases) {
    g_glyph_style = c.style;
    for (int kind = 0; kind < 7; ++kind) EXPECT_STREQ(launcher_ui_pad_button_name(kind), c.names[kind]) << c.style;
    EXPECT_STREQ(launcher_ui_pad_button_name(7), "") << c.style;
    EXPECT_STREQ(launcher_ui_pad_button_name(-1), "") << c.style;
  }
  g_glyph_style = saved;
}

TEST(UiText, PadBindingTextsNameButtonsAxesAndChords) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "(unbound)"},
      {-5, "(unbound)"},
      {1000, "(unbound)"},
      {1, "a"},
      {1 + SDL_GAMEPAD_BUTTON_BACK, "select"},
      {1 + SDL_GAMEPAD_BUTTON_LEFT_STICK, "l3"},
      {1 + SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, "r1"},
      {101, "leftx+"},
      {100, "leftx-"},
      {100 + 2 * SDL_GAMEPAD_AXIS_RIGHT_TRIGGER + 1, "righttrigger+"},
      {1003, "a + b"},
      {1000 + (1 << SDL_GAMEPAD_BUTTON_BACK | 1 << SDL_GAMEPAD_BUTTON_LEFT_SHOULDER), "select + l1"},
  };
  for (const auto& c : cases) {
    char out[48];
    launcher_ui_pad_binding_text(c.code, out);
    EXPECT_STREQ(out, c.text) << c.code;
  }
  // Every button of a chord: cut to 47 bytes.
  char out[64];
  memset(out, 'z', sizeof out);
  launcher_ui_pad_binding_text(1000 + 0x3FFFFFF, out);
  EXPECT_EQ(strlen(out), 47u);
  EXPECT_EQ(std::string(out).rfind("a + b + x + y", 0), 0u);
}

// Widths need ImGui's current font: a frame of the front-end's own.
class UiTextEllipsis : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.open()); }
  launcher_test::FrontendHarness h;
};

TEST_F(UiTextEllipsis, CutsFromTheLeftOnCharacterBoundaries) {
  h.frame([] {
    char out[64];
    launcher_ui_ellipsize_left("abcdef", out, sizeof out, 1000.0f);
    EXPECT_STREQ(out, "abcdef");
    launcher_ui_ellipsize_left("abcdef", out, sizeof out, ImGui::CalcTextSize("\xE2\x80\xA6" "def").x);
    EXPECT_STREQ(out, "\xE2\x80\xA6" "def");
    launcher_ui_ellipsize_left("a", out, sizeof out, 0.0f);
    EXPECT_STREQ(out, "\xE2\x80\xA6");
    launcher_ui_ellipsize_left("abcdef", out, 3, 0.0f);  // cut to the out size
    EXPECT_EQ(strlen(out), 2u);
    // With "é" every candidate width is tried; no result starts with a
    // continuation byte after the ellipsis.
    const char* text = "caf\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9";
    const float full = ImGui::CalcTextSize(text).x;
    for (float w = 0; w < full; w += 1.0f) {
      launcher_ui_ellipsize_left(text, out, sizeof out, w);
      ASSERT_EQ(strncmp(out, "\xE2\x80\xA6", 3), 0) << w;
      EXPECT_NE(static_cast<unsigned char>(out[3]) & 0xC0, 0x80) << w;
    }
  });
}

}  // namespace
