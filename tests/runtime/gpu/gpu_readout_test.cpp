// Screen colour tables and the display readout: table names and kinds, the
// passthrough and television tables, the GPU's lazily built table, 15- and
// 24-bit pixels and the 24-bit upload coverage.
#include <stdlib.h>

#include "gpu_fixture.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_readout.h"
#include "runtime/gpu/render/screen_lut.h"

using namespace gpu_test;

namespace {

// The masks wrap coordinates into the 1024 x 512 halfwords, so x = 1024 lands in column 0 of the
// same row.
void set_vram(int x, int y, uint16_t v) { gpu_get_vram()[(y & 511) * 1024 + (x & 1023)] = v; }

GpuDisplayInfo display_at(int x, int y, bool depth24) {
  GpuDisplayInfo d{};
  d.vram_x = x;
  d.vram_y = y;
  d.width = 320;
  d.height = 240;
  d.is_24bit = depth24;
  return d;
}

}  // namespace

TEST(ScreenLut, KindNames) {
  struct Case {
    const char* name;
    int ok, kind;
  } cases[] = {{"raw", 1, 0}, {"crt", 1, 1}, {"composite", 1, 2}, {"trinitron", 1, 3},
               {"crt ", 0, 9}, {"CRT", 0, 9}, {nullptr, 0, 9}};
  for (const Case& c : cases) {
    // 9 is no kind's number, so finding it afterwards shows that a refused name leaves the output
    // alone. Matching is exact: a trailing space or capitals are refused, and so is a null
    // pointer.
    int kind = 9;
    EXPECT_EQ(screen_kind_from_name(c.name, &kind), c.ok) << (c.name ? c.name : "null");
    EXPECT_EQ(kind, c.kind) << (c.name ? c.name : "null");
  }
}

TEST(ScreenLut, TablesByKind) {
  struct Case {
    int kind;
    uint16_t color;
    uint8_t r, g, b;
  } cases[] = {
      {0, 0x7FFF, 255, 255, 255}, {0, 0x0001, 8, 0, 0},
      {1, 0x0000, 13, 13, 13},    {2, 0x0000, 29, 29, 29}, {3, 0x0000, 7, 7, 7},  // the encoded black lift
      {1, 0x7FFF, 246, 246, 246},  // 0.92 on every channel: white stays white, dimmed
  };
  for (const Case& c : cases) {
    ColorLutParams p{c.kind, -1.0, COLOR_LUT_GAMUT_SRGB};
    ColorLut* lut = color_lut_create(&p);
    ASSERT_NE(lut, nullptr);
    // Kind 0 stretches 5 bits over the full 8-bit range, 31 to 255 and 1 to 8, and it is the one
    // kind here that reports itself as a passthrough.
    EXPECT_EQ(color_lut_is_passthrough(lut), c.kind == 0 ? 1 : 0);
    uint8_t r, g, b;
    color_lut_map555(lut, uint16_t(c.color | 0x8000), &r, &g, &b);  // bit 15 is ignored
    EXPECT_EQ(r, c.r) << c.kind << " " << c.color;
    EXPECT_EQ(g, c.g) << c.kind << " " << c.color;
    EXPECT_EQ(b, c.b) << c.kind << " " << c.color;
    color_lut_destroy(lut);
  }
  ColorLut* pass = color_lut_create(nullptr);
  EXPECT_EQ(color_lut_is_passthrough(pass), 1);
  color_lut_destroy(pass);
  // A wider gamut pulls the saturated red inwards.
  ColorLutParams srgb{1, -1.0, COLOR_LUT_GAMUT_SRGB}, p3{1, -1.0, COLOR_LUT_GAMUT_DISPLAY_P3};
  ColorLut *a = color_lut_create(&srgb), *b = color_lut_create(&p3);
  // The table holds three bytes per 15-bit colour, so 31 * 3 is the red byte of colour 0x001F,
  // pure red.
  EXPECT_GT(color_lut_table_rgb(a)[31 * 3], color_lut_table_rgb(b)[31 * 3]);
  color_lut_destroy(a);
  color_lut_destroy(b);
}

TEST(ScreenLut, GpuTableFollowsTheKindAndTheEnvironment) {
  const uint8_t* table = nullptr;
  gpu_set_screen_kind(7);  // raw
  // The snapshot returns a counter that moves when the table changes. Taking it before the two
  // calls below lets the test tell one change from two.
  uint32_t g0 = gpu_screen_lut_snapshot(&table);
  gpu_set_screen_kind(2);
  gpu_set_screen_kind(2);
  EXPECT_EQ(gpu_screen_lut_snapshot(&table), g0 + 1);  // the same kind twice counts once
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], 29);

  setenv("PSX_SCREEN", "trinitron", 1);
  // With the variable set, kind 0 yields the trinitron table, whose black is 7, instead of no
  // table.
  gpu_set_screen_kind(0);
  gpu_screen_lut_snapshot(&table);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], 7);
  unsetenv("PSX_SCREEN");
  // Setting the current kind again does not count as a change, so the test goes through kind 1 to
  // make the last call to kind 0 take effect without the variable. The raw kind then has no table
  // at all.
  gpu_set_screen_kind(1);
  gpu_set_screen_kind(0);
  gpu_screen_lut_snapshot(&table);
  EXPECT_EQ(table, nullptr);
}

class Readout : public GpuTest {};

TEST_F(Readout, FifteenBitPixels) {
  gpu_set_screen_kind(0);
  set_vram(1023, 5, 0x7FFF);
  GpuDisplayInfo d = display_at(1000, 5, false);
  uint8_t r, g, b;
  gpu_display_pixel_rgb(&d, 23, 0, &r, &g, &b);  // wraps within the row
  // With no table a channel is shifted up by three bits, 31 << 3 = 248, and does not reach the 255
  // of the passthrough table.
  EXPECT_EQ(r, 248);
  EXPECT_EQ(g, 248);
  EXPECT_EQ(gpu_display_pixel_argb(&d, 23, 0), 0xFFF8F8F8u);
  gpu_set_screen_kind(1);
  EXPECT_EQ(gpu_display_pixel_argb(&d, 23, 0), 0xFFF6F6F6u);  // the crt table's entry
  gpu_set_screen_kind(0);
}

TEST_F(Readout, TwentyFourBitPixelsAndRows) {
  // Three bytes make a pixel, counted from twice the halfword column: 1000 * 2 + 15 * 3 = 2045,
  // with red in the lowest byte. Pixel 16 would start at 2048, which is the next row, and reads as
  // opaque black.
  uint8_t* row = reinterpret_cast<uint8_t*>(gpu_get_vram() + 7 * 1024);
  row[2045] = 0x11;
  row[2046] = 0x22;
  row[2047] = 0x33;
  GpuDisplayInfo d = display_at(1000, 7, true);
  EXPECT_EQ(gpu_display_pixel_argb(&d, 15, 0), 0xFF112233u);  // bytes 2045..2047
  EXPECT_EQ(gpu_display_pixel_argb(&d, 16, 0), 0xFF000000u);  // past the row
  // The buffer starts as 1 so that black at its end proves a write. Pixel 682 would need bytes
  // 2046 to 2048, one more than the row has, and stays black although 2046 and 2047 are set.
  std::vector<uint32_t> out(700, 1);
  GpuDisplayInfo d0 = display_at(0, 7, true);
  gpu_depth24_present_row(&d0, 0, out.data(), 700);
  EXPECT_EQ(out[681], 0xFF000011u);  // the last whole pixel: bytes 2043..2045
  EXPECT_EQ(out[682], 0xFF000000u);
  EXPECT_EQ(out[699], 0xFF000000u);
}

TEST_F(Readout, UploadCoverageAndHold) {
  gp1(0x08000011);  // 320 wide, 24-bit
  struct Case {
    uint32_t upload_w;
    int want;
  } cases[] = {{480, 320}, {2, 1}, {1, 0}};
  for (const Case& c : cases) {
    // Coverage is the upload's bytes divided by three, rounded down: 480 halfwords give 320
    // pixels, 2 give 1 and 1 gives 0. The reset keeps the wide first upload from hiding the narrow
    // ones.
    gpu_depth24_upload_span_reset();
    std::vector<uint32_t> words = {0xA0000000, 0, 0x00010000 | c.upload_w};
    for (uint32_t i = 0; i < (c.upload_w + 1) / 2; ++i) words.push_back(0);
    for (uint32_t w : words) gp0({w});
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), c.want) << c.upload_w;
  }
  gp1(0x07040010);  // a vertical range, then another height: hold 3
  gp1(0x07050010);
  int ticks[4];
  for (int& t : ticks) t = gpu_depth24_present_hold_tick();
  EXPECT_EQ(std::vector<int>(ticks, ticks + 4), (std::vector<int>{1, 1, 1, 0}));
}
