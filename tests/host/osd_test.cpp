// The on-screen display: message and status timing on a tick source of the
// test's own (including the wrap of the 32-bit counter), the text and volume
// images pixel by pixel, the text wrapped to a width, the volume, and
// compositing with SDL's software renderer at the canvas scales and, with
// long lines, at the default window size.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/osd/osd.h"

namespace {

uint32_t g_now;
uint32_t fake_ticks() { return g_now; }

class Osd : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 5000;
    host_osd_set_tick_source(fake_ticks);
    host_osd_init();
  }
  void TearDown() override {
    host_osd_release_textures();
    host_osd_set_tick_source(nullptr);
  }
};

struct Image {
  const uint32_t* px = nullptr;
  int32_t w = 0, h = 0;
  uint32_t at(int x, int y) const { return px[y * w + x]; }
};

Image text_image() {
  Image i;
  host_osd_image(&i.px, &i.w, &i.h);
  return i;
}

Image volume_image() {
  Image i;
  host_osd_volume_image(&i.px, &i.w, &i.h);
  return i;
}

int white_rows(const Image& bar) {
  int rows = 0;
  // Column 16 is inside the fill, which runs from x = 4 to 27, so this counts filled rows without
  // touching the side borders.
  for (int y = 0; y < bar.h; ++y) rows += bar.at(16, y) == HOST_OSD_FOREGROUND;
  return rows;
}

TEST_F(Osd, MessageDurationsAndEmptyTexts) {
  struct Case {
    int32_t duration, shown_ms;
  } cases[] = {{0, 2000}, {-5, 2000}, {500, 500}, {1500, 1500}};
  for (const Case& c : cases) {
    host_osd_init();
    host_osd_push("Saved slot 1", c.duration);
    host_osd_push("", 100);  // ignored: the message stays
    host_osd_push(nullptr, 100);
    // One ms before the end the message still shows, and at the end exactly it is gone. The last
    // line of the loop takes the clock back to 5,000 for the next case.
    g_now += uint32_t(c.shown_ms) - 1;
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 1) << c.duration;
    g_now += 1;
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0) << c.duration;
    g_now -= uint32_t(c.shown_ms);
  }
}

TEST_F(Osd, LongMessageIsCutTo63CharactersAndRenderedAtDoubleSize) {
  host_osd_push(std::string(70, 'W').c_str(), 0);
  Image img = text_image();
  // 63 characters of 8 pixels, doubled, plus a margin of 4 on each side: 63 x 16 + 8 = 1016, and 8
  // x 2 + 8 = 24 high.
  EXPECT_EQ(img.w, 1016);
  EXPECT_EQ(img.h, 24);
  EXPECT_EQ(img.at(0, 0), HOST_OSD_BACKGROUND);
  EXPECT_EQ(img.at(1015, 23), HOST_OSD_BACKGROUND);
  // Every lit pixel is part of a whole 2 x 2 block on the glyph grid, inside
  // the 4-pixel margin.
  int lit = 0;
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      if (img.at(x, y) != HOST_OSD_FOREGROUND) continue;
      ++lit;
      ASSERT_TRUE(x >= 4 && y >= 4 && y < 20 && x < 1012) << x << "," << y;
      // Rounds down to the corner of the block on a grid that starts at 4: x = 7 gives 7 - 3 % 2 =
      // 6, so pixels 6 and 7 belong together.
      int bx = x - (x - 4) % 2, by = y - (y - 4) % 2;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) ASSERT_EQ(img.at(bx + dx, by + dy), HOST_OSD_FOREGROUND);
    }
  }
  EXPECT_EQ(lit % 63, 0) << "63 identical glyphs";
  EXPECT_GT(lit, 0);
}

std::vector<uint32_t> render(const char* s) {
  host_osd_render_text(s);
  Image i;
  host_osd_set_status(s);
  host_osd_image(&i.px, &i.w, &i.h);
  // Copied because the pointer is only a view of the display's own image, and callers compare one
  // render with a later one.
  return std::vector<uint32_t>(i.px, i.px + i.w * i.h);
}

TEST_F(Osd, GlyphsOutsidePrintableAsciiAreQuestionMarks) {
  std::vector<uint32_t> question = render("?");
  EXPECT_EQ(render("\x01"), question);
  EXPECT_EQ(render("\xC9"), question);         // a lead byte without its continuation
  // The image size is part of the comparison: three marks would be 3 x 16 + 8 = 56 pixels wide,
  // one is 24.
  EXPECT_EQ(render("\xE4\xB8\xAD"), question);  // one character without an ASCII form: one mark
  EXPECT_NE(render("A"), question);
  std::vector<uint32_t> space = render(" ");
  for (uint32_t p : space) ASSERT_EQ(p, HOST_OSD_BACKGROUND);
}

// UTF-8 characters with a near ASCII form are drawn as it.
TEST_F(Osd, UnicodePunctuationAndAccentsAreDrawnAsTheirNearestAscii) {
  const struct {
    const char* utf8;
    const char* ascii;
  } cases[] = {
      {"Rewind is off \u2014 enable it", "Rewind is off - enable it"},
      {"\u201Cquoted\u201D \u2018x\u2019", "\"quoted\" 'x'"},
      {"Loading\u2026", "Loading..."},
      {"caf\u00E9 na\u00EFve \u00C5", "cafe naive A"},
      {"2\u00D73", "2x3"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.utf8), render(c.ascii)) << c.ascii;
}

// The image of lines, each rendered alone, stacked 16 pixels apart.
std::vector<uint32_t> stacked(const std::vector<std::string>& lines, int32_t* width) {
  size_t longest = 0;
  for (const std::string& l : lines) longest = l.size() > longest ? l.size() : longest;
  // Each further line adds only its 16 glyph rows, as the margin is shared: two lines are 24 + 16
  // = 40 high. The byte length stands for the character count, so the lines passed in must be
  // plain ASCII.
  const int32_t w = int32_t(16 * longest + 8), h = int32_t(24 + 16 * (lines.size() - 1));
  std::vector<uint32_t> px(size_t(w) * size_t(h), HOST_OSD_BACKGROUND);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<uint32_t> line = render(lines[i].c_str());
    const int32_t lw = int32_t(16 * lines[i].size() + 8);
    // Rows 4 to 19 hold the glyphs; the margin above and below is already background. A line
    // shorter than the longest leaves background to its right.
    for (int32_t y = 4; y < 20; ++y)
      for (int32_t x = 0; x < lw; ++x) px[size_t(y + 16 * int32_t(i)) * size_t(w) + size_t(x)] = line[size_t(y * lw + x)];
  }
  *width = w;
  return px;
}

const char* const kLongCardLine = "Memory card 1 not saved: No space left on device; changes lost";
const char* const kRewindLine = "Rewind is off \u2014 turn it on in the launcher's Config > Display";

TEST_F(Osd, TextWrapsToTheWidthAtSpaces) {
  // A width of 624 is a 640 canvas less a margin of 8 on each side, and (624 - 8) / 16 gives 38
  // characters. A width of 40 would give 2 characters and is raised to 8, so "one two" still fits
  // on a line.
  const struct {
    const char* text;
    int32_t max_width;
    std::vector<std::string> lines;
  } cases[] = {
      {"Saved slot 1", 624, {"Saved slot 1"}},
      {kLongCardLine, 624, {"Memory card 1 not saved: No space left", "on device; changes lost"}},  // 38 fill a line
      {kRewindLine, 624, {"Rewind is off - turn it on in the", "launcher's Config > Display"}},
      {kRewindLine, 0, {"Rewind is off - turn it on in the launcher's Config > Display"}},  // no limit
      {"abcdefghijklmnopqrstuvwxyz", 8 + 16 * 10, {"abcdefghij", "klmnopqrst", "uvwxyz"}},  // a word split
      {"aaaaaaa  bbbbbbb", 8 + 16 * 8, {"aaaaaaa", "bbbbbbb"}},  // the spaces at the break dropped
      {"one two three", 40, {"one two", "three"}},              // at least 8 characters a line
  };
  for (const auto& c : cases) {
    int32_t want_w = 0;
    const std::vector<uint32_t> want = stacked(c.lines, &want_w);
    host_osd_push(c.text, 0);
    Image img;
    ASSERT_EQ(host_osd_image_fit(c.max_width, &img.px, &img.w, &img.h), 1);
    EXPECT_EQ(img.w, want_w) << c.text << " at " << c.max_width;
    ASSERT_EQ(std::vector<uint32_t>(img.px, img.px + img.w * img.h), want) << c.text << " at " << c.max_width;
  }
  // A look without a limit afterwards renders the one line again.
  host_osd_push(kLongCardLine, 0);
  host_osd_image_fit(624, nullptr, nullptr, nullptr);
  EXPECT_EQ(text_image().w, 16 * 62 + 8);
}

TEST_F(Osd, StatusShowsAgainWhenTheMessageEnds) {
  host_osd_push("Fast forward: 4x", 1000);
  host_osd_set_status("60 fps");
  EXPECT_EQ(text_image().w, 16 * 16 + 8) << "the message covers the status line";
  g_now += 1000;
  EXPECT_EQ(text_image().w, 16 * 6 + 8) << "the status line is back, unasked";
  host_osd_set_status("");
  EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(host_osd_needs_present(), 1) << "one more present erases it";
  // The result tells whether something is still on show: 0 here, and 1 in the expiry test while
  // the bar is up. The call also settles the owed present.
  EXPECT_EQ(host_osd_present_done(), 0);
  EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(Osd, VolumeLevelsAndTheBar) {
  // The fill has 232 rows, 240 less a border of 4 at top and bottom, and takes volume x 232 / 100
  // of them, rounded down: 50 gives 116 and 1 gives 2. Sums beyond the range stop at 0 and 100.
  struct Case {
    int32_t start, delta, volume, rows;
  } cases[] = {
      {40, -150, 0, 0},
      {98, 5, 100, 232},
      {45, 5, 50, 116},
      {0, 1, 1, 2},
  };
  for (const Case& c : cases) {
    host_volume_set(c.start);
    EXPECT_EQ(host_volume_adjust(c.delta), c.volume);
    EXPECT_EQ(host_volume_get(), c.volume);
    Image bar = volume_image();
    ASSERT_EQ(bar.w, 32);
    ASSERT_EQ(bar.h, 240);
    EXPECT_EQ(white_rows(bar), c.rows) << c.volume;
    if (c.rows) {
      // The fill grows upwards from row 235, so its top row is 236 - rows: 120 for a volume of 50.
      EXPECT_EQ(bar.at(4, 236 - c.rows), HOST_OSD_FOREGROUND);
      EXPECT_EQ(bar.at(27, 235), HOST_OSD_FOREGROUND);
    }
    // The row just above the fill. At full volume that is row 236 - 232 - 1 = 3, the last of the
    // top border.
    EXPECT_EQ(bar.at(4, 236 - c.rows - 1), c.rows < 232 ? HOST_OSD_BACKGROUND : HOST_OSD_BORDER);
    EXPECT_EQ(bar.at(3, 100), HOST_OSD_BORDER);
    EXPECT_EQ(bar.at(28, 100), HOST_OSD_BORDER);
    EXPECT_EQ(bar.at(16, 236), HOST_OSD_BORDER);
  }
  host_volume_set(150);
  EXPECT_EQ(host_volume_get(), 100);
  host_osd_show_volume(-20, 0);
  EXPECT_EQ(white_rows(volume_image()), 0);
}

TEST_F(Osd, LastExpiryAsksForOneMorePresent) {
  host_osd_show_volume(70, 300);
  EXPECT_EQ(host_osd_needs_present(), 1);
  EXPECT_EQ(host_osd_present_done(), 1);
  g_now += 300;
  EXPECT_EQ(host_osd_needs_present(), 1) << "the bar ends here";
  EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(host_osd_needs_present(), 1) << "the erased picture is still owed";
  EXPECT_EQ(host_osd_present_done(), 0);
  EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(Osd, DeadlinesSurviveTheWrapOfTheTickCounter) {
  g_now = 0xFFFFF000u;
  host_osd_push("wrap", 10000);  // ends at 0x00001710
  // Past the wrap the end is a small number: 0xFFFFF000 + 10,000 comes to 0x1710. A plain
  // comparison of the clock with the end would take this tick for the later one and drop the
  // message too early.
  g_now = 0xFFFFFFFFu;
  EXPECT_EQ(host_osd_needs_present(), 1);
  g_now = 0x0000170Fu;
  EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 1);
  g_now = 0x00001710u;
  EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
}

// Composites onto a software renderer over a surface and reads it back.
struct Canvas {
  SDL_Surface* surface;
  SDL_Renderer* renderer;
  Canvas(int w, int h) {
    surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
    renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
  }
  ~Canvas() {
    // The display's textures belong to this renderer, so they go before it, and the surface the
    // renderer draws on goes last.
    host_osd_release_textures();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_DestroySurface(surface);
  }
  void draw() {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    host_osd_draw_sdl(renderer);
    // Drawing commands are queued; presenting carries them out, and only then does the surface
    // hold the picture that at() reads.
    SDL_RenderPresent(renderer);
  }
  uint32_t at(int x, int y) const {
    return static_cast<const uint32_t*>(surface->pixels)[y * (surface->pitch / 4) + x];
  }
};

TEST_F(Osd, CompositesAtTheCanvasScale) {
  struct Case {
    // The expected scale matches the number of whole 480s in the height, so 1,080 gives 2, but
    // ends at 8 for 4,320, which holds nine.
    int w, h, scale;
  } cases[] = {{640, 480, 1}, {1440, 1080, 2}, {300, 4320, 8}};
  for (const Case& c : cases) {
    Canvas canvas(c.w, c.h);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
    host_osd_push("Hi", 0);
    host_osd_show_volume(100, 0);
    canvas.draw();
    const int m = 8 * c.scale, th = 24 * c.scale;
    EXPECT_EQ(canvas.at(m, m), HOST_OSD_BACKGROUND) << c.h;
    EXPECT_EQ(canvas.at(m - 1, m), 0xFF000000u) << c.h;
    EXPECT_EQ(canvas.at(m, m + th - 1), HOST_OSD_BACKGROUND) << c.h;
    EXPECT_EQ(canvas.at(m, m + th), 0xFF000000u) << c.h;
    // The bar: at the right edge when it fits, else at the margin.
    const int bw = 32 * c.scale, bh = 240 * c.scale;
    // At 640 x 480 the bar starts at 640 - 32 - 8 = 600. At 300 wide and scale 8 it needs 256 + 64
    // = 320, so it starts at the margin, 64, and runs off the right edge.
    const int bx = bw + m < c.w ? c.w - bw - m : m, by = (c.h - bh) / 2;
    EXPECT_EQ(canvas.at(bx, by), HOST_OSD_BORDER) << c.h;
    EXPECT_EQ(canvas.at(bx + 4 * c.scale, by + bh - 5 * c.scale), HOST_OSD_FOREGROUND) << c.h;
    if (bx > m + 1) {
      EXPECT_EQ(canvas.at(bx - 1, by), 0xFF000000u) << c.h;
    }
    EXPECT_EQ(canvas.at(bx, by - 1), 0xFF000000u) << c.h;
  }
}

// The software road at the default window size: the window's renderer
// draws a 640 x 480 canvas, letterboxed and scaled into the window. Long
// lines are wrapped inside it: every lit pixel of the line shows.
TEST_F(Osd, LongLinesShowWholeAtTheDefaultWindowSize) {
  for (const char* text : {kLongCardLine, kRewindLine}) {
    const std::vector<uint32_t> line = render(text);
    // Counted on the unwrapped line. Wrapping these texts drops only spaces, which have no lit
    // pixels, so the total stays the same.
    const int64_t lit = std::count(line.begin(), line.end(), HOST_OSD_FOREGROUND);
    host_osd_init();
    Canvas canvas(1280, 960);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_SetRenderLogicalPresentation(canvas.renderer, 640, 480, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    host_osd_push(text, 0);
    canvas.draw();
    int64_t shown = 0;
    for (int y = 0; y < 960; ++y)
      for (int x = 0; x < 1280; ++x) shown += canvas.at(x, y) == HOST_OSD_FOREGROUND;
    // The window is twice the canvas in both directions, so each lit pixel covers 2 x 2.
    EXPECT_EQ(shown, 4 * lit) << text;
    EXPECT_EQ(canvas.at(16, 16), HOST_OSD_BACKGROUND) << "at the margin, scaled";
  }
}

TEST_F(Osd, NothingIsDrawnWithoutARendererOrAnElement) {
  host_osd_draw_sdl(nullptr);
  Canvas canvas(640, 480);
  canvas.draw();
  // Every seventh pixel is enough: text and bar images are at least 24 pixels in both directions,
  // so neither could slip between the samples.
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(canvas.at(x, y), 0xFF000000u);
}

}  // namespace
