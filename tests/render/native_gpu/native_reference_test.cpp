// Reference renderer edge cases on a 1024 x 512 VRAM target: the top-left
// rule over shared edges, transparent and opaque black texels, STP blending,
// depth keys, Gouraud lines, blend clamps, line limits and validation.
#include <math.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/native_gpu/native_gpu_fixture.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/gl_state.h"
#include "render/native_gpu/compile/native_compositor_views.h"
#include "render/native_gpu/native_settings.h"
#include "render/native_gpu/raster/native_reference.h"
#include "render/native_gpu/raster/native_reference_filter.h"

namespace {

struct Vram {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(1024 * 512);
  std::vector<uint16_t> mirror = std::vector<uint16_t>(1024 * 512);
  std::vector<uint32_t> depth;
  std::vector<uint16_t> words = std::vector<uint16_t>(1024 * 512);
  NativeReferenceTarget target{};
  std::unique_ptr<NativeSourceCopy> copy = std::make_unique<NativeSourceCopy>();
  NativeReferenceRenderer r{};

  explicit Vram(bool with_depth = false) {
    if (with_depth) depth.assign(1024 * 512, 0);
    native_reference_target_init(&target, pixels.data(), mirror.data(), with_depth ? depth.data() : nullptr, 1024,
                                 512);
    memset(copy.get(), 0, sizeof(NativeSourceCopy));
    native_reference_init(&r, copy.get(), &target, words.data());
  }
  bool draw(const SourceCommitDraw& d) { return native_reference_draw(&r, &target, d, 7); }
  uint32_t& px(int x, int y) { return pixels[size_t(y) * 1024 + x]; }
  uint16_t at15(int x, int y) { return uint16_t(native_pixel_to_15(px(x, y))); }
};

// A textured 15-bit rectangle of two triangles at (x, y) sampling texels from
// (u, v) of page (page_x, 0), with neutral colour.
SourceCommitDraw textured_rect(double x, double y, double w, double h, int page_x, double u, double v) {
  const FixtureCorner a[3] = {{x, y, u, v, 128, 128, 128}, {x + w, y, u + w, v, 128, 128, 128},
                              {x, y + h, u, v + h, 128, 128, 128}};
  SourceCommitDraw d = fixture_triangle_draw(a, false, true);
  const FixtureCorner b[3] = {{x + w, y, u + w, v}, {x, y + h, u, v + h}, {x + w, y + h, u + w, v + h}};
  SourceCommitDraw second = fixture_triangle_draw(b, false, true);
  d.primitive.triangle_count = 2;
  d.primitive.triangles[0].count = 2;
  d.primitive.triangles[1] = second.primitive.triangles[0];
  d.primitive.triangles[1].index = 1;
  d.primitive.triangles[1].count = 2;
  d.primitive.material.texture_page = uint16_t(page_x | 2u << 7);
  d.primitive.material.page_x = uint16_t(page_x);
  return d;
}

void set_semi(SourceCommitDraw& d, uint32_t mode) {
  RenderMaterial& m = d.primitive.material;
  m.semi_transparent = 1;
  m.semi_transparency_mode = mode;
  m.texture_page = uint16_t((m.texture_page & ~0x60u) | mode << 5);
}

TEST(NativeReference, SharedEdgesAreCoveredExactlyOnce) {
  std::mt19937 rng(52);
  std::uniform_int_distribution<int> coord(0, 40 * 64);
  for (int round = 0; round < 40; ++round) {
    // A convex quad with corners on a 1/64 grid, split on its diagonal.
    double P[4][2];
    for (;;) {
      for (auto& p : P) p[0] = coord(rng) / 64.0, p[1] = coord(rng) / 64.0;
      auto cross = [&](int a, int b, int c) {
        return (P[b][0] - P[a][0]) * (P[c][1] - P[a][1]) - (P[b][1] - P[a][1]) * (P[c][0] - P[a][0]);
      };
      double s0 = cross(0, 1, 2), s1 = cross(1, 2, 3), s2 = cross(2, 3, 0), s3 = cross(3, 0, 1);
      if ((s0 > 0 && s1 > 0 && s2 > 0 && s3 > 0) || (s0 < 0 && s1 < 0 && s2 < 0 && s3 < 0)) break;
    }
    const FixtureCorner t1[3] = {{P[0][0], P[0][1], 0, 0, 8, 0, 0}, {P[1][0], P[1][1], 0, 0}, {P[2][0], P[2][1], 0, 0}};
    const FixtureCorner t2[3] = {{P[0][0], P[0][1], 0, 0, 8, 0, 0}, {P[2][0], P[2][1], 0, 0}, {P[3][0], P[3][1], 0, 0}};
    Vram a, b;
    ASSERT_TRUE(a.draw(fixture_triangle_draw(t1)));
    ASSERT_TRUE(b.draw(fixture_triangle_draw(t2)));
    for (int y = 0; y < 44; ++y)
      for (int x = 0; x < 44; ++x) {
        const double sx = x + 1 / 64.0, sy = y + 1 / 64.0;
        // Strictly inside the quad: every outer edge on the same side.
        int pos = 0, neg = 0;
        for (int i = 0; i < 4; ++i) {
          const double* p = P[i];
          const double* q = P[(i + 1) % 4];
          double e = (q[0] - p[0]) * (sy - p[1]) - (q[1] - p[1]) * (sx - p[0]);
          pos += e > 0, neg += e < 0;
        }
        const int covered = (a.px(x, y) != 0) + (b.px(x, y) != 0);
        ASSERT_LE(covered, 1) << "round " << round << " pixel " << x << "," << y;
        if (pos == 4 || neg == 4) {
          ASSERT_EQ(covered, 1) << "round " << round << " pixel " << x << "," << y;
        }
      }
  }
}

// Off the VRAM target every pixel passes the target's sub-rectangle and the
// renderer's window before it is written: a quad larger than both writes
// exactly the pixels the per-pixel address and window tests accept, flat and
// Gouraud-dithered alike (the two ways a covered run is shaded).
TEST(NativeReference, SubRectangleAndWindowClipEveryRow) {
  constexpr uint32_t W = 64, H = 32;
  for (const bool gouraud : {false, true}) {
    SCOPED_TRACE(gouraud ? "gouraud, dithered" : "flat");
    std::vector<uint32_t> pixels(W * H);
    NativeReferenceTarget t;
    native_reference_target_init(&t, pixels.data(), nullptr, nullptr, W, H);
    t.desc.flags = 1, t.desc.sub_x = 100, t.desc.sub_y = 200, t.desc.sub_width = 50, t.desc.sub_height = 28;
    auto copy = std::make_unique<NativeSourceCopy>();
    memset(copy.get(), 0, sizeof(NativeSourceCopy));
    NativeReferenceRenderer r;
    native_reference_init(&r, copy.get(), nullptr, nullptr);
    r.window_x = 5, r.window_y = 3, r.window_width = 40, r.window_height = 20;
    const FixtureCorner a[3] = {{90, 190, 0, 0, 200, 40, 40}, {190, 190, 0, 0, 40, 200, 40}, {90, 250, 0, 0, 40, 40, 200}};
    const FixtureCorner b[3] = {{190, 190, 0, 0, 40, 200, 40}, {90, 250, 0, 0, 40, 40, 200}, {190, 250, 0, 0, 200, 200, 0}};
    for (const FixtureCorner* c : {a, b}) {
      SourceCommitDraw d = fixture_triangle_draw(c, gouraud);
      d.primitive.material.dither = gouraud;
      ASSERT_TRUE(native_reference_draw(&r, &t, d, 0));
    }
    uint64_t expected = 0;
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        uint32_t* p = nullptr;
        const bool open = native_reference_pixel_address(&t, int64_t(x) + 100, int64_t(y) + 200, &p) &&
                          native_reference_in_window(&r, &t, p);
        expected += open;
        EXPECT_EQ(pixels[y * W + x] != 0, open && p == &pixels[y * W + x]) << x << "," << y;
      }
    EXPECT_EQ(expected, 40u * 20u);
    EXPECT_EQ(copy->reference.pixels, expected);
  }
}

TEST(NativeReference, TexelsTransparencyAndBlending) {
  struct Case {
    const char* name;
    uint16_t texel;
    bool semi;
    uint16_t expected;  // 15-bit result over a background of 0x0842 (2, 2, 2)
  } cases[] = {
      {"texel 0 is transparent", 0x0000, false, 0x0842},
      {"0x8000 is opaque black with its mask bit", 0x8000, false, 0x8000},
      {"no STP: written opaque under semi-transparency", 0x0421, true, 0x0421},
      {"STP texel blends (mode 1 adds)", 0x8421, true, 0x8C63},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Vram v;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) v.words[size_t(y) * 1024 + 640 + x] = t.texel, v.px(x, y) = native_pixel_from_15(0x0842);
    SourceCommitDraw d = textured_rect(0, 0, 4, 4, 10, 0, 0);
    if (t.semi) set_semi(d, 1);
    ASSERT_TRUE(v.draw(d));
    EXPECT_EQ(v.at15(1, 1), t.expected);
    EXPECT_EQ(v.mirror[1 * 1024 + 1], t.texel == 0 ? 0 : t.expected);
  }
}

TEST(NativeReference, BlendModes) {
  struct Case {
    uint32_t mode;
    int b, f, expected;
  } cases[] = {{0, 10, 21, 15}, {1, 20, 20, 31}, {2, 5, 9, 0}, {2, 9, 5, 4}, {3, 10, 9, 12}};
  for (const Case& t : cases) {
    uint32_t out = native_reference_blend(native_pixel_from_15(uint32_t(t.b)), t.f, 0, 0, false, true, t.mode);
    EXPECT_EQ(int(out & 31), t.expected) << "mode " << t.mode;
  }
  EXPECT_EQ(native_reference_blend(0, 3, 4, 5, true, false, 0), 3u | 4u << 5 | 5u << 10 | 0x8000u);
}

TEST(NativeReference, DepthKeys) {
  const FixtureCorner c[3] = {{0, 0, 0, 0, 255, 0, 0}, {8, 0, 0, 0}, {0, 8, 0, 0}};
  auto depth_draw = [&](uint32_t mode, uint32_t bias, int32_t depth_word, bool semi) {
    SourceCommitDraw d = fixture_triangle_draw(c);
    d.primitive.reserved = mode | bias << 8;
    for (auto& v : d.primitive.triangles[0].vertices) v.native_depth_q12 = depth_word;
    if (semi) set_semi(d, 0);
    return d;
  };
  // Key of depth word 2^20: 256 x 2^40 / 2^20 / 256 = 2^20.
  const uint32_t K = 1u << 20;
  struct Case {
    const char* name;
    uint32_t stored;
    uint32_t mode, bias;
    bool semi;
    bool drawn;
    uint32_t key_after;
  } cases[] = {
      {"empty key passes and is written", 0, 2, 0, false, true, K},
      {"K = S - S/1024 passes", K + K / 1023, 2, 0, false, true, K},
      {"K below S - S/1024 fails", K + K / 1000, 2, 0, false, false, K + K / 1000},
      {"bias 2 tests K + K/4", K + K / 5, 2, 2, false, true, K},
      {"test-only mode clears the key", K, 1, 0, false, true, 0},
      {"a blended pixel keeps the key", K, 1, 0, true, true, K},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Vram v(true);
    v.depth[1 * 1024 + 1] = t.stored;
    ASSERT_TRUE(v.draw(depth_draw(t.mode, t.bias, 1 << 20, t.semi)));
    EXPECT_EQ(v.px(1, 1) != 0, t.drawn);
    EXPECT_EQ(v.depth[1 * 1024 + 1], t.key_after);
  }
  // Without a usable plane the opaque pixels clear their keys.
  Vram v(true);
  v.depth[1 * 1024 + 1] = K;
  ASSERT_TRUE(v.draw(depth_draw(2, 0, 0, false)));
  EXPECT_EQ(v.depth[1 * 1024 + 1], 0u);
  EXPECT_EQ(v.copy->reference.depth_clears, 1u);
}

TEST(NativeReference, GouraudLineSteps) {
  Vram v;
  const FixtureCorner c[2] = {{0, 3, 0, 0, 0, 0, 0}, {9, 3, 0, 0, 255, 0, 0}};
  ASSERT_TRUE(v.draw(fixture_line_draw(c, true)));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(v.at15(i, 3) & 31, (255 * i / 9) >> 3) << i;
  EXPECT_EQ(v.copy->reference.pixels, 10u);
}

TEST(NativeReference, WideLinesOnlyInHistoryMode) {
  const FixtureCorner c[2] = {{0, 3, 0, 0, 255, 255, 255}, {1024, 3, 0, 0, 255, 255, 255}};
  Vram v;
  ASSERT_TRUE(v.draw(fixture_line_draw(c)));
  EXPECT_EQ(v.px(5, 3), 0u);
  v.r.history_mode = 1;
  ASSERT_TRUE(v.draw(fixture_line_draw(c)));
  EXPECT_NE(v.px(5, 3), 0u);
}

TEST(NativeReference, RefusedDraws) {
  const FixtureCorner c[3] = {{0, 0, 0, 0}, {8, 0, 0, 0}, {0, 8, 0, 0}};
  struct Case {
    const char* name;
    void (*spoil)(SourceCommitDraw&);
  } cases[] = {
      {"page word and page x disagree", [](SourceCommitDraw& d) { d.primitive.material.page_x = 3; }},
      {"CLUT x not a multiple of 16", [](SourceCommitDraw& d) { d.primitive.material.clut_x = 8; }},
      {"colour depth 3", [](SourceCommitDraw& d) {
         d.primitive.material.texture_page = 3u << 7;
         d.primitive.material.color_depth = 3;
       }},
      {"no triangles", [](SourceCommitDraw& d) { d.primitive.triangle_count = 0; }},
      {"unknown form", [](SourceCommitDraw& d) { d.form = 2; }},
      {"raw texture untextured", [](SourceCommitDraw& d) { d.primitive.material.raw_texture = 1; }},
      {"index without subclass", [](SourceCommitDraw& d) { d.index = 3; }},
      {"offset beyond 1023", [](SourceCommitDraw& d) { d.primitive.material.offset_x = 1024; }},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Vram v;
    SourceCommitDraw d = fixture_triangle_draw(c);
    t.spoil(d);
    EXPECT_FALSE(v.draw(d));
    EXPECT_EQ(v.copy->blocker.code, 22u);
    EXPECT_EQ(v.copy->blocker.index, 7u);
  }
  Vram v;
  v.target.valid = 0;
  EXPECT_FALSE(v.draw(fixture_triangle_draw(c)));
  EXPECT_EQ(v.copy->blocker.code, 22u);

  // A textured draw with no VRAM words to stand for its texture.
  Vram w;
  native_reference_init(&w.r, w.copy.get(), &w.target, nullptr);
  SourceCommitDraw d = textured_rect(0, 0, 4, 4, 10, 0, 0);
  d.texture.identity_id = 99;
  EXPECT_FALSE(w.draw(d));
  EXPECT_EQ(w.copy->blocker.code, 14u);
  EXPECT_EQ(w.copy->blocker.key[0], 99u);
  // The first blocker stands.
  SourceCommitDraw bad = fixture_triangle_draw(c);
  bad.form = 2;
  EXPECT_FALSE(w.draw(bad));
  EXPECT_EQ(w.copy->blocker.code, 14u);
}

TEST(NativeReference, DirtyBitmapMarksClampedRectangles) {
  auto b = std::make_unique<NativeDirtyBitmap>();
  memset(b.get(), 0, sizeof(*b));
  native_dirty_bitmap_mark(b.get(), 60, -5, 70, 1);
  EXPECT_EQ(b->rows[0][0], 0xFull << 60);
  EXPECT_EQ(b->rows[1][1], 0x7Full);
  EXPECT_EQ(b->rows[2][0], 0u);
  EXPECT_EQ(b->nonzero_words, 4u);
  native_dirty_bitmap_mark(b.get(), 2000, 0, 3000, 0);
  EXPECT_EQ(b->nonzero_words, 4u);
}

// Filtering off the VRAM target. Page 10's texels alternate red 31 (even u)
// and red 2 (odd u); the settings are restored after each case.
struct FilterSettings {
  int texture_filter, sprite_filter, strength, anisotropy;
};
void apply(const FilterSettings& f) {
  gl_set_texture_filter(f.texture_filter);
  gl_renderer_set_sprite_filter(f.sprite_filter);
  gl_renderer_set_scene_filter_strength(f.strength);
  gl_renderer_set_anisotropy(f.anisotropy);
}

// The red channel at pixel x of row 1 of a rectangle w pixels wide sampling
// texels 0..tw of the striped page, drawn into a 64 x 4 target (or the
// VRAM target).
int filtered_red(const FilterSettings& f, int w, int tw, int x, bool sprite = false, bool into_vram = false) {
  Vram v;
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 256; ++u) v.words[size_t(y) * 1024 + 640 + u] = u % 2 ? 2 : 31;
  std::vector<uint32_t> pixels(64 * 4);
  NativeReferenceTarget small{};
  native_reference_target_init(&small, pixels.data(), nullptr, nullptr, 64, 4);
  SourceCommitDraw d = textured_rect(0, 0, w, 4, 10, 0, 0);
  for (RenderTriangle& t : d.primitive.triangles)
    for (RenderVertex& c : t.vertices) c.u = c.u * tw / w;
  d.sprite = sprite ? 1 : 0;
  apply(f);
  const bool ok = into_vram ? v.draw(d) : native_reference_draw(&v.r, &small, d, 7);
  apply({0, 0, 0, 0});
  EXPECT_TRUE(ok);
  const uint32_t p = into_vram ? v.px(x, 1) : pixels[64 + size_t(x)];
  return int((p >> 3) & 31);
}

TEST(NativeReference, BilinearFilterAndStrength) {
  // Magnified 2:1: odd pixels sit between two texels (16.5 apart from the
  // nearest one's 2 or 31); even pixels sit on a texel centre.
  struct Case {
    const char* name;
    FilterSettings f;
    bool sprite;
    int x, red;
  } cases[] = {
      {"filter off", {0, 0, 100, 0}, false, 5, 2},
      {"strength 0 filters nothing", {1, 0, 0, 0}, false, 5, 2},
      {"full strength: the mean", {1, 0, 100, 0}, false, 5, 16},
      {"strength 50 moves halfway up", {1, 0, 50, 0}, false, 5, 9},
      {"strength 50 moves halfway down", {1, 0, 50, 0}, false, 7, 23},
      {"a texel centre keeps its texel", {1, 0, 100, 0}, false, 4, 31},
      {"sprites follow the sprite filter", {1, 0, 100, 0}, true, 5, 2},
      {"sprites filter at full strength", {0, 1, 0, 0}, true, 5, 16},
  };
  for (const Case& c : cases) EXPECT_EQ(filtered_red(c.f, 32, 16, c.x, c.sprite), c.red) << c.name;
  EXPECT_EQ(filtered_red({1, 0, 100, 0}, 32, 16, 5, false, true), 2) << "the VRAM target is never filtered";
}

TEST(NativeReference, AnisotropicTaps) {
  // Minified 4:1 along u: pixel 5 samples texel 20 (31); the taps spread
  // over the four texels 19..22 average to 16.5, two taps land on 19 and 21.
  struct Case {
    const char* name;
    FilterSettings f;
    bool sprite;
    int red;
  } cases[] = {
      {"off", {0, 0, 0, 0}, false, 31},
      {"two taps", {0, 0, 0, 2}, false, 2},
      {"four taps", {0, 0, 0, 4}, false, 16},
      {"sixteen allowed, four needed", {0, 0, 0, 16}, false, 16},
      {"not for sprites", {0, 0, 0, 4}, true, 31},
  };
  for (const Case& c : cases) EXPECT_EQ(filtered_red(c.f, 16, 64, 5, c.sprite), c.red) << c.name;
  EXPECT_EQ(filtered_red({0, 0, 0, 4}, 16, 64, 5, false, true), 31) << "the VRAM target is never filtered";
}

TEST(NativeReference, FilterTapsAndWeights) {
  // The tap count follows the gradients' major/minor ratio, capped by the
  // level; a 45-degree footprint spans along its diagonal.
  double span[2];
  const double iso_x[2] = {1, 0}, iso_y[2] = {0, 1};
  EXPECT_EQ(native_filter_anisotropy_taps(iso_x, iso_y, 16, span), 1);
  const double wide_x[2] = {6, 0};
  EXPECT_EQ(native_filter_anisotropy_taps(wide_x, iso_y, 16, span), 6);
  EXPECT_EQ(native_filter_anisotropy_taps(wide_x, iso_y, 4, span), 4);
  EXPECT_EQ(native_filter_anisotropy_taps(wide_x, iso_y, 3, span), 1) << "3 is not a level";
  const double diag_x[2] = {3, 3}, diag_y[2] = {3, 3};
  EXPECT_EQ(native_filter_anisotropy_taps(diag_x, diag_y, 16, span), 6);  // major^2 36, minor^2 at least 1
  EXPECT_NEAR(span[0], span[1], 1e-9);
  // A transparent neighbour drops out and the weights renormalise.
  struct Texels {
    static uint16_t fetch(void*, int32_t u, int32_t) { return u == 1 ? 0 : uint16_t(u == 0 ? 10 : 20); }
  };
  double out[3];
  ASSERT_TRUE(native_filter_bilinear(Texels::fetch, nullptr, 0.75, 0.5, out));
  EXPECT_DOUBLE_EQ(out[0], 10.0);
  ASSERT_TRUE(native_filter_bilinear(Texels::fetch, nullptr, 2.25, 0.5, out));
  EXPECT_DOUBLE_EQ(out[0], 20.0);
  EXPECT_FALSE(native_filter_bilinear(Texels::fetch, nullptr, 1.5, 0.5, out)) << "only the transparent texel weighs";
}

}  // namespace

// A draw from a 16-bit image resource (the compositor's textures) shades the
// same through the straight row runs as pixel by pixel: a target with depth
// keys, which no plane tests here, takes the per-pixel road, one without
// them the row runs (filled, table-modulated, direct, general and bilinear
// rows, the texels read from the image's CPU view or its own words).
TEST(NativeReference, ImageTexturedRowsShadeAsPixelByPixel) {
  constexpr uint32_t kTW = 128, kTH = 64, kW = 80, kH = 40;
  std::vector<uint8_t> texels(kTW * kTH * 2);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 97 + 13);
  for (size_t i = 0; i < texels.size(); i += 14) texels[i] = texels[i + 1] = 0;  // transparent texels
  struct Case {
    const char* name;
    bool textured, gouraud, dither, semi, check_mask, set_mask, raw;
    uint8_t window;  // the window's masks: 31 keeps the reads inside the image
    uint8_t colour;  // 128: neutral
    int page_x;
    bool fails;  // reads past the image
    int far_u = 0;  // not 0: u runs to far_u along x alone, so the far column reads far_u - 1
  } cases[] = {
      {"flat fill", false, false, false, false, false, false, false, false, 90, 0, false},
      {"flat, mask-checked", false, false, false, false, true, false, false, false, 90, 0, false},
      {"Gouraud, dithered", false, true, true, false, false, false, false, false, 90, 0, false},
      {"direct texels", true, false, false, false, false, false, false, false, 128, 1, false},
      {"direct texels, set mask", true, false, false, false, false, true, false, false, 128, 0, false},
      {"flat-coloured texels", true, false, false, false, false, false, false, false, 200, 1, false},
      {"flat-coloured texels, dithered", true, false, true, false, false, false, false, false, 200, 0, false},
      {"Gouraud texels, semi-transparent", true, true, false, true, false, false, false, false, 90, 0, false},
      {"raw texels, mask-checked", true, false, false, false, true, false, true, false, 40, 1, false},
      {"a texture window", true, false, false, false, false, false, false, 31, 160, 0, false},
      {"a texture window reaching past the image", true, false, false, false, false, false, false, 3, 160, 0, false},
      {"reads past the image", true, false, false, false, false, false, false, false, 128, 2, true},
      {"reads one texel past the image", true, false, false, false, false, false, false, false, 128, 1, true, 65},
      {"reads the image's last texel", true, false, false, false, false, false, false, false, 128, 1, false, 64},
      {"flat-coloured texels along rows", true, false, false, false, false, false, false, false, 200, 1, false, 64},
      {"flat-coloured texels along rows, set mask", true, false, false, false, false, true, false, false, 200, 0, false,
       64},
  };
  const struct {
    const char* name;
    FilterSettings f;
  } filters[] = {{"unfiltered", {0, 0, 100, 0}},
                 {"bilinear", {1, 0, 100, 0}},
                 {"bilinear at strength 30", {1, 0, 30, 0}},
                 {"bilinear, anisotropy without taps to add", {1, 0, 100, 16}}};
  for (const Case& k : cases)
    for (const auto& filter : filters)
      for (const bool view : {false, true}) {
        SCOPED_TRACE(std::string(k.name) + ", " + filter.name + (view ? ", from the view" : ", from the words"));
        apply(filter.f);
        std::vector<uint32_t> out[2];
        NativeReferenceCounters counted[2];
        uint32_t blocker[2];
        bool drawn[2];
        for (int road = 0; road < 2; ++road) {  // 0 pixel by pixel, 1 row runs
          auto copy = std::make_unique<NativeSourceCopy>();
          memset(copy.get(), 0, sizeof(NativeSourceCopy));
          auto views = std::make_unique<NativeCompositorViews>();
          NativeResourceEntry& e = copy->resource[copy->resources++];
          e.ref.ref = ResourceRef{0x100, 1};
          e.view.kind = OD_RENDER_RESOURCE_VRAM_IMAGE, e.view.generation = 1;
          e.view.data = texels.data(), e.view.size = texels.size();
          e.view.descriptor = ResourceDescriptor{1, 4, kTW, kTH, kTW * 2, 0, 0, 0, 0, 0, 0, 0, 0};
          e.view_valid = 1;
          NativeReferenceRenderer r{};
          native_reference_init(&r, copy.get(), nullptr, nullptr);
          r.views = views.get();
          NativeCompositorView* v = nullptr;
          if (view) {
            ASSERT_TRUE(native_compositor_view_acquire(&r, &e, 14, 0, true, &v));
          }
          out[road].resize(kW * kH);
          for (size_t i = 0; i < out[road].size(); ++i) out[road][i] = (i % 7 == 0 ? 0x1000000u : 0u) | uint32_t(i * 0x30810);
          std::vector<uint32_t> depth(road == 0 ? kW * kH : 0);
          NativeReferenceTarget t{};
          native_reference_target_init(&t, out[road].data(), nullptr, road == 0 ? depth.data() : nullptr, kW, kH);
          const FixtureCorner skewed[3] = {{2, 1, 3, 5, k.colour, k.colour, k.colour},
                                           {45, 6, 60, 9, 30, k.colour, 250},
                                           {7, 38, 10, 50, 250, 20, k.colour}};
          const double f = k.far_u;
          const FixtureCorner aligned[3] = {{2, 1, f - 64, 5, k.colour, k.colour, k.colour},
                                            {66, 1, f, 5, k.colour, k.colour, k.colour},
                                            {2, 38, f - 64, 42, k.colour, k.colour, k.colour}};
          SourceCommitDraw d = fixture_triangle_draw(k.far_u ? aligned : skewed, k.gouraud, k.textured);
          RenderMaterial& m = d.primitive.material;
          if (k.textured) {
            d.texture = e.ref.ref;
            m.page_x = uint16_t(k.page_x);
            m.texture_page = uint16_t(k.page_x | 2u << 7);
          }
          if (k.semi) set_semi(d, 1);
          m.dither = k.dither, m.check_mask = k.check_mask, m.set_mask = k.set_mask, m.raw_texture = k.raw;
          if (k.window) m.window_mask_x = m.window_mask_y = k.window, m.window_offset_x = 5, m.window_offset_y = 3;
          drawn[road] = native_reference_draw(&r, &t, d, 3);
          counted[road] = copy->reference;
          blocker[road] = copy->blocker.code;
          native_compositor_views_release(views.get());
        }
        EXPECT_EQ(drawn[0], drawn[1]);
        EXPECT_EQ(blocker[0], blocker[1]);
        EXPECT_EQ(counted[0].pixels, counted[1].pixels);
        // Anisotropic taps of the skewed triangle may reach past the image.
        if (!filter.f.anisotropy) {
          EXPECT_EQ(drawn[1], !k.fails);
        }
        if (drawn[1]) {
          EXPECT_GT(counted[1].pixels, 200u);
        }
        size_t differing = 0;
        for (size_t i = 0; i < out[0].size(); ++i) differing += out[0][i] != out[1][i];
        EXPECT_EQ(differing, 0u);
      }
  apply({0, 0, 0, 0});
}

namespace {

// A random polygon draw: flat, Gouraud or textured (4-, 8- and 15-bit, raw,
// windowed), opaque or semi-transparent in any mode, with mask flags,
// dithering, a drawing offset and area; corners on whole pixels (the
// integer-exact planes) or on a 1/16 grid, small slivers to whole-VRAM
// spans, partly off the target.
SourceCommitDraw random_draw(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const bool whole = pick(0, 1) == 0;
  const int size = pick(0, 3) == 0 ? pick(1, 400) : pick(1, 40);
  const double x0 = pick(-60, 1060), y0 = pick(-60, 540);
  auto coord = [&](double base) { return base + (whole ? pick(-size, size) : pick(-size * 16, size * 16) / 16.0); };
  auto texel = [&](double base) { return whole ? base + pick(-8, 300) : base + pick(-64, 4800) / 16.0; };
  const int kind = pick(0, 4);  // 0 flat, 1 Gouraud, 2..4 textured
  const bool gouraud = kind == 1 || (kind >= 2 && pick(0, 2) == 0);
  FixtureCorner c[3];
  const bool neutral = pick(0, 2) == 0;
  for (FixtureCorner& k : c) {
    k = {coord(x0), coord(y0), texel(0), texel(0), uint8_t(pick(0, 255)), uint8_t(pick(0, 255)), uint8_t(pick(0, 255))};
    if (neutral) k.r = k.g = k.b = 128;
  }
  SourceCommitDraw d = fixture_triangle_draw(c, gouraud, kind >= 2);
  if (pick(0, 2) == 0) {  // a quad: the second triangle shares an edge
    FixtureCorner e[3] = {c[1], c[2], {coord(x0), coord(y0), texel(0), texel(0), c[0].r, c[0].g, c[0].b}};
    const SourceCommitDraw second = fixture_triangle_draw(e, gouraud, kind >= 2);
    d.primitive.triangle_count = 2;
    d.primitive.triangles[0].count = 2;
    d.primitive.triangles[1] = second.primitive.triangles[0];
    d.primitive.triangles[1].index = 1;
    d.primitive.triangles[1].count = 2;
  }
  RenderMaterial& m = d.primitive.material;
  if (kind >= 2) {
    m.color_depth = uint32_t(pick(0, 2));
    m.page_x = uint16_t(pick(0, 15)), m.page_y = uint16_t(pick(0, 1));
    m.clut_x = uint16_t(pick(0, 63) * 16), m.clut_y = uint16_t(pick(0, 511));
    m.raw_texture = pick(0, 4) == 0;
    if (pick(0, 3) == 0)
      m.window_mask_x = uint8_t(pick(0, 31)), m.window_mask_y = uint8_t(pick(0, 31)),
      m.window_offset_x = uint8_t(pick(0, 31)), m.window_offset_y = uint8_t(pick(0, 31));
  }
  if (pick(0, 2) == 0) m.semi_transparent = 1, m.semi_transparency_mode = uint32_t(pick(0, 3));
  m.texture_page = uint16_t(m.page_x | m.page_y << 4 | m.semi_transparency_mode << 5 | m.color_depth << 7);
  m.set_mask = pick(0, 4) == 0;
  m.check_mask = pick(0, 4) == 0;
  m.dither = pick(0, 2) == 0;
  if (pick(0, 1)) m.offset_x = int16_t(pick(-40, 40)), m.offset_y = int16_t(pick(-40, 40));
  if (pick(0, 2) == 0) {
    m.area_left = uint16_t(pick(0, 1023)), m.area_right = uint16_t(pick(m.area_left, 1023));
    m.area_top = uint16_t(pick(0, 511)), m.area_bottom = uint16_t(pick(m.area_top, 511));
  }
  return d;
}

uint64_t fnv(uint64_t h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

}  // namespace

// The straight runs (fast addressing, attributes stepped along each covered
// run) against the per-pixel path, which a target with depth keys takes for
// every pixel: 1,500 random draws over random texels leave both images,
// their mirrors and pixel counts equal. The plain image's digest is frozen,
// so a change that moves one pixel of the shared edge walk fails too.
TEST(NativeReference, StraightRunsAgreeWithThePerPixelPath) {
  std::mt19937 rng(57);
  Vram plain, deep(true);
  for (size_t i = 0; i < plain.words.size(); ++i) {
    const uint32_t w = rng();
    plain.words[i] = deep.words[i] = (w >> 16) % 7 == 0 ? 0 : uint16_t(w);
  }
  for (int n = 0; n < 1500; ++n) {
    const SourceCommitDraw d = random_draw(rng);
    plain.r.dither_x = deep.r.dither_x = uint8_t(rng() & 3);
    plain.r.dither_y = deep.r.dither_y = uint8_t(rng() & 3);
    ASSERT_TRUE(plain.draw(d)) << "draw " << n;
    ASSERT_TRUE(deep.draw(d)) << "draw " << n;
  }
  ASSERT_GT(plain.copy->reference.pixels, 1000000u);
  EXPECT_EQ(plain.copy->reference.pixels, deep.copy->reference.pixels);
  size_t differ = 0;
  for (size_t i = 0; i < plain.pixels.size(); ++i) differ += plain.pixels[i] != deep.pixels[i];
  EXPECT_EQ(differ, 0u);
  EXPECT_TRUE(plain.mirror == deep.mirror);
  uint64_t h = fnv(0x14650FB0739D0383ull, plain.pixels.data(), plain.pixels.size() * 4);
  h = fnv(h, plain.mirror.data(), plain.mirror.size() * 2);
  h = fnv(h, &plain.copy->reference.pixels, sizeof(plain.copy->reference.pixels));
  EXPECT_EQ(h, 0x11e0e91d3c633bd1ull) << std::hex << h;
}
