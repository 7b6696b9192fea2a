// Texel limits and texture page decoding of the draw operations, without a
// context.
#include <gtest/gtest.h>

#include "render/gl/raster/gl_draw.h"

TEST(GlDraw, RectangleTexelLimits) {
  const struct {
    int a, b;           // left/top and right/bottom coordinate
    int lo, hi;         // limits
    int a_out, b_out;   // coordinates after the mirror shift
  } cases[] = {
      {10, 26, 10, 25, 10, 26},    // 16 texels forward: the far edge is never sampled
      {26, 10, 11, 26, 27, 11},    // mirrored: limits and coordinates move by one
      {200, 300, 0, 255, 200, 300},  // crosses a 256 boundary: the whole page
      {7, 7, 7, 7, 7, 7},
  };
  for (const auto& c : cases) {
    int a = c.a, b = c.b, lo, hi;
    gl_uv_limits_rect(&a, &b, &lo, &hi);
    EXPECT_EQ(lo, c.lo) << c.a << ".." << c.b;
    EXPECT_EQ(hi, c.hi) << c.a << ".." << c.b;
    EXPECT_EQ(a, c.a_out) << c.a << ".." << c.b;
    EXPECT_EQ(b, c.b_out) << c.a << ".." << c.b;
  }
}

TEST(GlDraw, TriangleTexelLimitsFollowTheGradient) {
  const struct {
    const char* what;
    float x[3], y[3];
    int u[3];
    int lo, hi;
    int u_out[3];
  } cases[] = {
      {"increasing along x", {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, 0, 15, {0, 16, 0}},
      {"increasing along y", {0, 16, 0}, {0, 0, 16}, {0, 0, 16}, 0, 15, {0, 0, 16}},
      {"decreasing along x", {0, 16, 0}, {0, 0, 16}, {16, 0, 16}, 1, 16, {17, 1, 17}},
      {"both axes", {0, 10, 0}, {0, 0, 10}, {0, 10, 10}, 0, 10, {0, 10, 10}},
      {"degenerate", {0, 5, 10}, {0, 5, 10}, {0, 5, 10}, 0, 10, {0, 5, 10}},
      {"across a page", {0, 16, 0}, {0, 0, 16}, {250, 266, 250}, 0, 255, {250, 266, 250}},
  };
  for (const auto& c : cases) {
    float ddx, ddy;
    gl_plane_gradients(c.x, c.y, c.u, &ddx, &ddy);
    int u[3] = {c.u[0], c.u[1], c.u[2]}, lo, hi;
    gl_uv_limits_triangle(u, ddx, ddy, &lo, &hi);
    EXPECT_EQ(lo, c.lo) << c.what;
    EXPECT_EQ(hi, c.hi) << c.what;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(u[i], c.u_out[i]) << c.what;
  }
}

TEST(GlDraw, TexturePageDecoding) {
  const struct {
    uint16_t word;
    int x, y, depth;
  } cases[] = {
      {0x0000, 0, 0, 0}, {0x001F, 960, 256, 0}, {0x0088, 512, 0, 1}, {0x0118, 512, 256, 2}, {0x0180, 0, 0, 2},
  };
  for (const auto& c : cases) {
    int x, y, depth;
    gl_decode_texpage(c.word, &x, &y, &depth);
    EXPECT_EQ(x, c.x) << std::hex << c.word;
    EXPECT_EQ(y, c.y) << std::hex << c.word;
    EXPECT_EQ(depth, c.depth) << std::hex << c.word;
  }
}
