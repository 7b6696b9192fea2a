// Texture footprints against brute force: seeded textured triangles and quads
// (4-, 8- and 15-bit, windows, drawing offsets) evaluated at every covered
// pixel at scales 1, 2 and 4 exactly as the reference renderer and the draw
// program evaluate their raster primitive; every VRAM word any of them reads
// must be in the footprint. Plus the cache and the footprint's edge cases.
#include <math.h>
#include <string.h>

#include <memory>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "render/native_gpu/raster/native_footprint.h"
#include "render/native_gpu/raster/native_raster.h"
#include "render/native_gpu/raster/native_reference.h"

namespace {

// Each row of 1024 columns is sixteen 64-bit words, one bit a VRAM word. Column 70 of row 2 is
// bitmap word 2 * 16 + 1 = 33, bit 6.
bool marked(const NativeTextureFootprint& fp, uint32_t x, uint32_t y) {
  return (fp.bitmap[y * 16 + x / 64] >> (x & 63)) & 1;
}

// Adds up only the bitmap words that the index list names, so an expected total also checks the
// list: a marked word left out of it or listed twice changes the sum.
uint32_t marked_count(const NativeTextureFootprint& fp) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < fp.count; ++i) n += uint32_t(__builtin_popcountll(fp.bitmap[fp.index[i]]));
  return n;
}

// The base draw of both footprint tests. The memset leaves the texture window and the drawing
// offset at zero, and the drawing area is the whole of VRAM with inclusive limits. The CLUT sits
// on row 480, which the tests rely on when they look for its run. Callers with a quad raise
// triangle_count to 2.
GpuSemanticDraw textured(uint32_t depth, int page_x, int page_y) {
  GpuSemanticDraw d;
  memset(&d, 0, sizeof(d));
  d.textured = 1;
  d.depth = depth;
  d.page_x = int16_t(page_x), d.page_y = int16_t(page_y);
  d.clut_x = 0, d.clut_y = 480;
  d.draw_right = 1023, d.draw_bottom = 511;
  d.triangle_count = 1;
  return d;
}

void corner(GpuSemanticVertex& v, double x, double y, double u, double tv) {
  v.x = int32_t(lround(x * 65536)), v.y = int32_t(lround(y * 65536));
  v.u = int32_t(lround(u * 65536)), v.v = int32_t(lround(tv * 65536));
}

// Every VRAM word the raster primitive of each triangle reads at scale s.
void brute_force(const GpuSemanticDraw& d, uint32_t s, const uint16_t* vram, std::set<uint32_t>* words) {
  for (uint32_t t = 0; t < d.triangle_count; ++t) {
    double X[3], Y[3];
    RenderTriangle tri{};
    for (int i = 0; i < 3; ++i) {
      const GpuSemanticVertex& v = d.triangles[t].v[i];
      // The drawing offset goes into X and Y alone; the triangle handed to the setup gets only its
      // texel coordinates.
      X[i] = v.x / 65536.0 + d.offset_x, Y[i] = v.y / 65536.0 + d.offset_y;
      tri.vertices[i].u = v.u, tri.vertices[i].v = v.v;
    }
    const double A = (Y[2] - Y[0]) * (X[1] - X[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    // A triangle without area covers no pixel, so it adds no word.
    if (A == 0) continue;
    NativeRasterPrimitive p;
    native_raster_setup_triangle(tri, X, Y, s, false, &p);
    // The sign of the area turns the edge functions round, so that the inside is positive for
    // either winding.
    const double c = A < 0 ? -1 : 1;
    auto inside = [&](double x, double y) {
      // The three passes take the edges 1-2, 2-0 and 0-1. A point exactly on an edge counts only
      // for a left edge (ea > 0) or a horizontal top edge, so two triangles that share an edge do
      // not both cover it.
      for (int j = 1; j <= 3; ++j) {
        const int a = j % 3, b = (j + 1) % 3;
        const double ea = c * (Y[a] - Y[b]), eb = c * (X[b] - X[a]), ec = c * (X[a] * Y[b] - X[b] * Y[a]);
        const double e = ea * x + eb * y + ec;
        if (e < 0 || (e == 0 && !(ea > 0 || (ea == 0 && eb > 0)))) return false;
      }
      return true;
    };
    const double S = s;
    // The bounds are one pixel wider than the triangle on each side, so rounding cannot lose a
    // pixel; the inside test decides what is covered.
    const int x0 = int(floor(std::min({X[0], X[1], X[2]}) * S)) - 1, x1 = int(ceil(std::max({X[0], X[1], X[2]}) * S)) + 1;
    const int y0 = int(floor(std::min({Y[0], Y[1], Y[2]}) * S)) - 1, y1 = int(ceil(std::max({Y[0], Y[1], Y[2]}) * S)) + 1;
    // The right and bottom limits are inclusive in guest pixels, hence the + 1 before scaling:
    // draw_right 1023 at scale 4 ends at pixel 4095.
    for (int py = std::max(y0, int(d.draw_top) * int(s)); py <= std::min(y1, (d.draw_bottom + 1) * int(s) - 1); ++py)
      for (int px = std::max(x0, int(d.draw_left) * int(s)); px <= std::min(x1, (d.draw_right + 1) * int(s) - 1); ++px) {
        const double x = px / S, y = py / S;
        // Coverage is tested 1/64 of a guest pixel in from the pixel's corner, while the
        // attributes below use the corner itself. The test's vertices lie on sixteenths, so no
        // horizontal or vertical edge runs through a sample.
        if (!inside(x + 1 / 64.0, y + 1 / 64.0)) continue;
        int32_t tex[2];
        for (int k = 0; k < 2; ++k) {
          if (p.integer_exact) {
            const NativeAttributeDda& f = p.attribute_dda[k];
            // Unsigned arithmetic lets negative steps and distances wrap. The mask then keeps 20
            // bits, 12 of them fraction, which leaves a texel of 0..255.
            const uint32_t q = f.base + f.step_x * uint32_t(px - int32_t(trunc(p.attribute_origin[0] * S))) +
                               f.step_y * uint32_t(py - int32_t(trunc(p.attribute_origin[1] * S)));
            tex[k] = int32_t((q & 0xFFFFF) >> 12);
          } else {
            const NativeAttributePlane& a = p.attribute_plane[k];
            tex[k] = int32_t(floor(a.base + a.step_x * (x - p.attribute_origin[0]) + a.step_y * (y - p.attribute_origin[1])));
          }
        }
        int32_t u = tex[0], v = tex[1];
        // Without a window the texel is held to the primitive's sample limits, entries 0 and 1
        // being the low u and v and 2 and 3 the high ones. A mask on either axis turns this off
        // for both.
        if (!d.window_mask_x && !d.window_mask_y) {
          if (uint32_t(u & 255) < p.sample_lim[0]) u = int32_t(p.sample_lim[0]);
          else if (uint32_t(u & 255) >= p.sample_lim[2]) u = int32_t(p.sample_lim[2]);
          if (uint32_t(v & 255) < p.sample_lim[1]) v = int32_t(p.sample_lim[1]);
          else if (uint32_t(v & 255) >= p.sample_lim[3]) v = int32_t(p.sample_lim[3]);
        }
        // The mask replaces bits of the texel in steps of eight. With mask 31 and offset 3, u = 45
        // keeps its low bits 5 and gains 24, giving 29.
        const uint32_t uu = (uint32_t(u) & 255u & ~(d.window_mask_x * 8u)) | ((d.window_mask_x & d.window_offset_x) * 8u);
        const uint32_t vv = (uint32_t(v) & 255u & ~(d.window_mask_y * 8u)) | ((d.window_mask_y & d.window_offset_y) * 8u);
        const uint32_t row = (d.page_y * 256u + vv) & 511u;
        // A word holds four 4-bit, two 8-bit or one 15-bit texel, and columns wrap at 1024: 15-bit
        // texel 70 of page 15 is 960 + 70 = 1030, so column 6.
        const uint32_t col = (d.page_x * 64u + (d.depth == 2 ? uu : d.depth == 1 ? uu / 2 : uu / 4)) & 1023u;
        words->insert(row * 1024 + col);
        if (d.depth != 2) {
          const uint16_t w = vram[row * 1024 + col];
          // Taking the nibble from u instead of uu gives the same result, as the window only
          // changes bits 3 and up.
          const uint32_t index = d.depth == 1 ? (w >> ((uu & 1) * 8)) & 0xFF : (w >> ((uint32_t(u) & 3) * 4)) & 15;
          // The palette entry is a read of its own and wraps within its row.
          words->insert(uint32_t(d.clut_y & 511) * 1024 + ((d.clut_x + index) & 1023));
        }
      }
  }
}

TEST(NativeFootprint, CoversEveryWordABruteForceReads) {
  std::mt19937 rng(152);
  std::vector<uint16_t> vram(1024 * 512);
  for (auto& w : vram) w = uint16_t(rng());
  auto fp = std::make_unique<NativeTextureFootprint>();
  memset(fp.get(), 0, sizeof(NativeTextureFootprint));
  std::uniform_real_distribution<double> pos(0, 120), tex(0, 200);
  std::uniform_int_distribution<int> pick(0, 99);
  size_t checked = 0;
  for (int round = 0; round < 120; ++round) {
    GpuSemanticDraw d = textured(uint32_t(round % 3), pick(rng) % 16, pick(rng) % 2);
    const bool whole = round % 2 == 0;  // integer-exact corners and texels
    // Odd rounds keep sixteenths, which 16.16 holds exactly, so neither kind of round loses
    // anything in corner().
    auto q = [&](double v) { return whole ? floor(v) : floor(v * 16) / 16; };
    // Offsets of -10..9 can push corners past the left and top of the drawing area, which brings
    // its clipping into play.
    d.offset_x = int16_t(pick(rng) % 20 - 10), d.offset_y = int16_t(pick(rng) % 20 - 10);
    if (round % 5 == 0) d.window_mask_x = uint8_t(pick(rng) % 32), d.window_offset_x = uint8_t(pick(rng) % 32);
    if (round % 7 == 0) d.window_mask_y = uint8_t(pick(rng) % 32), d.window_offset_y = uint8_t(pick(rng) % 32);
    // The depth is round % 3 as well, so the quads are the 4-bit draws and the single triangles
    // the 8- and 15-bit ones.
    if (round % 3 == 0) {
      // A quad of two triangles, as a sprite or stretched.
      const double x = q(pos(rng)), y = q(pos(rng)), w = q(pos(rng) / 2) + 1, h = q(pos(rng) / 2) + 1;
      // The + 1 keeps both sides of the quad above zero. Every fourth round count picks a du of
      // its own and stretches the texture across; otherwise it runs at one texel a pixel.
      const double u = q(tex(rng) / 2), v = q(tex(rng) / 2), du = round % 4 ? w : q(tex(rng) / 3) + 1;
      d.triangle_count = 2;
      corner(d.triangles[0].v[0], x, y, u, v);
      corner(d.triangles[0].v[1], x + w, y, u + du, v);
      corner(d.triangles[0].v[2], x, y + h, u, v + h);
      corner(d.triangles[1].v[0], x + w, y, u + du, v);
      corner(d.triangles[1].v[1], x, y + h, u, v + h);
      corner(d.triangles[1].v[2], x + w, y + h, u + du, v + h);
    } else {
      for (auto& v : d.triangles[0].v) corner(v, q(pos(rng)), q(pos(rng)), q(tex(rng)), q(tex(rng)));
    }
    for (uint32_t s : {1u, 2u, 4u}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " scale " << s);
      native_texture_footprint(d, fp.get(), s, nullptr);
      std::set<uint32_t> words;
      brute_force(d, 1, vram.data(), &words);
      // The footprint for a larger scale has to hold the words read at scale 1 too, so both sets
      // are checked against it.
      if (s > 1) brute_force(d, s, vram.data(), &words);
      // This finds missing words only; a footprint that marks too much passes here, and the exact
      // counts of the next test catch that.
      for (uint32_t w : words) ASSERT_TRUE(marked(*fp, w % 1024, w / 1024)) << "word " << w % 1024 << "," << w / 1024;
      checked += words.size();
      // The CLUT run of a palettised draw is marked whole.
      if (d.depth != 2 && !words.empty()) {
        for (uint32_t i = 0; i < (d.depth ? 256u : 16u); ++i) ASSERT_TRUE(marked(*fp, i, 480));
      }
    }
  }
  EXPECT_GT(checked, 50000u);  // the seeds reach a wide spread of texels
}

TEST(NativeFootprint, EdgeCasesAndCache) {
  auto fp = std::make_unique<NativeTextureFootprint>();
  memset(fp.get(), 0, sizeof(NativeTextureFootprint));
  // Texels advance by one a pixel, so a sprite of a given size reads that many columns and rows of
  // texels.
  auto sprite = [](uint32_t depth, int page_x, double size, double u0) {
    GpuSemanticDraw d = textured(depth, page_x, 0);
    d.triangle_count = 2;
    corner(d.triangles[0].v[0], 0, 0, u0, 0);
    corner(d.triangles[0].v[1], size, 0, u0 + size, 0);
    corner(d.triangles[0].v[2], 0, size, u0, size);
    corner(d.triangles[1].v[0], size, 0, u0 + size, 0);
    corner(d.triangles[1].v[1], 0, size, u0, size);
    corner(d.triangles[1].v[2], size, size, u0 + size, size);
    return d;
  };
  // A 16 x 16 sprite with u, v 0..16 marks texels 0..15, at scales 1 and 2.
  for (uint32_t s : {1u, 2u}) {
    native_texture_footprint(sprite(2, 0, 16, 0), fp.get(), s, nullptr);
    EXPECT_EQ(marked_count(*fp), 256u) << s;
    EXPECT_TRUE(marked(*fp, 15, 15));
    EXPECT_FALSE(marked(*fp, 16, 0));
  }
  // 256 texels of 15 bits from page 15 wrap to columns 0..191.
  native_texture_footprint(sprite(2, 15, 256, 0), fp.get(), 1, nullptr);
  EXPECT_TRUE(marked(*fp, 960, 3) && marked(*fp, 1023, 3) && marked(*fp, 0, 3) && marked(*fp, 191, 3));
  EXPECT_FALSE(marked(*fp, 192, 3));
  // 4-bit: 64 columns for 256 texels and 16 CLUT words; 8-bit: 128 and 256.
  native_texture_footprint(sprite(0, 0, 256, 0), fp.get(), 1, nullptr);
  // The texels fill rows 0..255 and the CLUT lies on row 480, so the two counts add up without
  // overlap.
  EXPECT_EQ(marked_count(*fp), 64u * 256u + 16u);
  GpuSemanticDraw wrap = sprite(1, 0, 256, 0);
  wrap.clut_x = 1008;
  native_texture_footprint(wrap, fp.get(), 1, nullptr);
  EXPECT_EQ(marked_count(*fp), 128u * 256u + 256u);
  // The 256 entries from column 1008 fill 16 words up to 1023 and go on at 0..239.
  EXPECT_TRUE(marked(*fp, 1023, 480) && marked(*fp, 239, 480));
  // A window with mask 31 confines the columns to eight texels.
  GpuSemanticDraw window = sprite(2, 0, 256, 0);
  window.window_mask_x = 31, window.window_offset_x = 3;
  native_texture_footprint(window, fp.get(), 1, nullptr);
  EXPECT_EQ(marked_count(*fp), 8u * 256u);
  EXPECT_TRUE(marked(*fp, 24, 0) && marked(*fp, 31, 0));
  // A repeated call answers from the cache with the same words.
  std::vector<uint64_t> before(fp->bitmap, fp->bitmap + NATIVE_FOOTPRINT_WORDS);
  const uint32_t count = fp->count;
  // Another draw comes in between, so the window's words must be brought back rather than merely
  // left standing.
  native_texture_footprint(sprite(2, 0, 16, 0), fp.get(), 1, nullptr);
  native_texture_footprint(window, fp.get(), 1, nullptr);
  EXPECT_EQ(fp->count, count);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), fp->bitmap));
  // Untextured draws and lines clear what was there.
  GpuSemanticDraw flat = window;
  flat.textured = 0;
  native_texture_footprint(flat, fp.get(), 1, nullptr);
  EXPECT_EQ(fp->count, 0u);
  // The bitmap is checked by itself because marked_count() sees nothing once count is zero.
  EXPECT_EQ(std::count(fp->bitmap, fp->bitmap + NATIVE_FOOTPRINT_WORDS, 0ull), int(NATIVE_FOOTPRINT_WORDS));
}

TEST(NativeFootprint, PolygonClip) {
  // The clip works in place and can add corners, so the arrays have room beyond the corners given.
  NativePoint square[12] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  // Side 0 keeps what lies at or below the line on screen (y >= 1 here), side 1 what lies above it
  // (y <= 2 for the triangle).
  EXPECT_EQ(clip_polygon_y(square, 4, 0, 1), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_GE(square[i].y, 1);
  NativePoint tri[12] = {{0, 0}, {4, 0}, {0, 4}};
  EXPECT_EQ(clip_polygon_y(tri, 3, 1, 2), 4u);  // the corner above is cut off
  EXPECT_EQ(clip_polygon_y(tri, 0, 1, 2), 0u);
  NativePoint away[12] = {{0, 0}, {4, 0}, {0, 1}};
  EXPECT_EQ(clip_polygon_y(away, 3, 0, 5), 0u);
}

}  // namespace
