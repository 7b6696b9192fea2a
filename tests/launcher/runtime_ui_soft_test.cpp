// The settings overlay's software renderer, checked on pixels: the panel's
// geometry by scale, the font and its limits, blending and clipping, rows,
// the notice's frames, titles and themes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/core/overlay/runtime_ui_shared.h"
#include "runtime_ui_fixture.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

using runtime_ui_test::Host;
using runtime_ui_test::item;
using runtime_ui_test::Ui;

namespace {

// Opaque pixel values of the default theme, alpha byte included. The checks compare whole pixels,
// so a match needs the exact colour, not a blended shade of it.
constexpr uint32_t kAccent = 0xFF9A5CFF, kBright = 0xFFEBEDF6, kMuted = 0xFF8690A8, kRule = 0xFF2B3550,
                   kHighlight = 0xFF242F46;

// A tightly packed picture: one uint32_t per pixel, 0xAARRGGBB, top row first, each row w * 4
// bytes after the last. The tests hand px straight to the drawing functions.
struct Buffer {
  int w, h;
  std::vector<uint32_t> px;
  Buffer(int width, int height, uint32_t fill = 0xFF000000) : w(width), h(height), px(size_t(width) * height, fill) {}
  // No bounds check: callers keep x and y inside the picture. Only has() clamps its rectangle.
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
  // Whether a pixel of this colour lies in [x0, x1) x [y0, y1).
  bool has(uint32_t colour, int x0, int y0, int x1, int y1) const {
    // Clamping lets a rectangle reach past the picture. One that is empty after clamping gives
    // false, so it would also satisfy an EXPECT_FALSE.
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x)
        if (at(x, y) == colour) return true;
    return false;
  }
  // The default limit of 1 << 20 lies far beyond the buffers used here, so only tests that pass
  // right themselves meet the cut-off.
  void text(int x, int y, int s, const char* t, int right = 1 << 20) {
    runtime_ui_draw_text(px.data(), w, h, w * 4, x, y, s, 0xFFFFFF, t, right);
  }
};

// An open overlay over these items.
Ui open_ui(Host& host, const ValethRuntimeUiItem* items, uint64_t n, const char* title = "T") {
  // The host's address becomes the callbacks' user_data, so the host must outlive the returned Ui.
  // The tests declare it first, which destroys it last.
  ValethRuntimeUiConfig config = host.config(items, n);
  config.title = title;
  Ui ui(valeth_runtime_ui_create(&config));
  // Opening leaves the overlay at its section list. Tests that look at item rows call
  // valeth_runtime_ui_enter_section afterwards.
  valeth_runtime_ui_open(ui.get());
  return ui;
}

void render(ValethRuntimeUi* ui, Buffer& b) { valeth_runtime_ui_render_argb8888(ui, b.px.data(), b.w, b.h, b.w * 4); }

TEST(RuntimeUiSoft, PanelGeometryByScale) {
  const ValethRuntimeUiItem items[] = {item("a", "A", VALETH_RUNTIME_UI_TOGGLE)};
  struct Case {
    // Picture size, then the expected scale, panel width and left edge. The figures fit a width of
    // 244s, cut to w - 12s when that is smaller, and centred: 800 wide at s = 2 gives 488 from
    // (800 - 488) / 2 = 156, while 200 wide at s = 1 gives 188 from 6.
    int w, h, s, pw, x;
  } cases[] = {{200, 223, 1, 188, 6}, {800, 448, 2, 488, 156}, {640, 224, 1, 244, 198}, {100, 50, 1, 88, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Host host;
    Ui ui = open_ui(host, items, 1);
    // White with a zero alpha byte. The expected pixels all have alpha 0xFF, so the renderer must
    // also make what it dims opaque.
    Buffer b(c.w, c.h, 0x00FFFFFF);
    render(ui.get(), b);
    // The panel keeps 6s clear above and below. bottom is exclusive, so the last border row is
    // bottom - 1.
    const int top = 6 * c.s, bottom = c.h - 6 * c.s;
    EXPECT_EQ(b.at(c.x, top), kAccent);                   // top left corner of the border
    EXPECT_EQ(b.at(c.x + c.pw - 1, bottom - 1), kAccent);  // bottom right
    // Just inside the border, s thick: the panel at 238 over the dimmed white.
    EXPECT_EQ(b.at(c.x + c.s, top + c.s), 0xFF000000u | (238 * 0x13 + 17 * 0x7D) / 255 << 16 |
                                              (238 * 0x1A + 17 * 0x7D) / 255 << 8 | (238 * 0x28 + 17 * 0x7D) / 255);
    // Dimming white gives (130 * 0 + 125 * 255) / 255 = 125 = 0x7D per channel. These three pixels
    // touch the border from outside, so a panel one pixel too wide or too high fails here.
    EXPECT_EQ(b.at(c.x - 1, top), 0xFF7D7D7Du);  // outside: white under black at 130
    EXPECT_EQ(b.at(c.x + c.pw, top), 0xFF7D7D7Du);
    EXPECT_EQ(b.at(c.x, top - 1), 0xFF7D7D7Du);
  }
}

TEST(RuntimeUiSoft, FontAndItsLimits) {
  struct Case {
    // Two texts whose pictures are compared. In the UTF-8 case the literal is split before "B",
    // because B is a hex digit and would otherwise be read as part of the \xA9 escape.
    const char *name, *a, *b;
    bool same;
  } cases[] = {
      {"UTF-8 bytes are skipped without a gap", "A\xC3\xA9" "B", "AB", true},
      {"lower case draws upper case", "abc", "ABC", true},
      {"characters without a glyph draw the fallback", "{~", "\"\"", true},
      {"the fallback is not the question mark", "{", "?", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Same size and same black background, so the buffers are equal only when both texts light
    // exactly the same pixels.
    Buffer a(40, 10), b(40, 10);
    a.text(1, 1, 1, c.a);
    b.text(1, 1, 1, c.b);
    EXPECT_EQ(a.px == b.px, c.same);
  }
  // "A": .###. on top, #...# below; at scale 2 each bit is a 2x2 block.
  Buffer a(20, 20);
  // Five columns of two pixels span x 0 to 9, and the second glyph row starts at y = 2. The pixels
  // below therefore sample the first, second and fifth bits of the top two rows.
  a.text(0, 0, 2, "A");
  EXPECT_EQ(a.at(0, 0), 0xFF000000u);
  EXPECT_EQ(a.at(2, 0), 0xFFFFFFFFu);
  EXPECT_EQ(a.at(9, 1), 0xFF000000u);
  EXPECT_EQ(a.at(0, 2), 0xFFFFFFFFu);
  EXPECT_EQ(a.at(9, 3), 0xFFFFFFFFu);
  // A glyph that would pass the right limit is not begun: "C" at 12 needs 17.
  Buffer r(30, 8);
  // Characters advance by 6 and are 5 wide: "B" covers 6 to 10 and fits under the limit of 16,
  // while "C" would cover 12 to 16 and end at 17.
  r.text(0, 0, 1, "ABC", 16);
  EXPECT_TRUE(r.has(0xFFFFFFFF, 6, 0, 11, 8));
  EXPECT_FALSE(r.has(0xFFFFFFFF, 11, 0, 30, 8));
  // Clipped at every edge.
  Buffer e(8, 6);
  // The first "W" keeps only its columns from x = 0 and rows from y = 0; the second loses what
  // lies past x = 7 and y = 5. Together they cross all four edges.
  e.text(-3, -2, 1, "W");
  e.text(5, 3, 1, "W");
  EXPECT_TRUE(e.has(0xFFFFFFFF, 0, 0, 8, 6));
}

TEST(RuntimeUiSoft, FillBlendsAndClips) {
  Buffer b(4, 3, 0x00102030);
  // The rectangle covers x -2 to 0 and y -1 to 0, so only pixel (0, 0) is inside. Its red is (128
  // * 255 + 127 * 16) / 255 = 135 = 0x87, rounded down.
  runtime_ui_fill_rect(b.px.data(), b.w, b.h, b.w * 4, -2, -1, 3, 2, 0xFFFFFF, 128);
  EXPECT_EQ(b.at(0, 0), 0xFF878F97u);  // (128 * 255 + 127 * old) / 255 per channel, opaque
  // The neighbours keep their zero alpha byte, which shows they were not written at all.
  EXPECT_EQ(b.at(1, 0), 0x00102030u);
  EXPECT_EQ(b.at(0, 1), 0x00102030u);
  runtime_ui_fill_rect(b.px.data(), b.w, b.h, b.w * 4, 3, 2, 100, 100, 0x123456, 255);
  EXPECT_EQ(b.at(3, 2), 0xFF123456u);
  runtime_ui_fill_rect(b.px.data(), b.w, b.h, b.w * 4, 1, 1, 1, 1, 0xFFFFFF, 0);
  EXPECT_EQ(b.at(1, 1), 0xFF102030u);  // alpha 0 keeps the colour, made opaque
  // Rows stride bytes apart: the padding between rows stays untouched.
  std::vector<uint32_t> padded(3 * 6, 7);
  // Four visible pixels in rows of six: indices 4 and 5 are the first row's padding and 6 starts
  // the second row, so a fill that stepped by width instead of stride would fail.
  runtime_ui_fill_rect(padded.data(), 4, 3, 6 * 4, 0, 0, 10, 10, 0, 255);
  EXPECT_EQ(padded[4], 7u);
  EXPECT_EQ(padded[5], 7u);
  EXPECT_EQ(padded[6], 0xFF000000u);
}

TEST(RuntimeUiSoft, ItemRows) {
  const ValethRuntimeUiItem long_label = [] {
    ValethRuntimeUiItem it = item("long", "A", VALETH_RUNTIME_UI_TOGGLE);
    it.display_name = "A LABEL LONG ENOUGH TO RUN INTO ITS VALUE";
    return it;
  }();
  // The same key and the same value but no label. Its picture is the reference for what the row
  // looks like when no label pixel is present.
  ValethRuntimeUiItem no_label = long_label;
  no_label.display_name = nullptr;
  Host host;
  host.values["long"] = 1;
  // W = 200 at s = 1: the panel from 6, right = 186, the value "On" (12
  // wide) from 174, so the label must end before 166.
  Buffer with(200, 223), without(200, 223);
  Ui a = open_ui(host, &long_label, 1);
  Ui b = open_ui(host, &no_label, 1);
  valeth_runtime_ui_enter_section(a.get(), 0);
  valeth_runtime_ui_enter_section(b.get(), 0);
  render(a.get(), with);
  render(b.get(), without);
  const int row_y = 38;
  EXPECT_TRUE(with.has(kBright, 14, row_y, 166, row_y + 7));
  EXPECT_TRUE(with.has(kAccent, 174, row_y, 186, row_y + 7));  // the selected, enabled value
  // From 166, 8 pixels before the value, both pictures must agree, so the long label has left no
  // pixel in the gap or over the value.
  for (int y = row_y; y < row_y + 7; ++y)
    for (int x = 166; x < 200; ++x) ASSERT_EQ(with.at(x, y), without.at(x, y)) << x << "," << y;
  // x = 11 is left of the text, which starts at 14, and the pixel is 3 above the glyphs, so no
  // letter can cover the band here.
  EXPECT_EQ(with.at(11, row_y - 3), kHighlight);  // the selected row's band from x + 4s

  // A disabled row is muted throughout; the footer shows the help text.
  host.disabled = {"long"};
  ValethRuntimeUiItem helped = long_label;
  helped.help_text = "HELP";
  Ui c = open_ui(host, &helped, 1);
  valeth_runtime_ui_enter_section(c.get(), 0);
  Buffer d(200, 223);
  render(c.get(), d);
  EXPECT_FALSE(d.has(kBright, 6, row_y, 194, row_y + 7));
  // The search runs from 14 to 186 because the panel's own border, at 6 and 193, has the accent
  // colour and would be found.
  EXPECT_FALSE(d.has(kAccent, 14, row_y, 186, row_y + 7));
  EXPECT_TRUE(d.has(kMuted, 174, row_y, 186, row_y + 7));
  Buffer help(200, 223);
  runtime_ui_fill_rect(help.px.data(), 200, 223, 800, 0, 0, 200, 223, 0, 255);
  help.text(14, 223 - 31, 1, "HELP");
  // Four characters at 6 pixels each take 14 to 38; muted pixels beyond that would mean other
  // footer text beside the help.
  EXPECT_FALSE(d.has(kMuted, 14 + 4 * 6, 223 - 31, 186, 223 - 24));  // nothing after "HELP"
  EXPECT_TRUE(d.has(kMuted, 14, 223 - 31, 14 + 4 * 6, 223 - 24));
}

TEST(RuntimeUiSoft, TheListScrollsToTheSelectedRow) {
  // H = 223: rows from 38, 15 apart, (223 - 34 - 38) / 15 = 10 visible.
  std::vector<std::string> names;
  std::vector<ValethRuntimeUiItem> items;
  for (int i = 0; i < 12; ++i) names.push_back("S" + std::to_string(i));
  // The items keep pointers into the strings of names, so names must be complete first: a later
  // push_back could move the strings and leave the pointers dangling. Each item names a section of
  // its own, which makes twelve section rows.
  for (int i = 0; i < 12; ++i) items.push_back(item("k", names[size_t(i)].c_str(), VALETH_RUNTIME_UI_TOGGLE));
  Host host;
  Ui ui = open_ui(host, items.data(), items.size());
  // Section 9 still fits in the tenth visible row without scrolling. Section 11 needs the list
  // moved by two and then sits in that same last row.
  for (const auto& [selected, band_row] : {std::pair{0, 0}, {9, 9}, {11, 9}}) {
    SCOPED_TRACE(selected);
    ui->current_section = uint64_t(selected);
    Buffer b(200, 223);
    render(ui.get(), b);
    // Checks all ten visible rows, so a band missing from its row or left on another one fails.
    for (int row = 0; row < 10; ++row) EXPECT_EQ(b.at(11, 38 + row * 15 - 3) == kHighlight, row == band_row) << row;
    EXPECT_TRUE(b.has(kAccent, 181, 38 + band_row * 15, 186, 38 + band_row * 15 + 7));  // its ">"
  }
}

TEST(RuntimeUiSoft, NoticeForNinetyFrames) {
  const ValethRuntimeUiItem items[] = {item("t", "A", VALETH_RUNTIME_UI_TOGGLE)};
  Host host;
  host.values["t"] = 0;
  Ui ui = open_ui(host, items, 1);
  valeth_runtime_ui_enter_section(ui.get(), 0);
  // Accepting the selected toggle turns 0 into 1 through the host's set_value, and that successful
  // store raises the notice.
  valeth_runtime_ui_handle_input(ui.get(), VALETH_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
  ASSERT_EQ(host.values["t"], 1);
  // "Saved" ends at right = 186 on y = 223 - 18.
  const int y = 223 - 18;
  // Nothing but rendering happens between the rounds, so the notice is counted down by drawn
  // frames and not by time. Frame 90 still shows it and frame 91 does not.
  for (int frame = 1; frame <= 91; ++frame) {
    // A new buffer for each frame, so pixels of an earlier "Saved" cannot be mistaken for a notice
    // still shown.
    Buffer b(200, 223);
    render(ui.get(), b);
    ASSERT_EQ(b.has(kAccent, 186 - 30, y, 186, y + 7), frame <= 90) << frame;
  }
}

TEST(RuntimeUiSoft, TitlesAndSubtitles) {
  const ValethRuntimeUiItem items[] = {item("t", "A", VALETH_RUNTIME_UI_TOGGLE)};
  Host host;
  Buffer null_title(200, 223), settings(200, 223), empty(200, 223);
  // The temporary Ui lives until the end of the full expression, so it is destroyed only after
  // render has returned.
  render(open_ui(host, items, 1, nullptr).get(), null_title);
  render(open_ui(host, items, 1, "Settings").get(), settings);
  render(open_ui(host, items, 1, "").get(), empty);
  // A null title draws the same picture as the title "Settings".
  EXPECT_EQ(null_title.px, settings.px);
  EXPECT_TRUE(settings.has(kAccent, 14, 14, 186, 21));
  EXPECT_FALSE(empty.has(kAccent, 14, 14, 186, 21));

  // A subtitle that does not fit beside the title moves the rule from 30s to 40s.
  struct Case {
    const char* subtitle;
    int rule_y;
  } cases[] = {{"V1", 30}, {"A SUBTITLE FAR TOO LONG TO SHARE", 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtitle);
    ValethRuntimeUiConfig config = host.config(items, 1);
    config.title = "TITLE";
    config.subtitle = c.subtitle;
    Ui ui(valeth_runtime_ui_create(&config));
    valeth_runtime_ui_open(ui.get());
    Buffer b(200, 223);
    render(ui.get(), b);
    EXPECT_EQ(b.at(20, c.rule_y), kRule);
    // The subtitle sits 16 above the rule. With the rule at 30 that is y = 14, the title's own
    // line; with the rule at 40 it is y = 24, a line below it.
    EXPECT_TRUE(b.has(kMuted, 14, c.rule_y - 16, 186, c.rule_y - 9));
  }
}

TEST(RuntimeUiSoft, ThemesAndRefusals) {
  struct Case {
    // The cases show matching from the start of the code without regard to case. "GBx" still
    // counts as GB, but "ND1" and "N6x" need their third character right, and "snes" does not
    // match by containing "nes".
    const char* code;
    RuntimeUiTheme theme;
  } cases[] = {{"psx", RUNTIME_UI_THEME_PS},  {"PX", RUNTIME_UI_THEME_DEFAULT}, {"gba", RUNTIME_UI_THEME_GBA},
               {"GBC", RUNTIME_UI_THEME_GBC}, {"gb", RUNTIME_UI_THEME_GB},       {"GBx", RUNTIME_UI_THEME_GB},
               {"genesis", RUNTIME_UI_THEME_GE}, {"GX", RUNTIME_UI_THEME_DEFAULT}, {"nds", RUNTIME_UI_THEME_NDS},
               {"ND1", RUNTIME_UI_THEME_DEFAULT}, {"n64", RUNTIME_UI_THEME_N64}, {"N6x", RUNTIME_UI_THEME_DEFAULT},
               {"nes", RUNTIME_UI_THEME_NES}, {"snes", RUNTIME_UI_THEME_DEFAULT}, {nullptr, RUNTIME_UI_THEME_DEFAULT}};
  for (const Case& c : cases) EXPECT_EQ(runtime_ui_theme(c.code), c.theme) << (c.code ? c.code : "null");

  const ValethRuntimeUiItem items[] = {item("t", "A", VALETH_RUNTIME_UI_TOGGLE)};
  Host host;
  ValethRuntimeUiConfig config = host.config(items, 1);
  config.theme = "psx";
  Ui ui(valeth_runtime_ui_create(&config));
  valeth_runtime_ui_open(ui.get());
  Buffer ps(200, 223);
  render(ui.get(), ps);
  // The border's top left corner, which is kAccent in the default theme, so the theme given in the
  // configuration has reached the drawing.
  EXPECT_EQ(ps.at(6, 6), 0xFFEEEFF8u);

  // Nothing is drawn for a closed overlay, a short stride or no pixels.
  Buffer b(200, 223, 0x11223344);
  const std::vector<uint32_t> before = b.px;
  // One byte less than a row of 200 pixels needs. This and the next two calls come before the
  // close, so the refusal is due to their arguments and not to a closed overlay.
  valeth_runtime_ui_render_argb8888(ui.get(), b.px.data(), 200, 223, 200 * 4 - 1);
  valeth_runtime_ui_render_argb8888(ui.get(), b.px.data(), 0, 223, 0);
  valeth_runtime_ui_render_argb8888(ui.get(), nullptr, 200, 223, 800);
  valeth_runtime_ui_close(ui.get());
  render(ui.get(), b);
  // One comparison covers the three refused calls and the closed overlay: a pixel written by any
  // call that was given b's pixels would show.
  EXPECT_EQ(b.px, before);
}

// The value column of both renderers.
TEST(RuntimeUiSoft, ValueTextsOfBothRenderers) {
  static const char* const modes[] = {"Windowed", "Borderless", "Exclusive"};
  static const int32_t odd[] = {1, 3};
  ValethRuntimeUiItem named = item("named", "A", VALETH_RUNTIME_UI_CHOICE, 0, 2);
  named.choice_names = modes;
  ValethRuntimeUiItem by_value = item("by_value", "A", VALETH_RUNTIME_UI_CHOICE, 0, 3);
  by_value.choice_names = modes;
  // With choice_values the stored value is looked up in the list and its position picks the name:
  // 3 is at position 1, "Borderless", while 2 is not listed and has no name, though it lies inside
  // the range.
  by_value.choice_values = odd;
  by_value.choice_count = 2;
  const ValethRuntimeUiItem items[] = {
      item("toggle", "A", VALETH_RUNTIME_UI_TOGGLE), item("range", "A", VALETH_RUNTIME_UI_RANGE, -5, 5),
      named, by_value, item("action", "A", VALETH_RUNTIME_UI_ACTION), item("text", "A", VALETH_RUNTIME_UI_TEXT),
      item("input.gyro_sensitivity", "A", VALETH_RUNTIME_UI_RANGE, 10, 400),
      item("missing", "A", VALETH_RUNTIME_UI_RANGE)};
  struct Case {
    size_t item;
    int32_t value;
    // Expected text for each renderer. They differ for an unreadable value, an action, a text
    // item, and the gyro item, where 150 is shown as a factor of 1.50.
    const char *soft, *imgui;
  } cases[] = {
      {0, 0, "Off", "Off"},       {0, 7, "On", "On"},
      {1, -3, "-3", "-3"},        {2, 1, "Borderless", "Borderless"},
      {2, 3, "?", "Unavailable"}, {3, 3, "Borderless", "Borderless"},
      {3, 2, "?", "Unavailable"}, {4, 0, ">", "OPEN"},
      {5, 9, "9", "(not set)"},   {6, 150, "150", "1.50x"},
      {7, 0, "?", "Unavailable"},
  };
  Host host;
  ValethRuntimeUiConfig config = host.config(items, 8);
  Ui ui(valeth_runtime_ui_create(&config));
  for (const Case& c : cases) {
    const ValethRuntimeUiItem* it = &items[c.item];
    SCOPED_TRACE(std::string(it->key) + " " + std::to_string(c.value));
    // Item 7 is never given a value, so the host's get_value returns 0 and the texts for an
    // unreadable value appear.
    if (c.item != 7) host.values[it->key] = c.value;
    char soft[96], imgui[128];
    runtime_ui_value_text(ui.get(), it, RUNTIME_UI_VALUES_SOFT, soft, sizeof soft);
    runtime_ui_value_text(ui.get(), it, RUNTIME_UI_VALUES_IMGUI, imgui, sizeof imgui);
    EXPECT_STREQ(soft, c.soft);
    EXPECT_STREQ(imgui, c.imgui);
  }
  // Set only after the loop, because case {5, 9} expects "(not set)". The same overlay then shows
  // the new text, so it is read from the host at each call.
  host.texts["text"] = "Ada";
  char imgui[128];
  runtime_ui_value_text(ui.get(), &items[5], RUNTIME_UI_VALUES_IMGUI, imgui, sizeof imgui);
  EXPECT_STREQ(imgui, "Ada");
}

// One frame written as a PNG when $RUNTIME_UI_PICTURES is set, to be
// looked at; its checks are the scale-2 panel's own.
TEST(RuntimeUiSoft, PictureOfAFrame) {
  runtime_ui_test::Sample sample;
  Buffer b(640, 448, 0xFF336699);
  render(sample.ui.get(), b);
  const std::string path = runtime_ui_test::picture_path("soft.png");
  if (!path.empty()) {
    std::vector<uint8_t> rgb;
    // Takes red, green and blue out of each pixel and drops alpha. Rows already run from the top
    // down, so they need no flipping.
    for (uint32_t p : b.px) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    stbi_write_png(path.c_str(), b.w, b.h, 3, rgb.data(), b.w * 3);
  }
  // s = 2: the panel 488 wide from 76, the selected row's band from 84 at 76 - 6.
  EXPECT_EQ(b.at(76, 12), kAccent);
  EXPECT_EQ(b.at(76 + 487, 12), kAccent);
  // Here 70 is the first row's text line, 38 * 2 = 76, less 3 * 2, and 84 is the panel's left
  // edge, (640 - 488) / 2 = 76, plus 4 * 2.
  EXPECT_EQ(b.at(84, 70), kHighlight);
}

}  // namespace
