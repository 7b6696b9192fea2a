// The font and style set-up with the fonts copied beside the program: the
// glyph ranges of each merged font, the Japanese merge, the built-in font
// when the main font is missing or no file, the theme's style, the log
// line, and the emoji glyph rows: rendered once per pixel size and drawn at
// every size.
#include <gtest/gtest.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frontend_harness.h"
#include "launcher/core/util/emoji.h"
#include "launcher/pages/text/emoji_glyphs.h"
#include "launcher/pages/text/ui_fonts.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "support/special_files.h"

namespace {

using launcher_test::test_font;

class UiFonts : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.open());
    h.frame([] {});
  }
  void TearDown() override { g_emoji_glyphs.clear(); }
  void build(const std::string& main, const std::string& japanese = "") {
    testing::internal::CaptureStderr();
    launcher_ui_init_emoji(h.theme, main.c_str(), japanese.c_str(), test_font("NotoSansSymbols2-Regular.ttf").c_str(),
                           test_font("OpenMoji-black-glyf.ttf").c_str(), 1.0f);
    testing::internal::GetCapturedStderr();
  }
  static ImFont* main_font() { return ImGui::GetIO().Fonts->Fonts[0]; }
  launcher_test::FrontendHarness h;
};

TEST_F(UiFonts, MergedFontsSupplyOnlyTheirRanges) {
  build(test_font("DotGothic16-Regular.ttf"));
  const struct {
    ImWchar cp;
    bool in;
  } cases[] = {
      {'A', true},     {0x00E9, true},  {0x0100, false},  // main font: Latin-1 only
      {0x2026, true},  {0x2190, true},                    // its punctuation and arrows
      {0x21E6, true},  {0x2600, true},  {0x2B05, true},   // symbol font
      {0x2194, false},                                    // neither the main range nor the symbol file
      {0x3042, false},                                    // kana: no Japanese font merged
      {0x1F600, false},                                   // no emoji font on this machine
      {0x2070, false},                                    // superscript zero: in no range
  };
  for (const auto& c : cases) EXPECT_EQ(main_font()->IsGlyphInFont(c.cp), c.in) << std::hex << c.cp;
  ASSERT_NE(g_font_title, nullptr);
  EXPECT_EQ(g_font_title->LegacySize, 56.0f);
  EXPECT_TRUE(g_font_title->IsGlyphInFont(0x21E6));   // the title's symbol ranges
  EXPECT_TRUE(g_font_title->IsGlyphInFont(0x25A0));
  EXPECT_FALSE(g_font_title->IsGlyphInFont(0x2600));
  EXPECT_EQ(main_font()->LegacySize, h.theme->font_size);
}

TEST_F(UiFonts, JapaneseMergeTakesTheGivenFont) {
  // DotGothic16 carries kana and kanji: merged as the Japanese font they
  // come into the main font.
  build(test_font("DotGothic16-Regular.ttf"), test_font("DotGothic16-Regular.ttf"));
  EXPECT_TRUE(main_font()->IsGlyphInFont(0x3042));
  EXPECT_TRUE(main_font()->IsGlyphInFont(0x65E5));
  build(test_font("DotGothic16-Regular.ttf"), "/nonexistent/NotoSansJP-Subset.ttf");
  EXPECT_FALSE(main_font()->IsGlyphInFont(0x3042));
}

// Something other than a file as the main font (a FIFO nobody writes to, a
// folder, a link to /dev/zero) is a missing one, at once: a read that
// waited on the FIFO would hang the test, so an alarm ends it instead.
TEST_F(UiFonts, MissingMainFontGivesTheBuiltInFontAndNoTitle) {
  alarm(60);
  std::vector<std::string> paths = {std::string(), std::string("/nonexistent/DotGothic16-Regular.ttf")};
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
    paths.push_back(h.folder + "/special-" + std::to_string(paths.size()) + ".ttf");
    ASSERT_TRUE(k.make(paths.back())) << k.what;
  }
  for (const std::string& path : paths) {
    build(path);
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1) << path;
    EXPECT_EQ(std::string(main_font()->Sources[0]->Name).rfind("ProggyClean", 0), 0u) << path;
    EXPECT_EQ(g_font_title, nullptr) << path;
    EXPECT_TRUE(main_font()->IsGlyphInFont(0x2600)) << path;  // the symbol font still merges
  }
  h.frame([] { ImGui::TextUnformatted("built-in"); });  // and it draws
  alarm(0);
}

TEST_F(UiFonts, StyleTakesTheTheme) {
  g_fonts_dirty = true;
  build(test_font("DotGothic16-Regular.ttf"));
  EXPECT_FALSE(g_fonts_dirty);
  const LauncherTheme* t = h.theme;
  const ImGuiStyle& s = ImGui::GetStyle();
  const auto eq = [](ImVec4 v, LauncherColor c) { return v.x == c.r && v.y == c.g && v.z == c.b && v.w == c.a; };
  const auto eq4 = [](ImVec4 v, ImVec4 c) { return v.x == c.x && v.y == c.y && v.z == c.z && v.w == c.w; };
  EXPECT_EQ(s.WindowPadding.x, 24);
  EXPECT_EQ(s.WindowPadding.y, 24);
  EXPECT_EQ(s.WindowRounding, 5);
  EXPECT_EQ(s.ChildRounding, 5);
  EXPECT_EQ(s.WindowBorderSize + s.ChildBorderSize + s.FrameBorderSize, 3);
  EXPECT_EQ(s.FramePadding.x, 16);
  EXPECT_EQ(s.FramePadding.y, 8);
  EXPECT_EQ(s.ItemSpacing.x, 16);
  EXPECT_EQ(s.ItemSpacing.y, 8);
  EXPECT_EQ(s.FrameRounding, 4);
  EXPECT_EQ(s.GrabRounding, 4);
  const struct {
    ImGuiCol col;
    LauncherColor from;
  } colours[] = {
      {ImGuiCol_Text, t->info},          {ImGuiCol_TextDisabled, t->text_dim}, {ImGuiCol_WindowBg, t->backdrop},
      {ImGuiCol_ChildBg, t->card_fill},  {ImGuiCol_PopupBg, t->card_fill},     {ImGuiCol_Border, t->border},
      {ImGuiCol_FrameBg, t->frame},      {ImGuiCol_FrameBgHovered, t->frame_hover},
      {ImGuiCol_FrameBgActive, t->frame_hover},                                {ImGuiCol_ScrollbarBg, t->card_fill},
      {ImGuiCol_ScrollbarGrab, t->border}, {ImGuiCol_ScrollbarGrabHovered, t->frame_hover},
      {ImGuiCol_CheckMark, t->accent},   {ImGuiCol_Button, t->frame},          {ImGuiCol_ButtonHovered, t->frame_hover},
      {ImGuiCol_ButtonActive, t->accent}, {ImGuiCol_Header, t->frame_hover},   {ImGuiCol_HeaderHovered, t->frame_hover},
      {ImGuiCol_HeaderActive, t->accent}, {ImGuiCol_Separator, t->border},     {ImGuiCol_TextLink, t->heading},
      {ImGuiCol_NavCursor, t->focus},
  };
  for (const auto& c : colours) EXPECT_TRUE(eq(s.Colors[c.col], c.from)) << ImGui::GetStyleColorName(c.col);
  for (const ImGuiCol c : {ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed})
    EXPECT_TRUE(eq4(s.Colors[c], ImVec4(0.224f, 0.224f, 0.388f, 1.0f))) << ImGui::GetStyleColorName(c);
  EXPECT_TRUE(eq4(s.Colors[ImGuiCol_ModalWindowDimBg], ImVec4(0, 0, 0, 0.55f)));
}

// Run by BackendLineIsWrittenOncePerProcess in a fresh process: the line
// is written once per process.
TEST(UiFontsLogChild, DISABLED_BuildTwice) {
  ImGui::CreateContext();
  for (int i = 0; i < 2; ++i) launcher_ui_init_emoji(launcher_theme_psx(), "", "", "", "", 1.0f);
  ImGui::DestroyContext();
}

TEST(UiFontsLog, BackendLineIsWrittenOncePerProcess) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    if (!freopen("/dev/null", "w", stdout)) _exit(9);
    execl("/proc/self/exe", "test_launcher_frontend", "--gtest_also_run_disabled_tests",
          "--gtest_filter=UiFontsLogChild.DISABLED_BuildTwice", nullptr);
    _exit(8);
  }
  close(pipe_fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, std::string("[vui] color emoji backend: ") + valeth_emoji_backend_name() + "; flags: provider\n");
}

// A flag sheet of 26 x 26 cells of 4 pixels where only Japan's cell
// ("JP") is filled, pure red.
class UiFontsEmoji : public UiFonts {
 protected:
  void SetUp() override {
    UiFonts::SetUp();
    const int cell = 4, side = 26 * cell;
    std::vector<unsigned char> rgba(size_t(side) * side * 4, 0);
    for (int y = ('J' - 'A') * cell; y < ('J' - 'A' + 1) * cell; ++y)
      for (int x = ('P' - 'A') * cell; x < ('P' - 'A' + 1) * cell; ++x) {
        unsigned char* p = &rgba[(size_t(y) * side + x) * 4];
        p[0] = 255, p[3] = 255;
      }
    sheet = h.folder + "/flags.png";
    ASSERT_TRUE(stbi_write_png(sheet.c_str(), side, side, 4, rgba.data(), side * 4));
    ASSERT_TRUE(valeth_emoji_flags_load(sheet.c_str()));
    g_emoji_glyphs.clear();
    g_emoji_px = 0;
    LauncherEmojiGlyph row;
    row.text = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
    g_emoji_glyphs.push_back(row);
  }
  std::string sheet;
};

TEST_F(UiFontsEmoji, RowsRenderOncePerPixelSize) {
  build(test_font("DotGothic16-Regular.ttf"));
  LauncherEmojiGlyph& row = g_emoji_glyphs[0];
  ASSERT_TRUE(row.ready);
  EXPECT_EQ(row.codepoint, 0xF0000u);
  EXPECT_EQ(row.rect_id, 0);
  EXPECT_EQ(row.height, int(h.theme->font_size + 0.5f));
  EXPECT_TRUE(main_font()->IsGlyphInFont(0xF0000));
  EXPECT_FALSE(main_font()->IsGlyphInFont(0xF0001));
  // The same size again keeps the rendered bitmap (a marked pixel stays).
  row.pixels[0] = 0x12345678u;
  build(test_font("DotGothic16-Regular.ttf"));
  EXPECT_TRUE(g_emoji_glyphs[0].ready);
  EXPECT_EQ(g_emoji_glyphs[0].pixels[0], 0x12345678u);
  // Without a main font file the built-in font still carries the glyph.
  build("");
  EXPECT_TRUE(main_font()->IsGlyphInFont(0xF0000));
}

TEST_F(UiFontsEmoji, FlagGlyphDrawsAtEverySize) {
  g_fonts_dirty = true;  // the harness's loop builds the fonts with the row in the table
  const std::string shot = h.folder + "/flag.png";
  const auto page = [] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(ImGui::GetFont(), 18.0f, ImVec2(20, 20), 0xFFFFFFFFu, "\xF3\xB0\x80\x80");
    dl->AddText(ImGui::GetFont(), 56.0f, ImVec2(120, 20), 0xFFFFFFFFu, "\xF3\xB0\x80\x80");
  };
  h.frames(2, page);
  h.frame(page, 0, shot);
  int w = 0, hgt = 0;
  unsigned char* px = launcher_image_load_rgba(shot.c_str(), &w, &hgt);
  ASSERT_NE(px, nullptr);
  // Red pixels in each box (the PNG's first row is the window's top).
  const auto red_in = [&](int x0, int x1) {
    int n = 0;
    for (int y = 0; y < 100 && y < hgt; ++y)
      for (int x = x0; x < x1 && x < w; ++x) {
        const unsigned char* p = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
        n += p[0] > 200 && p[1] < 60 && p[2] < 60;
      }
    return n;
  };
  const int small = red_in(0, 100), large = red_in(100, 260);
  launcher_image_free(px);
  EXPECT_GT(small, 100);        // about 18 x 18
  EXPECT_GT(large, 6 * small);  // about 56 x 56
}

}  // namespace
