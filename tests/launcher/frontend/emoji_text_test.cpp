// Emoji substitution and country flags over a flag sheet the test writes
// (GB blue; FR green only in the second sheet), in the harness.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "flag_sheet.h"
#include "launcher/core/util/emoji.h"
#include "launcher/pages/text/emoji_glyphs.h"
#include "launcher/views/themed/emoji_text.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "pages_fixture.h"
#include "screen_pixels.h"

namespace {

using launcher_test::page_text;
using launcher_test::PagesTest;

// Feeds flag sequences to the substitution, which swaps each known flag for one private-use
// character and keeps its picture as a row in a global table. Tests read that table, its byte
// count and the fonts-dirty mark directly, and set them by hand to reach states such as a full
// table. The fixture loads a sheet, forgets old rows and lets frames build the fonts, in that
// order, before a test begins. Later tests follow the characters through drawing, country flags
// with their tooltip, and the edit callback of a chat field.
#define FLAG_GB "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7"
#define FLAG_FR "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"
// Table row n becomes the character U+F0000 + n, four bytes in UTF-8. The argument is the last
// byte as a string literal, so "\x80" stands for row 0 and "\x81" for row 1.
#define GLYPH(n) "\xF3\xB0\x80" n

class EmojiText : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open(640, 400);
    ASSERT_TRUE(launcher_test::write_flag_sheet(h.folder + "/gb.png", {{"GB", 0x0000FF}}));
    ASSERT_TRUE(launcher_test::write_flag_sheet(h.folder + "/both.png", {{"GB", 0x0000FF}, {"FR", 0x00FF00}}));
    ASSERT_TRUE(valeth_emoji_flags_load((h.folder + "/gb.png").c_str()));
    // The table is global, so rows left by an earlier test would shift the row numbers that the
    // expected characters depend on.
    launcher_ui_emoji_forget();
    h.frames(2);  // the fonts are built
    // Substitution does nothing while this size is 0. A fatal failure here makes gtest skip the
    // test body.
    ASSERT_GT(g_emoji_px, 0);
  }
  void TearDown() override {
    launcher_ui_emoji_forget();
    PagesTest::TearDown();
  }
  static std::string sub(const std::string& text, size_t capacity = 256) {
    // Fills the buffer with 'Z' instead of zeros, so a result that lacks its own terminator shows
    // up as trailing letters. The capacity counts the terminator.
    std::vector<char> out(capacity, 'Z');
    launcher_ui_emoji_substitute(text.c_str(), out.data(), capacity);
    return out.data();
  }
};

TEST_F(EmojiText, FlagsBecomeOneGlyphOnceTheFontsExist) {
  const int built_px = g_emoji_px;
  // Size 0 stands for fonts not yet built: the text must pass unchanged and no row may be made, or
  // the flag would be remembered as refused.
  g_emoji_px = 0;
  EXPECT_EQ(sub("Ann " FLAG_GB), "Ann " FLAG_GB);
  EXPECT_TRUE(g_emoji_glyphs.empty());
  g_emoji_px = built_px;

  // Cleared first, so the check after the call proves that the new row asked for a font rebuild.
  g_fonts_dirty = false;
  EXPECT_EQ(sub("Ann " FLAG_GB), "Ann " GLYPH("\x80"));
  EXPECT_TRUE(g_fonts_dirty);
  ASSERT_EQ(g_emoji_glyphs.size(), 1u);
  EXPECT_EQ(g_emoji_bytes, uint64_t(g_emoji_glyphs[0].width) * uint64_t(g_emoji_glyphs[0].height) * 4u);
  EXPECT_EQ(sub(FLAG_GB " and " FLAG_GB), GLYPH("\x80") " and " GLYPH("\x80"));
  EXPECT_EQ(g_emoji_glyphs.size(), 1u);

  // Drawn at the main size and the title size.
  const float main = ImGui::GetStyle().FontSizeBase;
  const auto page = [&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(ImGui::GetFont(), main, ImVec2(20, 20), 0xFFFFFFFFu, GLYPH("\x80"));
    dl->AddText(ImGui::GetFont(), 56.0f, ImVec2(120, 20), 0xFFFFFFFFu, GLYPH("\x80"));
  };
  const std::string shot = h.folder + "/flags.png";
  // The new row has only marked the fonts dirty, so frames pass for the rebuild before the
  // captured one.
  h.frames(2, page);
  h.frame(page, 0, shot);
  // Samples the middle of each drawn flag, for the large one 120 + 28 = 148 across and 48 down.
  // The text colour is white, so the sheet's blue must arrive untinted.
  EXPECT_EQ(launcher_test::screenshot_pixel(shot, ImVec2(20 + main / 2, 20 + main / 2)), 0x0000FFu);
  EXPECT_EQ(launcher_test::screenshot_pixel(shot, ImVec2(120 + 28, 20 + 28)), 0x0000FFu);
}

TEST_F(EmojiText, RefusedEmojiStayTextWithoutASecondRender) {
  EXPECT_EQ(sub("vive " FLAG_FR), "vive " FLAG_FR);
  // The refusal itself takes a row, marked not ready. That row is what stops a new attempt each
  // time the same text is drawn.
  ASSERT_EQ(g_emoji_glyphs.size(), 1u);
  EXPECT_FALSE(g_emoji_glyphs[0].ready);
  // The sheet gains the flag: a second render would now succeed.
  ASSERT_TRUE(valeth_emoji_flags_load((h.folder + "/both.png").c_str()));
  EXPECT_EQ(sub("vive " FLAG_FR), "vive " FLAG_FR);
  EXPECT_EQ(g_emoji_glyphs.size(), 1u);
  // The refused flag still holds row 0, so this one lands in row 1.
  EXPECT_EQ(sub(FLAG_GB), GLYPH("\x81"));
}

TEST_F(EmojiText, OutputAndTableLimits) {
  sub(FLAG_GB);  // row 0
  // A capacity of 32 leaves 31 bytes of text. After 27 letters the four-byte character just fits
  // (27 + 4 = 31); after 28 it would need 32, so it is dropped whole rather than split.
  const struct {
    std::string text;
    size_t capacity;
    std::string out;
  } cases[] = {
      {std::string(27, 'x') + FLAG_GB, 32, std::string(27, 'x') + GLYPH("\x80")},
      {std::string(28, 'x') + FLAG_GB, 32, std::string(28, 'x')},  // the code point would cross the end
      {std::string(30, 'x') + "\xC3\xA9", 32, std::string(30, 'x')},
      {std::string(29, 'x') + "\xC3\xA9" + "y", 32, std::string(29, 'x') + "\xC3\xA9"},
      {std::string(40, 'x'), 32, std::string(31, 'x')},
      {"", 32, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sub(c.text, c.capacity), c.out) << c.text.size();

  // Past 1,024 rows and past 8 MiB of pixels new sequences stay text.
  launcher_ui_emoji_forget();
  // Empty rows are enough to fill the table, as the limit depends on their number.
  g_emoji_glyphs.resize(1024);
  EXPECT_EQ(sub(FLAG_GB), FLAG_GB);
  EXPECT_EQ(g_emoji_glyphs.size(), 1024u);
  launcher_ui_emoji_forget();
  g_emoji_glyphs.resize(1023);
  EXPECT_EQ(sub(FLAG_GB), "\xF3\xB0\x8F\xBF");  // U+F03FF
  launcher_ui_emoji_forget();
  g_emoji_bytes = kLauncherEmojiByteLimit;
  EXPECT_EQ(sub(FLAG_GB), FLAG_GB);
  EXPECT_TRUE(g_emoji_glyphs.empty());
  // The limit is tested against the total before the new picture is added. One byte below it still
  // admits a whole picture, so the total can end slightly above the limit.
  g_emoji_bytes = kLauncherEmojiByteLimit - 1;
  EXPECT_EQ(sub(FLAG_GB), GLYPH("\x80"));
}

TEST_F(EmojiText, CountryFlagsByCode) {
  const LauncherTheme* th = h.theme;
  const std::string lower = page_text(h, [&] { launcher_ui_country_flag(th, "gb"); });
  EXPECT_EQ(lower, page_text(h, [&] { launcher_ui_country_flag(th, "GB"); }));
  EXPECT_NE(lower.find(GLYPH("\x80")), std::string::npos) << lower;

  ImVec2 before, after;
  // A code that isn't two letters must draw nothing and leave the cursor where it was, so that the
  // following item doesn't shift.
  const std::string none = page_text(h, [&] {
    before = ImGui::GetCursorScreenPos();
    launcher_ui_country_flag(th, "G1");
    after = ImGui::GetCursorScreenPos();
  });
  EXPECT_EQ(none, "");
  EXPECT_EQ(before.x, after.x);
  EXPECT_EQ(before.y, after.y);

  // A valid code without a picture in the sheet falls back to its capitals in brackets, in the dim
  // text colour.
  EXPECT_EQ(page_text(h, [&] { launcher_ui_country_flag(th, "de"); }), "[DE]");
  EXPECT_TRUE(launcher_test::drawn_in_colour(th->text_dim).found);

  // Hovering the flag names it; the next item follows on its line.
  ImVec2 flag_min, flag_max;
  float next_x = 0;
  const auto page = [&] {
    launcher_ui_country_flag(th, "gb");
    flag_min = ImGui::GetItemRectMin();
    flag_max = ImGui::GetItemRectMax();
    next_x = ImGui::GetCursorScreenPos().x;
    ImGui::TextUnformatted("name");
  };
  h.frame(page);
  EXPECT_FLOAT_EQ(next_x, flag_max.x + 6.0f);
  h.mouse_move((flag_min.x + flag_max.x) / 2, (flag_min.y + flag_max.y) / 2);
  // ImGui works out the hovered window from windows of earlier frames, so the tooltip needs more
  // than one.
  h.frames(3, page);
  bool tooltip = false;
  // ImGui keeps windows in this list after they stop being drawn, hence the test for Active.
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip)) tooltip = true;
  EXPECT_TRUE(tooltip);
  EXPECT_NE(page_text(h, page).find("GB"), std::string::npos);
}

TEST_F(EmojiText, ChatInputKeepsTheCursorAfterTheSameCharacters) {
  static char chat[256];
  snprintf(chat, sizeof chat, "xy");
  const auto page = [] {
    ImGui::InputText("##chat", chat, sizeof chat, ImGuiInputTextFlags_CallbackEdit, launcher_ui_emoji_input_callback);
  };
  h.frame(page);
  h.click_item("##chat", page);
  // End, then Left, puts the cursor between x and y wherever the click had placed it.
  h.key_press(SDL_SCANCODE_END);
  h.frames(2, page);
  h.key_press(SDL_SCANCODE_LEFT);
  h.frames(2, page);
  h.text(FLAG_GB);
  h.frames(2, page);
  EXPECT_EQ(std::string(chat), "x" GLYPH("\x80") "y");
  const ImGuiInputTextState& st = GImGui->InputTextState;
  // The cursor counts bytes. Typing the eight-byte flag after x leaves it at 9, and the swap to a
  // four-byte character must pull it back to 1 + 4 = 5, still before y.
  EXPECT_EQ(st.GetCursorPos(), 5);
  EXPECT_FALSE(st.HasSelection());
}

// A field longer than the rewrite's 1,024 bytes is left as typed, never cut.
TEST_F(EmojiText, LongChatInputIsNotCut) {
  static char chat[2048];
  const std::string typed(1500, 'a');
  snprintf(chat, sizeof chat, "%s", typed.c_str());
  const auto page = [] {
    ImGui::InputText("##chat", chat, sizeof chat, ImGuiInputTextFlags_CallbackEdit, launcher_ui_emoji_input_callback);
  };
  h.frame(page);
  h.click_item("##chat", page);
  h.key_press(SDL_SCANCODE_END);
  h.frames(2, page);
  h.text(FLAG_GB);
  h.frames(2, page);
  // The field holds 1500 + 8 bytes, more than the rewrite can take, so even the flag stays in its
  // typed form.
  EXPECT_EQ(std::string(chat), typed + FLAG_GB);
}

}  // namespace
