// Pixels of the raster programs, read from the scaled target at scales 1
// and 2: the four blending modes (flat, and textured in one and two
// passes), mask set and check, texel fetches of every depth, transparent
// and semi-transparent texels in both filters, the texture window against
// the limits, and the dither table.
#include <stdlib.h>

#include <vector>

#include "gl_test_context.h"
#include "render/gl/raster/gl_batch.h"
#include "render/gl/gl_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"

using gl_test::rgb15;
using gl_test::target_word;

namespace {

int channel(uint16_t v, int k) { return (v >> (5 * k)) & 31; }

// The console's blend of F over B per channel.
int blend(int mode, int b, int f) {
  const int v = mode == 0 ? (b + f) / 2 : mode == 1 ? b + f : mode == 2 ? b - f : b + f / 4;
  return v < 0 ? 0 : v > 31 ? 31 : v;
}

void expect_blend(uint16_t got, int mode, uint16_t b, uint16_t f, const char* what) {
  for (int k = 0; k < 3; ++k)
    EXPECT_LE(abs(channel(got, k) - blend(mode, channel(b, k), channel(f, k))), 1)
        << what << " mode " << mode << " channel " << k << std::hex << " got " << got;
}

// A 15-bit texture row at (512, 0): page 8, 15-bit.
constexpr uint16_t kPage15 = 8 | 2 << 7;
void texels15(const std::vector<uint16_t>& row, int y = 0) { gr_vram_transfer_in(512, y, int(row.size()), 1, row.data()); }

// A one-row sprite of width w at (x, y) from texel (u, v).
void sprite(int x, int y, int w, int u, int v, uint16_t texpage, uint16_t clut_x = 0, uint16_t clut_y = 0) {
  gr_draw_textured_rect(x, y, w, 1, u, v, clut_x, clut_y, texpage);
}

}  // namespace

TEST_P(GlScaleTest, FlatBlendingModes) {
  const uint16_t pairs[][2] = {{rgb15(20, 10, 31), rgb15(10, 30, 4)}, {rgb15(0, 31, 16), rgb15(31, 1, 15)}};
  for (int mode = 0; mode < 4; ++mode)
    for (const auto& p : pairs) {
      gr_set_semi_transparency(0, 0);
      gr_draw_flat_rect(0, 0, 4, 4, p[0]);
      gr_set_semi_transparency(1, mode);
      gr_draw_flat_rect(0, 0, 4, 4, p[1]);
      expect_blend(target_word(1, 1), mode, p[0], p[1], "flat rectangle");
    }
  gr_set_semi_transparency(0, 0);
}

TEST_P(GlScaleTest, TexturedBlendingModesInOneAndTwoPasses) {
  const uint16_t b = rgb15(20, 10, 31), f = rgb15(10, 30, 4);
  texels15({uint16_t(f | 0x8000), f});  // STP texel, then a plain one
  for (int check = 0; check < 2; ++check)
    for (int mode = 0; mode < 4; ++mode) {
      gr_set_mask_bits(0, 0);
      gr_set_semi_transparency(0, 0);
      gr_draw_flat_rect(0, 0, 4, 4, b);
      gr_set_mask_bits(0, check);
      gr_set_semi_transparency(1, mode);
      gr_set_color_modulation(128, 128, 128, 1);
      sprite(0, 0, 2, 0, 0, kPage15);
      const uint16_t stp = target_word(0, 0), plain = target_word(1, 0);
      expect_blend(stp, mode, b, f, check ? "two passes" : "one pass");
      EXPECT_EQ(stp & 0x8000, 0x8000) << "the STP texel's bit is the mask bit";
      EXPECT_EQ(plain, f) << "a texel without STP is drawn opaque";
    }
  gr_set_mask_bits(0, 0);
  gr_set_semi_transparency(0, 0);
}

// Subtraction takes two passes (texels without STP, then with it), so
// overlapping draws sharing one flush must still be drawn one after the
// other: an opaque texel covers what an earlier STP texel subtracted, and
// the next subtraction applies to it.
TEST_P(GlScaleTest, OverlappingTexturedDrawsKeepTheirOrderWithinAFlush) {
  const uint16_t a = rgb15(0, 8, 0) | 0x8000, b = rgb15(0, 31, 0), c = rgb15(0, 16, 0) | 0x8000;
  texels15({a, b, c});
  gr_set_semi_transparency(0, 0);
  gr_draw_flat_rect(0, 0, 4, 4, rgb15(31, 31, 31));
  gl_flush_batches();
  const uint64_t flushes = g_glbatch.diag.flushes;
  gr_set_semi_transparency(1, 2);
  gr_set_color_modulation(128, 128, 128, 1);
  for (int u = 0; u < 3; ++u) sprite(0, 0, 1, u, 0, kPage15);
  const uint16_t got = target_word(0, 0);
  EXPECT_EQ(g_glbatch.diag.flushes, flushes + 3) << "each overlapping draw is a flush of its own";
  // White - a, covered by b, - c: (0, 15, 0). Drawn as one, b's pass would
  // come first and both subtractions after it: (0, 7, 0).
  EXPECT_LE(channel(got, 0), 1);
  EXPECT_LE(abs(channel(got, 1) - 15), 1) << std::hex << got;
  EXPECT_LE(channel(got, 2), 1);
  gr_set_semi_transparency(0, 0);
}

TEST_P(GlScaleTest, MaskSetAndCheck) {
  gr_set_mask_bits(1, 0);
  gr_draw_flat_rect(0, 0, 4, 4, rgb15(31, 0, 0));
  EXPECT_EQ(target_word(0, 0), rgb15(31, 0, 0) | 0x8000);
  gr_set_mask_bits(0, 0);
  gr_draw_flat_rect(4, 0, 4, 4, rgb15(0, 31, 0));
  gr_set_mask_bits(0, 1);
  gr_draw_flat_rect(0, 0, 8, 4, rgb15(0, 0, 31));
  EXPECT_EQ(target_word(1, 1), rgb15(31, 0, 0) | 0x8000) << "masked pixels stay";
  EXPECT_EQ(target_word(5, 1), rgb15(0, 0, 31)) << "unmasked pixels are drawn";
  // Mask bits written by STP texels protect as well, once the stencil is
  // rebuilt from them.
  gr_set_mask_bits(0, 0);
  texels15({uint16_t(rgb15(9, 9, 9) | 0x8000)});
  gr_set_color_modulation(128, 128, 128, 1);
  sprite(10, 0, 1, 0, 0, kPage15);
  gr_set_mask_bits(0, 1);
  gr_draw_flat_rect(10, 0, 1, 1, rgb15(31, 31, 31));
  EXPECT_EQ(target_word(10, 0), rgb15(9, 9, 9) | 0x8000);
  // With the mask set, a texel without STP writes the bit as well, opaque
  // and semi-transparent draws alike.
  texels15({rgb15(3, 5, 7)});
  for (int semi = 0; semi < 2; ++semi) {
    gr_set_mask_bits(1, 0);
    gr_set_semi_transparency(semi, 1);
    sprite(12 + semi, 0, 1, 0, 0, kPage15);
    EXPECT_EQ(target_word(12 + semi, 0), rgb15(3, 5, 7) | 0x8000) << "semi " << semi;
  }
  gr_set_semi_transparency(0, 0);
  gr_set_mask_bits(0, 0);
}

TEST_P(GlScaleTest, TexelFetchOfEachDepth) {
  // 4-bit at u = 5: bits 4-7 of the word at page x + 1; 8-bit at u = 5:
  // bits 8-15 of the word at page x + 2.
  const uint16_t page4[] = {0x1111, 0x22A2, 0x3333};
  gr_vram_transfer_in(640, 0, 3, 1, page4);
  const uint16_t page8[] = {0x0101, 0x0202, 0x0B03, 0x0404};
  gr_vram_transfer_in(704, 0, 4, 1, page8);
  std::vector<uint16_t> clut(16);
  for (int i = 0; i < 16; ++i) clut[i] = rgb15(i, 31 - i, 2 * i % 32);
  gr_vram_transfer_in(0, 500, 16, 1, clut.data());
  gr_set_color_modulation(128, 128, 128, 1);
  sprite(0, 0, 1, 5, 0, 10, 0, 500);        // page (640, 0), 4-bit
  sprite(1, 0, 1, 5, 0, 11 | 1 << 7, 0, 500);  // page (704, 0), 8-bit
  EXPECT_EQ(target_word(0, 0), clut[0xA]);
  EXPECT_EQ(target_word(1, 0), clut[0xB]);
  texels15({rgb15(1, 2, 3), rgb15(4, 5, 6), rgb15(7, 8, 9)});
  sprite(2, 0, 1, 2, 0, kPage15);
  EXPECT_EQ(target_word(2, 0), rgb15(7, 8, 9));
}

TEST_P(GlScaleTest, BlackStpTexelsAreDrawnAndZeroTexelsAreNotInBothFilters) {
  const uint16_t b = rgb15(12, 20, 28);
  texels15({0x8000, 0x8000, 0x0000, 0x0000});
  gr_set_color_modulation(128, 128, 128, 1);
  for (int filter = 0; filter < 2; ++filter) {
    gr_set_texture_filter(filter);
    for (int semi = 0; semi < 2; ++semi) {
      gr_draw_flat_rect(0, 0, 8, 2, b);
      gr_set_semi_transparency(semi, 1);
      sprite(0, 0, 1, 0, 0, kPage15);
      sprite(4, 0, 1, 2, 0, kPage15);
      gr_set_semi_transparency(0, 0);
      // Opaque, 0x8000 draws black with the mask bit; adding it (mode 1)
      // leaves the colour. 0x0000 leaves the pixel untouched either way.
      EXPECT_EQ(target_word(0, 0), semi ? uint16_t(b | 0x8000) : uint16_t(0x8000)) << "filter " << filter;
      EXPECT_EQ(target_word(4, 0), b) << "filter " << filter;
    }
  }
  gr_set_texture_filter(0);
}

TEST_P(GlScaleTest, BilinearDropsAPixelWhoseNearestTexelIsTransparent) {
  const uint16_t b = rgb15(3, 3, 3), t = rgb15(31, 16, 0);
  texels15({t, t, t, t, 0, t, t, t, t});
  texels15({t, t, t, t, t, t, t, t, t}, 1);
  gr_set_texture_filter(1);
  gr_set_color_modulation(128, 128, 128, 1);
  gr_draw_flat_rect(0, 0, 4, 1, b);
  sprite(0, 0, 1, 4, 0, kPage15);
  sprite(1, 0, 1, 3, 0, kPage15);
  EXPECT_EQ(target_word(0, 0), b);
  EXPECT_EQ(target_word(1, 0) & 0x7FFF, t) << "an opaque base texel keeps its colour next to a transparent one";
  gr_set_texture_filter(0);
}

TEST_P(GlScaleTest, TextureWindowReplacesTheLimits) {
  std::vector<uint16_t> row(32);
  for (int i = 0; i < 32; ++i) row[i] = rgb15(i, 31 - i, 1);
  texels15(row);
  gr_set_color_modulation(128, 128, 128, 1);
  sprite(0, 0, 4, 14, 0, kPage15);
  // Mask x 30 (u & 15), offset 0: the sprite wraps inside 16 texels.
  gr_set_texture_window(30 | 30 << 5);
  sprite(0, 1, 4, 14, 0, kPage15);
  gr_set_texture_window(0);
  const int plain[4] = {14, 15, 16, 17}, windowed[4] = {14, 15, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(target_word(i, 0), row[plain[i]]) << i;
    EXPECT_EQ(target_word(i, 1), row[windowed[i]]) << i;
  }
}

TEST_P(GlScaleTest, DitherTable) {
  static const int kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
  gpu_dithering_set(1);
  gr_set_dither(1);
  const int c8 = 131;
  const uint32_t c = uint32_t(c8) * 0x010101u;
  gr_draw_gouraud_triangle_rgb888(0, 0, c, 8, 0, c, 0, 8, c);
  gr_draw_gouraud_triangle_rgb888(8, 0, c, 0, 8, c, 8, 8, c);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int want = (c8 + kDither[y][x]) >> 3;
      EXPECT_EQ(target_word(x + 4, y + 4), rgb15(want, want, want)) << x << "," << y;
    }
  gr_set_dither(0);
  gpu_dithering_set(0);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlScaleTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "x"; });
