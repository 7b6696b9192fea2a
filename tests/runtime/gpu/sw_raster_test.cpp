// The software rasteriser on hand-computed fixtures: triangle coverage,
// blending, texel fetch (4-, 8- and 15-bit, CLUT, window), modulation, mask
// rules, lines, fills, copies, scales and the display readout.
#include <string.h>

#include <cmath>
#include <random>

#include "runtime/gpu/render/sw_state.h"
#include "sw_fixture.h"

using namespace sw_test;

namespace {

std::vector<uint32_t> readout(int x, int y, int w, int h, bool hires = false) {
  std::vector<uint32_t> out(size_t(w) * h * (hires ? sw_renderer_scale() * sw_renderer_scale() : 1));
  int pitch = (hires ? w * sw_renderer_scale() : w) * 4;
  if (hires) sw_render_display_hires(out.data(), pitch, x, y, w, h);
  else sw_render_display(out.data(), pitch, x, y, w, h);
  return out;
}

// Per-channel semi-transparency, written the plain way.
uint16_t reference_blend(int mode, uint16_t b, uint16_t f) {
  uint16_t out = 0;
  for (int shift = 0; shift < 15; shift += 5) {
    int B = (b >> shift) & 31, F = (f >> shift) & 31, c;
    switch (mode) {
      case 0: c = (B + F) >> 1; break;
      case 1: c = B + F > 31 ? 31 : B + F; break;
      case 2: c = B - F < 0 ? 0 : B - F; break;
      default: c = B + (F >> 2) > 31 ? 31 : B + (F >> 2); break;
    }
    out = uint16_t(out | c << shift);
  }
  return out;
}

}  // namespace

TEST_F(SwTest, TriangleCoversItsRowsWithTheTopLeftRule) {
  sw_draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x7FFF);
  for (int r = 0; r < 10; ++r) {
    std::vector<std::pair<int, int>> want = {{0, 9 - r}};
    EXPECT_EQ(runs(r), want) << "row " << r;
  }
  EXPECT_TRUE(runs(10).empty());
  // The same triangle given in another vertex order.
  memset(g_image, 0, sizeof g_image);
  sw_draw_flat_triangle(0, 10, 10, 0, 0, 0, 0x7FFF);
  EXPECT_EQ(runs(0), (std::vector<std::pair<int, int>>{{0, 9}}));
  EXPECT_EQ(runs(9), (std::vector<std::pair<int, int>>{{0, 0}}));
}

// Opaque Gouraud spans are computed eight or four pixels at a time where
// the host allows; with the mask check on, the same colours come pixel by
// pixel from four-lane and scalar arithmetic. Random triangles of every span
// width must come out bit for bit the same either way (no mask bit is set,
// so the check refuses nothing).
TEST_F(SwTest, WideGouraudSpansMatchThePixelByPixelRoad) {
  std::mt19937 rng(77);
  std::vector<uint16_t> wide(1024 * 512);
  for (int i = 0; i < 200; ++i) {
    const auto coord = [&](int hi) { return int(rng() % uint32_t(hi)); };
    const auto colour = [&] { return uint16_t(rng() & 0x7FFF); };
    const int x0 = coord(200), y0 = coord(100), x1 = coord(200), y1 = coord(100), x2 = coord(200), y2 = coord(100);
    const uint16_t c0 = colour(), c1 = colour(), c2 = colour();
    memset(g_image, 0, sizeof g_image);
    sw_set_mask_bits(0, 0);
    sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    memcpy(wide.data(), g_image, sizeof g_image);
    memset(g_image, 0, sizeof g_image);
    sw_set_mask_bits(0, 1);
    sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    ASSERT_EQ(memcmp(wide.data(), g_image, sizeof g_image), 0) << "triangle " << i;
  }
  sw_set_mask_bits(0, 0);
}

TEST_F(SwTest, BlendModesOnAKnownPixel) {
  struct Case {
    int mode;
    uint16_t want;
  } cases[] = {
      {0, rgb(18, 20, 6)},   // (B + F) / 2
      {1, rgb(31, 31, 12)},  // B + F, saturating
      {2, rgb(4, 0, 0)},     // B - F, at least 0
      {3, rgb(24, 17, 6)},   // B + F / 4
  };
  for (const Case& c : cases) {
    px(5, 5) = rgb(20, 10, 4) | 0x8000;  // the destination's mask bit does not survive blending
    sw_set_semi_transparency(1, c.mode);
    sw_draw_flat_rect(5, 5, 1, 1, rgb(16, 30, 8));
    EXPECT_EQ(px(5, 5), c.want) << "mode " << c.mode;
  }
}

TEST_F(SwTest, PackedBlendingMatchesThePerChannelRule) {
  std::mt19937 rng(1234);
  for (int i = 0; i < 200000; ++i) {
    uint16_t b = uint16_t(rng()), f = uint16_t(rng());
    for (int mode = 0; mode < 4; ++mode)
      ASSERT_EQ(psx_sw::blend_mode(mode, b, f), reference_blend(mode, b, f))
          << "mode " << mode << " b " << b << " f " << f;
  }
  // Every saturation corner of one channel, the others at their extremes.
  for (int B = 0; B < 32; ++B)
    for (int F = 0; F < 32; ++F)
      for (int mode = 0; mode < 4; ++mode) {
        uint16_t b = rgb(B, 31 - B, B), f = rgb(F, F, 31 - F);
        ASSERT_EQ(psx_sw::blend_mode(mode, b, f), reference_blend(mode, b, f));
      }
}

TEST_F(SwTest, TexelFetchByDepthClutAndWindow) {
  // A 4-bit page at x 64, an 8-bit page at x 128, a 15-bit page at x 192;
  // the CLUT on row 480.
  px(64, 0) = 0x3210;
  px(128, 0) = 0x0201;
  for (int i = 0; i < 16; ++i) px(192 + i, 0) = rgb(i, 0, 31);
  px(1, 480) = rgb(31, 0, 0);
  px(2, 480) = rgb(0, 31, 0);
  px(3, 480) = rgb(0, 0, 31);
  struct Case {
    const char* what;
    uint16_t page;
    uint32_t window;
    int u;
    uint16_t want[3];
  } cases[] = {
      {"4-bit, index 0 is transparent", 0x001, 0, 0, {0x1234, rgb(31, 0, 0), rgb(0, 31, 0)}},
      {"8-bit", 0x082, 0, 0, {rgb(31, 0, 0), rgb(0, 31, 0), 0x1234}},
      {"15-bit", 0x103, 0, 4, {rgb(4, 0, 31), rgb(5, 0, 31), rgb(6, 0, 31)}},
      // Mask 1 (8 texels) with offset 1 forces bit 3 of u: 4, 5, 6 read 12, 13, 14.
      {"15-bit through a window", 0x103, 0x00401, 4, {rgb(12, 0, 31), rgb(13, 0, 31), rgb(14, 0, 31)}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) px(10 + i, 100) = 0x1234;
    sw_set_texture_window(c.window);
    sw_draw_textured_rect(10, 100, 3, 1, c.u, 0, 0, 480, c.page);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(px(10 + i, 100), c.want[i]) << c.what << " texel " << i;
  }
}

TEST_F(SwTest, ClutEntriesZeroAndMaskOnly) {
  px(64, 0) = 0x0210;  // u 1 and 2: indices 1, 2
  px(1, 480) = 0x0000;
  px(2, 480) = 0x8000;
  struct Case {
    const char* what;
    int semi, set_mask;
    uint16_t want1, want2;
  } cases[] = {
      {"opaque", 0, 0, 0x4321, 0x0000},
      {"additive adds black", 1, 0, 0x4321, 0x4321},
      {"opaque with set-mask", 0, 1, 0x4321, 0x8000},
      {"additive with set-mask", 1, 1, 0x4321, 0xC321},
  };
  for (const Case& c : cases) {
    px(0, 50) = px(1, 50) = 0x4321;
    sw_set_semi_transparency(c.semi, 1);
    sw_set_mask_bits(c.set_mask, 0);
    sw_draw_textured_rect(0, 50, 2, 1, 1, 0, 0, 480, 0x001);  // u 1 and 2
    EXPECT_EQ(px(0, 50), c.want1) << c.what;
    EXPECT_EQ(px(1, 50), c.want2) << c.what;
  }
}

// A channel is (texel * colour) / 128 with the whole 8-bit colour, at most
// 31: texel 19 by colour 212 is 31 (the colour cut to 5 bits would give 30),
// texel 7 by 111 is 6 (5), texel 1 by 255 stays 1.
TEST_F(SwTest, ColourModulation) {
  px(192, 0) = rgb(19, 7, 1);
  struct Case {
    int r, g, b, raw;
    uint16_t want;
  } cases[] = {
      {128, 128, 128, 0, rgb(19, 7, 1)},  // neutral
      {212, 111, 255, 0, rgb(31, 6, 1)},
      {255, 255, 255, 0, rgb(31, 13, 1)},  // at most 31
      {64, 0, 200, 0, rgb(9, 0, 1)},
      {0, 0, 0, 1, rgb(19, 7, 1)},  // raw texture ignores the colour
  };
  for (const Case& c : cases) {
    sw_set_color_modulation(c.r, c.g, c.b, c.raw);
    sw_draw_textured_rect(0, 0, 1, 1, 0, 0, 0, 0, 0x103);
    EXPECT_EQ(px(0, 0), c.want) << c.r << " " << c.g << " " << c.b;
    sw_draw_textured_triangle(0, 10, 0, 0, 2, 10, 0, 0, 0, 12, 0, 0, 0, 0, 0x103);
    EXPECT_EQ(px(0, 10), c.want) << "triangle " << c.r;
    // Shaded-textured triangles modulate by their vertex colours, whole too.
    const uint32_t rgb24 = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16;
    sw_draw_shaded_textured_triangle(0, 20, 0, 0, rgb24, 2, 20, 0, 0, rgb24, 0, 22, 0, 0, rgb24, 0, 0, 0x103, c.raw);
    EXPECT_EQ(px(0, 20), c.want) << "shaded " << c.r;
  }
}

TEST_F(SwTest, MaskRules) {
  px(0, 0) = 0x8000 | rgb(1, 2, 3);
  px(1, 0) = rgb(1, 2, 3);
  sw_set_mask_bits(0, 1);
  sw_draw_flat_rect(0, 0, 2, 1, 0x7FFF);
  EXPECT_EQ(px(0, 0), 0x8000 | rgb(1, 2, 3));  // protected
  EXPECT_EQ(px(1, 0), 0x7FFF);
  sw_set_mask_bits(1, 0);
  sw_draw_flat_rect(0, 0, 2, 1, 0x001F);
  EXPECT_EQ(px(0, 0), 0x801F);
  sw_fill_rect(0, 0, 16, 1, 0x0123);  // fills ignore both rules
  EXPECT_EQ(px(0, 0), 0x0123);

  // Copies: check-mask keeps masked destinations; set-mask marks every copy.
  px(100, 0) = 0x0001;
  px(101, 0) = 0x8002;
  px(200, 0) = 0x8000;
  px(201, 0) = 0x0000;
  sw_set_mask_bits(0, 1);
  sw_copy_rect(100, 0, 200, 0, 2, 1);
  EXPECT_EQ(px(200, 0), 0x8000);
  EXPECT_EQ(px(201, 0), 0x8002);  // the copied word keeps its own bit 15
  sw_set_mask_bits(1, 0);
  sw_copy_rect(100, 0, 300, 0, 2, 1);
  EXPECT_EQ(px(300, 0), 0x8001);
  EXPECT_EQ(px(301, 0), 0x8002);
}

TEST_F(SwTest, OverlappingCopyDownwardsReadsRowsAlreadyWritten) {
  px(0, 0) = 7;
  sw_copy_rect(0, 0, 0, 1, 1, 3);  // row by row from the top
  EXPECT_EQ(px(0, 1), 7);
  EXPECT_EQ(px(0, 2), 7);
  EXPECT_EQ(px(0, 3), 7);
}

TEST_F(SwTest, LinesWalkAndShade) {
  sw_draw_line(0, 0, 5, 2, 0x7FFF);
  std::vector<std::pair<int, int>> plotted;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x)
      if (px(x, y)) plotted.push_back({x, y});
  EXPECT_EQ(plotted, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));

  sw_draw_shaded_line(0, 10, 0x0000, 4, 10, 0x7FFF);
  int want[5] = {0, 7, 15, 23, 31};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(px(i, 10), rgb(want[i], want[i], want[i])) << "step " << i;

  // Partly outside the drawing area: only the inside points.
  sw_set_draw_area(0, 0, 1023, 20);
  sw_draw_line(50, 18, 50, 24, 0x001F);
  EXPECT_EQ(px(50, 20), 0x001F);
  EXPECT_EQ(px(50, 21), 0);
  EXPECT_EQ(px(50, 24), 0);
}

TEST_F(SwTest, FillsWrapAndIgnoreTheDrawingArea) {
  sw_set_draw_area(100, 100, 200, 200);
  sw_fill_rect(1020, 510, 16, 3, 0x1111);
  for (int y : {510, 511, 0}) {
    EXPECT_EQ(runs(y), (std::vector<std::pair<int, int>>{{0, 11}, {1020, 1023}})) << "row " << y;
  }
  EXPECT_TRUE(runs(1).empty());
}

TEST_F(SwTest, ScaleClampsAndHighResolutionTargets) {
  sw_renderer_set_scale(0);
  EXPECT_EQ(sw_renderer_scale(), 1);
  sw_renderer_set_scale(9);
  ASSERT_EQ(sw_renderer_scale(), 4);
  for (uint32_t p : readout(1020, 508, 4, 4, true)) ASSERT_EQ(p, 0xFF000000u);  // starts black

  sw_renderer_set_scale(2);
  sw_draw_flat_triangle(1, 1, 11, 1, 1, 11, 0x7FFF);
  std::vector<uint32_t> hi = readout(0, 0, 2, 2, true);  // 4 x 4 pixels
  EXPECT_EQ(hi[1 * 4 + 1], 0xFF000000u);
  EXPECT_EQ(hi[2 * 4 + 2], 0xFFFFFFFFu);  // (1, 1) starts at (2, 2)

  // A sprite at scale 3 shows each texel as a 3 x 3 block.
  sw_renderer_set_scale(3);
  px(192, 0) = 0x001F;
  px(193, 0) = 0x03E0;
  sw_draw_textured_rect(0, 20, 2, 1, 0, 0, 0, 0, 0x103);
  std::vector<uint32_t> s = readout(0, 20, 2, 1, true);  // 6 x 3
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s[j * 6 + i], i < 3 ? 0xFFFF0000u : 0xFF00FF00u) << i << "," << j;
}

TEST_F(SwTest, CollinearTexturedTriangleWritesNothing) {
  sw_renderer_set_scale(2);
  px(192, 0) = 0x7FFF;
  sw_draw_textured_triangle(0, 100, 0, 0, 5, 105, 0, 0, 10, 110, 0, 0, 0, 0, 0x103);
  for (int y = 100; y <= 110; ++y) EXPECT_TRUE(runs(y).empty()) << "row " << y;
  for (uint32_t p : readout(0, 100, 12, 12, true)) ASSERT_EQ(p, 0xFF000000u);
}

TEST_F(SwTest, PerspectiveRequests) {
  uint32_t before = sw_perspective_triangle_count();
  sw_set_perspective_triangle(1, 1.0f, 0.0f, 1.0f);  // a weight that is not positive
  EXPECT_EQ(sw_perspective_triangle_count(), before);
  // Equal weights give the affine result.
  for (int i = 0; i < 16; ++i) px(192 + i, 0) = uint16_t(i + 1);
  sw_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 4, 0, 0, 0, 0, 0x103);
  std::vector<uint16_t> affine(g_image, g_image + 16);
  memset(g_image + 0, 0, 32);
  sw_set_perspective_triangle(1, 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
  sw_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 4, 0, 0, 0, 0, 0x103);
  EXPECT_EQ(std::vector<uint16_t>(g_image, g_image + 16), affine);
}

TEST_F(SwTest, BilinearSpriteStaysInsideItsTexels) {
  EXPECT_EQ(sw_set_texture_filter(5), 1);
  px(192, 0) = rgb(31, 0, 0);
  px(193, 0) = rgb(0, 31, 0);
  sw_draw_textured_rect(0, 0, 2, 1, 0, 0, 0, 0, 0x103);
  // Samples sit 0.484 into each texel: 4/256 of the weight goes to the
  // column on the left, which for u 0 wraps to 255 and clamps to the box's
  // far end (u 1).
  EXPECT_EQ(px(0, 0), rgb(30, 0, 0));
  EXPECT_EQ(px(1, 0), rgb(0, 30, 0));
  sw_set_texture_filter(0);
}

TEST_F(SwTest, DisplayReadout) {
  px(0, 0) = 0x7FFF;
  px(1, 0) = 0x001F;
  px(2, 0) = 0x8000;
  px(3, 0) = rgb(1, 2, 3);
  std::vector<uint32_t> p = readout(0, 0, 4, 1);
  EXPECT_EQ(p, (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFF0000, 0xFF000000, 0xFF081018}));
  EXPECT_EQ(sw_render_display(p.data(), 16, 0, 0, 0, 1), 0);
  // Rows and columns wrap.
  px(1023, 511) = 0x7C00;
  EXPECT_EQ(readout(-1, -1, 1, 1)[0], 0xFF0000FFu);
}

TEST_F(SwTest, TransfersWrapAndReachTheHighResolutionCopy) {
  sw_renderer_set_scale(2);
  uint16_t in[4] = {1, 2, 3, 4}, out[4] = {};
  sw_vram_transfer_in(1023, 511, 2, 2, in);
  EXPECT_EQ(px(1023, 511), 1);
  EXPECT_EQ(px(0, 511), 2);
  EXPECT_EQ(px(1023, 0), 3);
  EXPECT_EQ(px(0, 0), 4);
  sw_vram_transfer_out(1023, 511, 2, 2, out);
  EXPECT_EQ(memcmp(in, out, sizeof in), 0);
  std::vector<uint32_t> hi = readout(0, 0, 1, 1, true);
  for (uint32_t v : hi) EXPECT_EQ(v, 0xFF210000u);  // word 4 (red 4) as a 2 x 2 block
}

TEST_F(SwTest, DirtyRows) {
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);  // tracking off
  gpu_vram_dirty_set_tracking(1);
  gpu_vram_dirty_clear();
  EXPECT_EQ(gpu_vram_dirty_row_count(), 0u);
  sw_draw_flat_triangle(0, 10, 10, 10, 0, 13, 0x7FFF);  // rows 10..12
  EXPECT_EQ(gpu_vram_dirty_row_count(), 3u);
  sw_draw_line(5, 100, 5, 100, 0x7FFF);
  sw_vram_write(0, 200, 1);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 5u);
  sw_fill_rect(0, 0, 16, 600, 0);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
}

// Triangle fans around random centres (and quads split along their
// diagonal) drawn with additive blending of one red step on black: a pixel
// hit twice would show red 2.
TEST_F(SwTest, SharedEdgesAreDrawnOnce) {
  std::mt19937 rng(99);
  auto coord = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  sw_set_semi_transparency(1, 1);
  for (int fan = 0; fan < 40; ++fan) {
    memset(g_image, 0, sizeof g_image);
    int cx = coord(200, 800), cy = coord(100, 400), n = coord(3, 24);
    int first_x = 0, first_y = 0, px0 = 0, py0 = 0;
    for (int i = 0; i <= n; ++i) {
      double a = i * 6.283185307179586 / n + (i < n ? (rng() % 1000) / 4000.0 : 0);
      int r = coord(5, 100);
      int x = i < n ? cx + int(r * std::cos(a)) : first_x, y = i < n ? cy + int(r * std::sin(a)) : first_y;
      if (i == 0) first_x = x, first_y = y;
      else sw_draw_flat_triangle(cx, cy, px0, py0, x, y, rgb(1, 0, 0));
      px0 = x, py0 = y;
    }
    int covered = 0;
    for (uint16_t p : g_image) {
      ASSERT_LE(p & 31, 1) << "fan " << fan;
      covered += p & 1;
    }
    EXPECT_GT(covered, 0) << "fan " << fan;
  }
  for (int quad = 0; quad < 200; ++quad) {
    memset(g_image, 0, sizeof g_image);
    int x[4], y[4];
    for (int i = 0; i < 4; ++i) x[i] = coord(0, 300), y[i] = coord(0, 300);
    sw_draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], rgb(1, 0, 0));
    sw_draw_flat_triangle(x[2], y[2], x[1], y[1], x[3], y[3], rgb(1, 0, 0));
    // The halves are disjoint when P0 and P3 lie on opposite sides of P1-P2.
    auto side = [&](int o) {
      return int64_t(x[2] - x[1]) * (y[o] - y[1]) - int64_t(y[2] - y[1]) * (x[o] - x[1]);
    };
    if (!((side(0) > 0 && side(3) < 0) || (side(0) < 0 && side(3) > 0))) continue;
    for (uint16_t p : g_image) ASSERT_LE(p & 31, 1) << "quad " << quad;
  }
}

TEST_F(SwTest, WideTargetSlots) {
  sw_wide_configure(424, 52);
  uint16_t* bufs[4];
  int keys[4] = {0, 320, 640, 960};
  for (int i = 0; i < 4; ++i) {
    bufs[i] = sw_wide_set_target(keys[i]);
    ASSERT_NE(bufs[i], nullptr) << keys[i];
  }
  EXPECT_EQ(sw_wide_set_target(100), nullptr);  // a fifth key gets no target
  sw_draw_flat_rect(0, 0, 4, 4, 0x7FFF);          // drawn to VRAM only
  EXPECT_EQ(px(3, 3), 0x7FFF);
  EXPECT_EQ(sw_wide_set_target(320), bufs[1]);
  sw_wide_configure(424, 60);  // the same width keeps the buffers
  EXPECT_EQ(sw_wide_set_target(320), bufs[1]);
  sw_wide_configure(480, 80);  // another width frees them: black again
  uint16_t* fresh = sw_wide_set_target(320);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh[0], 0);
  EXPECT_EQ(sw_wide_width(), 480);
  sw_wide_configure(0, 0);
  EXPECT_EQ(sw_wide_set_target(320), nullptr);
}

TEST_F(SwTest, PrimitivesReachTheWideTargetShiftedByTheMargin) {
  sw_wide_configure(424, 52);
  uint16_t* wide = sw_wide_set_target(320);
  ASSERT_NE(wide, nullptr);
  // A rectangle covering the display's inner width fills the margins too.
  sw_draw_flat_rect(320, 0, 320, 240, 0x0011);
  EXPECT_EQ(wide[0], 0x0011);
  EXPECT_EQ(wide[239 * 424 + 423], 0x0011);
  EXPECT_EQ(wide[240 * 424], 0);
  // Other primitives land at x + margin - key.
  sw_draw_flat_triangle(330, 250, 340, 250, 330, 260, 0x0022);
  EXPECT_EQ(wide[250 * 424 + 62], 0x0022);
  EXPECT_EQ(wide[250 * 424 + 61], 0);
  sw_draw_line(321, 300, 321, 300, 0x0033);
  EXPECT_EQ(wide[300 * 424 + 53], 0x0033);
  EXPECT_EQ(px(321, 300), 0x0033);
  // The tile emitter draws into the wide target alone.
  for (int i = 0; i < 16; ++i) px(192 + i, 0) = 0x0044;
  sw_wide_emit_tile(0, 300, 400, 0, 0, 0, 0, 0x103, 0x808080, 0, 0, 0);
  EXPECT_EQ(wide[400 * 424 + 32], 0);  // rows below top + 240 are clipped
  sw_wide_emit_tile(300, 300, 400, 0, 0, 0, 0, 0x103, 0x808080, 0, 0, 0);
  EXPECT_EQ(wide[400 * 424 + 32], 0x0044);
  EXPECT_EQ(px(300, 400), 0);
}

TEST_F(SwTest, WideClearsAndReadouts) {
  sw_wide_configure(424, 52);
  sw_wide_clear_margins(320, 0, 512, 0x7FFF, 3);
  uint16_t* wide = sw_wide_set_target(320);
  EXPECT_EQ(wide[51], 0x7FFF);
  EXPECT_EQ(wide[52], 0);
  EXPECT_EQ(wide[424 - 52], 0x7FFF);
  sw_wide_configure(424, 0);
  EXPECT_EQ(sw_wide_clear_margins(320, 0, 512, 0x001F, 3), 0);  // margin 0: nothing
  EXPECT_EQ(wide[0], 0x7FFF);

  sw_wide_clear(320, 0, 1, 0x001F);  // row 0 red, the rest as before
  std::vector<uint32_t> out(424 * 12);
  EXPECT_EQ(sw_render_wide_display(out.data(), 424 * 4, 320, -10, 12), 424 * 12);
  for (int row = 0; row < 11; ++row) EXPECT_EQ(out[size_t(row) * 424 + 200], 0xFFFF0000u) << row;  // row 0 repeated
  EXPECT_EQ(out[11 * 424 + 200], 0xFF000000u);
  EXPECT_EQ(sw_render_wide_display(out.data(), 424 * 4, 999, 0, 1), 0);  // no such target

  std::vector<uint32_t> dump(424 * 512, 7);
  int w = 0, h = 0;
  EXPECT_EQ(sw_wide_dump_full(dump.data(), dump.size() - 1, &w, &h, 320), 0);
  EXPECT_EQ(dump[0], 7u);
  EXPECT_EQ(sw_wide_dump_full(dump.data(), dump.size(), &w, &h, 320), 424 * 512);
  EXPECT_EQ(w, 424);
  EXPECT_EQ(h, 512);
  EXPECT_EQ(dump[0], 0xFFFF0000u);
}
