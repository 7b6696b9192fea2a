// Emoji sequences in UTF-8 and flags drawn from a sheet the test writes.
#include "launcher/core/util/emoji.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_path.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

// Checks how emoji sequences are found in UTF-8 text and how flags are cut and scaled from a sheet
// image. The byte strings below are building blocks that the scan and flag tests join by literal
// concatenation, so the expected offsets and lengths are sums of their sizes. The sheet fixture
// writes its own PNG into a scratch folder, loads it, and compares single pixels with averages
// worked out by hand. The loaded sheet is state shared by the flag functions, which take no
// handle, so a load has to come before any query or drawing.
#define FAMILY "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
#define ZWJ "\xE2\x80\x8D"
#define VS16 "\xEF\xB8\x8F"
#define THUMBS "\xF0\x9F\x91\x8D"
#define TONE "\xF0\x9F\x8F\xBD"
#define BLACK_FLAG "\xF0\x9F\x8F\xB4"
// Five tags of four bytes. With the four-byte flag before them and the four-byte cancel after
// them, the sequence comes to 28 bytes.
#define TAGS_GBENG "\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7"
#define CANCEL_TAG "\xF3\xA0\x81\xBF"
#define RI_U "\xF0\x9F\x87\xBA"
#define RI_S "\xF0\x9F\x87\xB8"
#define RI_G "\xF0\x9F\x87\xAC"

TEST(EmojiScan, FindsTheFirstSequenceAndItsLength) {
  // Joiners and selectors take 3 bytes and the other pieces 4, so the family is 4+3+4+3+4 = 18.
  // What does not complete a sequence is left out of the length: a trailing joiner leaves 4, and
  // tags without a cancel leave the bare flag. The macros also end a literal before text such as
  // "cd", whose letters would otherwise be read as part of the hex escape.
  const struct {
    const char* name;
    std::string text;
    // Where the scan begins. The offset found is still counted from the start of the text: a scan
    // from 8 reports 8, not 0.
    size_t start;
    int found;
    size_t offset, length;
  } cases[] = {
      {"family", "ab" FAMILY "cd", 0, 1, 2, 18},
      {"trailing joiner", THUMBS ZWJ "x", 0, 1, 0, 4},
      {"copyright alone", "\xC2\xA9 x", 0, 0, 0, 0},
      {"copyright with FE0F", "\xC2\xA9" VS16, 0, 1, 0, 5},
      {"thumbs FE0F tone", THUMBS VS16 TONE, 0, 1, 0, 11},
      {"thumbs tone FE0F", THUMBS TONE VS16, 0, 1, 0, 8},
      {"subdivision flag", BLACK_FLAG TAGS_GBENG CANCEL_TAG, 0, 1, 0, 28},
      {"tags without cancel", BLACK_FLAG TAGS_GBENG, 0, 1, 0, 4},
      {"keycap", "1\xE2\x83\xA3", 0, 1, 0, 4},
      {"keycap with FE0F", "#" VS16 "\xE2\x83\xA3", 0, 1, 0, 7},
      {"digit and FE0F", "1" VS16, 0, 0, 0, 0},
      {"three indicators", RI_U RI_S RI_G, 0, 1, 0, 8},
      {"the third starts the next", RI_U RI_S RI_G, 8, 1, 8, 4},
      {"malformed bytes skipped", "\xF0\x9F\xFF" THUMBS, 0, 1, 3, 4},
      {"truncated at the end", "a\xF0\x9F\x91", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to a value no case expects, so an output that was not written is noticed.
    size_t offset = 99, length = 99;
    ASSERT_EQ(valeth_emoji_scan(c.text.data(), c.text.size(), c.start, &offset, &length), c.found);
    if (!c.found) continue;
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(length, c.length);
  }
  size_t o, l;
  EXPECT_EQ(valeth_emoji_scan(nullptr, 4, 0, &o, &l), 0);
  EXPECT_EQ(valeth_emoji_scan(THUMBS, 4, 0, nullptr, &l), 0);
}

TEST(EmojiBackend, IsNoneHere) {
  EXPECT_STREQ(valeth_emoji_backend_name(), "none");
  EXPECT_EQ(valeth_emoji_backend_available(), 0);
  EXPECT_STREQ(valeth_emoji_freetype_name(), "none");
  // Starts with a nonzero size, to show that a failed render clears it.
  ValethEmojiBitmap bitmap{3, 3, nullptr};
  EXPECT_EQ(valeth_emoji_render(THUMBS, 4, 16, &bitmap), 0);
  EXPECT_EQ(bitmap.width, 0);
  EXPECT_EQ(valeth_emoji_render_freetype(THUMBS, 4, 16, &bitmap), 0);
  valeth_emoji_free(nullptr);
}

// Puts red in the lowest byte. On a little-endian machine the bytes then lie in memory as red,
// green, blue, alpha, the order the PNG writer takes for four channels.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

class FlagSheetTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = test_support::temp_path("corvane-flags-XXXXXX");
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
    // finished name is copied afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A sheet of `w` x `h`, transparent but for two cells: U-S, whose top three
  // rows are transparent and whose columns then alternate opaque red and green
  // of alpha 101, and G-B, opaque blue.
  std::string sheet(int w, int h, const char* name) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0);
    // The sheet is a 26 by 26 grid, with the row for the first letter and the column for the
    // second. U-S is row 20, column 18, and G-B is row 6, column 1.
    int cw = w / 26, ch = h / 26;
    for (int y = 3; y < ch; y++)
      for (int x = 0; x < cw; x++)
        px[static_cast<size_t>(20 * ch + y) * w + 18 * cw + x] = x % 2 ? rgba(0, 255, 0, 101) : rgba(255, 0, 0, 255);
    for (int y = 0; y < ch; y++)
      for (int x = 0; x < cw; x++) px[static_cast<size_t>(6 * ch + y) * w + 1 * cw + x] = rgba(0, 0, 255, 255);
    std::string path = dir_ + "/" + name;
    // The stride is in bytes, four per pixel. This is an EXPECT because a fatal assertion cannot
    // be used in a function that returns a value.
    EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4), 0);
    return path;
  }
  std::string dir_;
};

TEST_F(FlagSheetTest, CellsScaleByAveragingTheirBoxes) {
  ASSERT_EQ(valeth_emoji_flags_load(sheet(520, 390, "flags.png").c_str()), 1);
  EXPECT_EQ(valeth_emoji_flags_available(), 1);
  EXPECT_EQ(valeth_emoji_flags_has('u', 'S'), 1);
  EXPECT_EQ(valeth_emoji_flags_has('U', 's'), 1);
  EXPECT_EQ(valeth_emoji_flags_has('g', 'b'), 1);
  // A cell with no visible pixel counts as no flag.
  EXPECT_EQ(valeth_emoji_flags_has('a', 'a'), 0);
  EXPECT_EQ(valeth_emoji_flags_has('1', 's'), 0);

  // Twice the cell's 20 x 15: every output pixel is one source pixel.
  ValethEmojiBitmap big{};
  ASSERT_EQ(valeth_emoji_flags_render('U', 'S', 30, &big), 1);
  ASSERT_EQ(big.width, 40);
  ASSERT_EQ(big.height, 30);
  EXPECT_EQ(big.pixels[0], 0u);
  // Output row 6 comes from source row 3, the first one that is not transparent. Output column 3
  // comes from source column 1, which is green.
  EXPECT_EQ(big.pixels[6 * 40 + 0], rgba(255, 0, 0, 255));
  EXPECT_EQ(big.pixels[6 * 40 + 3], rgba(0, 255, 0, 101));
  valeth_emoji_free(&big);
  EXPECT_EQ(big.pixels, nullptr);

  // A third: boxes of three rows and of 2, 3, 3 ... columns.
  ValethEmojiBitmap small{};
  // The width is 20 * 5 / 15 = 6.67, rounded to 7.
  ASSERT_EQ(valeth_emoji_flags_render('u', 's', 5, &small), 1);
  ASSERT_EQ(small.width, 7);
  EXPECT_EQ(small.pixels[0], 0u);  // a box with no alpha is transparent black
  // Colours are weighted by alpha. One red and one green column give alpha (255 + 101) / 2 = 178,
  // red 255 * 255 / 356 = 183 and green 255 * 101 / 356 = 72. The next box has two red columns and
  // one green: alpha 611 / 3 = 204, red 213, green 42.
  EXPECT_EQ(small.pixels[7 + 0], rgba(183, 72, 0, 178));
  EXPECT_EQ(small.pixels[7 + 1], rgba(213, 42, 0, 204));
  valeth_emoji_free(&small);

  // Through the emoji renderer: exactly one flag.
  ValethEmojiBitmap via{};
  EXPECT_EQ(valeth_emoji_render(RI_U RI_S, 8, 30, &via), 1);
  EXPECT_EQ(via.width, 40);
  valeth_emoji_free(&via);
  EXPECT_EQ(valeth_emoji_render(RI_U RI_G, 8, 30, &via), 0);  // no such cell
  EXPECT_EQ(valeth_emoji_flags_render('U', 'S', 0, &via), 0);

  // An unusable sheet is refused and the earlier one stays.
  EXPECT_EQ(valeth_emoji_flags_load(sheet(500, 390, "bad.png").c_str()), 0);
  EXPECT_EQ(valeth_emoji_flags_load((dir_ + "/missing.png").c_str()), 0);
  EXPECT_EQ(valeth_emoji_flags_has('u', 's'), 1);
}

TEST(EmojiFlagCode, TakesExactlyTwoRegionalIndicators) {
  char a = 0, b = 0;
  EXPECT_EQ(valeth_emoji_flags_code(RI_U RI_S, 8, &a, &b), 1);
  EXPECT_EQ(a, 'U');
  EXPECT_EQ(b, 'S');
  EXPECT_EQ(valeth_emoji_flags_code(RI_U RI_S, 8, nullptr, nullptr), 1);
  EXPECT_EQ(valeth_emoji_flags_code(RI_U RI_S RI_G, 12, &a, &b), 0);
  // The length is right at 8 bytes, but the second character is no indicator.
  EXPECT_EQ(valeth_emoji_flags_code(RI_U THUMBS, 8, &a, &b), 0);
}

}  // namespace
