// The presentation pass: placement and settings as tables, and the post
// program's stages on pixels drawn into the window's back buffer.
// Anti-aliasing cases write gl_post_<case>.png in the working folder.
#include <math.h>

#include <string>
#include <vector>

#include "gl_test_context.h"
#include "gl_test_picture.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/raster/gl_shaders.h"
#include "render/gl/gl_state.h"
#include "runtime/gpu/render/screen_lut.h"

using gl_test::make_texture;
using gl_test::read_window;

namespace {

// The defaulted comparison lets a table row or a braced literal be checked against a whole
// rectangle at once, field by field.
struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};

// Both fitting functions share one signature, so the flag picks the function and the call is
// written once. They report through pointers, and the rectangle is zeroed first so that it holds
// defined values before the call.
Rect fit(int w, int h, bool pillarbox) {
  Rect r{};
  (pillarbox ? gl_fit_present_viewport : gl_fit_display_aspect)(w, h, &r.x, &r.y, &r.w, &r.h);
  return r;
}

// A w x h picture of one colour.
std::vector<uint8_t> flat(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  // The commas make one statement of the four writes, so the loop needs no braces. Alpha is 255
  // throughout.
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  return px;
}

// A whole-texture pass of a w x h source into the viewport at the origin.
void pass(uint32_t texture, int w, int h, int vw, int vh, int linear, int colour) {
  gl_draw_post_pass(0, int(texture), w, h, 0, 0, w, h, linear, 0, 0, vw, vh, 1, colour);
}

// Lets a case change the present settings or the screen kind without undoing it. The settings are
// copied after the base set-up and written back before the base tear-down. State outside them,
// such as the program in g_glctx, remains the case's own to restore.
class GlPost : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    saved_ = g_glsettings;
  }
  void TearDown() override {
    g_glsettings = saved_;
    // The screen kind is set through its own call and not through g_glsettings, so copying the
    // settings back is not relied on to reset it.
    gpu_set_screen_kind(SCREEN_KIND_RAW);
    GlTest::TearDown();
  }
  GlPresentSettings saved_{};
};

}  // namespace

TEST(GlPostPlacement, DisplayRectanglesAndThePictureInside) {
  // The aspect is fitted into the output first, and the pillarbox flag then fits a 4:3 picture
  // into that rectangle, rounding down at each step. For 1000 x 1000 at 16:9 the display is 1000 x
  // 562 at y (1000 - 562) / 2 = 219. The picture inside it is 562 * 4 / 3 = 749 wide, at x (1000 -
  // 749) / 2 = 125.
  const struct {
    int w, h, aw, ah;
    bool pillarbox;
    Rect want;
  } cases[] = {
      {1920, 1080, 4, 3, false, {240, 0, 1440, 1080}},
      {1920, 1080, 16, 9, false, {0, 0, 1920, 1080}},
      {1920, 1080, 16, 9, true, {240, 0, 1440, 1080}},
      {1000, 1000, 4, 3, false, {0, 125, 1000, 750}},  // centred in a taller output
      {1000, 1000, 4, 3, true, {0, 125, 1000, 750}},
      {1000, 1000, 16, 9, true, {125, 219, 749, 562}},
      {960, 720, 16, 9, false, {0, 90, 960, 540}},
      {960, 720, 16, 9, true, {120, 90, 720, 540}},
      {800, 600, 4, 3, false, {0, 0, 800, 600}},
      {800, 600, 0, 3, false, {0, 0, 800, 600}},  // a refused aspect stays 4:3
  };
  // This case runs without the fixture, so it must put the shared settings back itself, or a later
  // case would start with the aspect of the last row.
  const GlPresentSettings saved = g_glsettings;
  for (const auto& c : cases) {
    gl_renderer_set_display_aspect(c.aw, c.ah);
    const Rect got = fit(c.w, c.h, c.pillarbox);
    EXPECT_TRUE(got == c.want) << c.w << "x" << c.h << " " << c.aw << ":" << c.ah << (c.pillarbox ? " 4:3" : "")
                               << " gave " << got.x << "," << got.y << "," << got.w << "," << got.h;
  }
  g_glsettings = saved;
}

TEST(GlPostSettings, GammaClampsAndInvalidatesOnlyOnAChange) {
  const GlPresentSettings saved = g_glsettings;
  const struct {
    float in, want;
  } cases[] = {{1.004f, 1.0f}, {0.2f, 0.5f}, {7.0f, 3.0f}, {NAN, 1.0f}, {INFINITY, 1.0f}, {2.2f, 2.2f}};
  for (const auto& c : cases) {
    gl_renderer_set_post_gamma(c.in);
    EXPECT_EQ(gl_renderer_get_post_gamma(), c.want) << c.in;
  }
  GlPresentState& p = g_glpresent;
  // Gives the three fields values that differ from those an invalidation writes (0, 0, 1 against
  // -1, 2, 0), so that both a reset and its absence show.
  auto presented = [&p] {
    p.last_present_kind = 0;
    p.forced_presents = 0;
    p.hold_state = 1;
  };
  presented();
  // The table above left the gamma at 2.2, so 1.8 is a real change here and a repeat in the second
  // call.
  gl_renderer_set_post_gamma(1.8f);
  EXPECT_EQ(p.last_present_kind, -1);
  EXPECT_EQ(p.forced_presents, 2);
  EXPECT_EQ(p.hold_state, 0);
  presented();
  gl_renderer_set_post_gamma(1.8f);
  EXPECT_EQ(p.last_present_kind, 0) << "the same value invalidates nothing";
  EXPECT_EQ(p.forced_presents, 0);
  g_glsettings = saved;
  // The state is shared by the process. After the defaults, the last kind is set to -1, the value
  // an invalidation leaves, so that the next user does not take a kind as already presented.
  p = GlPresentState{};
  p.last_present_kind = -1;
}

TEST(GlPostSettings, SettersMapOutOfRangeValues) {
  const GlPresentSettings saved = g_glsettings;
  GlPresentSettings& s = g_glsettings;
  gl_renderer_set_antialiasing(1);
  gl_renderer_set_antialiasing_factor(3);
  EXPECT_EQ(s.aa_factor, 4);
  gl_renderer_set_antialiasing_factor(16);
  EXPECT_EQ(s.aa_factor, 16);
  // The limit of the temporal mode works from both sides: choosing the mode lowers a factor of 16
  // already stored, and a factor set later is lowered as it arrives. Checking one order alone
  // would miss the other.
  gl_renderer_set_antialiasing(3);  // temporal: at most 4
  EXPECT_EQ(s.aa_factor, 4);
  gl_renderer_set_antialiasing_factor(16);
  EXPECT_EQ(s.aa_factor, 4);
  // The history flag is raised by hand, since nothing has been drawn here. The unknown mode 9 must
  // switch anti-aliasing off and also drop the history.
  s.aa_history_valid = 1;
  gl_renderer_set_antialiasing(9);
  EXPECT_EQ(s.aa_mode, 0);
  EXPECT_EQ(s.aa_history_valid, 0);
  // Each row pairs a setter with the two fields it writes. A refused pair has a different fallback
  // in each: 4:3 for the aspect, 0:0 for the stretch.
  const struct {
    void (*set)(int, int);
    int w, h;
    int32_t* fw;
    int32_t* fh;
    int want_w, want_h;
  } pairs[] = {
      {gl_renderer_set_display_aspect, 0, 3, &s.display_aspect_w, &s.display_aspect_h, 4, 3},
      {gl_renderer_set_display_aspect, 21, 9, &s.display_aspect_w, &s.display_aspect_h, 21, 9},
      {gl_renderer_set_display_stretch, -1, 2, &s.display_stretch_w, &s.display_stretch_h, 0, 0},
      {gl_renderer_set_display_stretch, 8, 7, &s.display_stretch_w, &s.display_stretch_h, 8, 7},
  };
  for (const auto& c : pairs) {
    c.set(c.w, c.h);
    EXPECT_EQ(*c.fw, c.want_w) << c.w << ":" << c.h;
    EXPECT_EQ(*c.fh, c.want_h) << c.w << ":" << c.h;
  }
  float strength = 0;
  // The switch is reduced to 0 or 1 and the strength clamped to 0 to 1. The getter takes a null
  // pointer when the strength is not wanted.
  gl_renderer_set_scanlines(5, 1.5f);
  EXPECT_EQ(gl_renderer_get_scanlines(&strength), 1);
  EXPECT_EQ(strength, 1.0f);
  gl_renderer_set_scanlines(0, -2.0f);
  EXPECT_EQ(gl_renderer_get_scanlines(nullptr), 0);
  EXPECT_EQ(s.scanline_strength, 0.0f);
  gl_renderer_set_ws_ablate(2);
  EXPECT_EQ(gl_renderer_get_ws_ablate(), 2);
  // Out-of-range values are not treated alike: 7 falls back to 0 here, while the sprite filter
  // below turns 5 into 1.
  gl_renderer_set_ws_ablate(7);
  EXPECT_EQ(gl_renderer_get_ws_ablate(), 0);
  gl_renderer_set_sprite_filter(5);
  EXPECT_EQ(gl_renderer_sprite_filter(), 1);
  gl_renderer_set_sprite_filter(0);
  g_glsettings = saved;
}

TEST_F(GlPost, ScreenColourTableFollowsItsGeneration) {
  // The channels are chosen to land on the table's 5-bit steps: 255 becomes 31, and 128 becomes
  // 128 * 31 / 255 = 15.6, rounded to 16. Red takes the low five bits of the index, so the entry
  // is 16 * 32 + 31 = 543, three bytes each.
  const uint32_t t = make_texture(1, 1, flat(1, 1, 255, 128, 0));
  auto centre = [&] {
    pass(t, 1, 1, 8, 8, 0, 1);
    return read_window(4, 4, 1, 1);
  };
  gpu_set_screen_kind(SCREEN_KIND_CRT);
  const uint8_t* table = nullptr;
  gpu_screen_lut_snapshot(&table);
  ASSERT_NE(table, nullptr);
  // (1.0, 0.5, 0.0) is entry 16 << 5 | 31: column 31 of row 2.
  const uint8_t* e = table + 543 * 3;
  std::vector<uint8_t> got = centre();
  EXPECT_EQ(got[0], e[0]);
  EXPECT_EQ(got[1], e[1]);
  EXPECT_EQ(got[2], e[2]);
  // Without this the three comparisons above would also hold for a pass that ignored the table.
  ASSERT_FALSE(e[0] == 255 && e[1] == 128 && e[2] == 0) << "the table changes this colour";
  // The colour flag off, or no table: the picture as it is.
  pass(t, 1, 1, 8, 8, 0, 0);
  got = read_window(4, 4, 1, 1);
  EXPECT_EQ(got[0], 255);
  EXPECT_EQ(got[1], 128);
  gpu_set_screen_kind(SCREEN_KIND_RAW);
  got = centre();
  EXPECT_EQ(got[0], 255);
  EXPECT_EQ(got[1], 128);
  EXPECT_EQ(got[2], 0);
  gpu_set_screen_kind(SCREEN_KIND_TRINITRON);
  // The expected value has to come from the new kind's table, so the pointer is fetched again
  // before the pass is drawn.
  gpu_screen_lut_snapshot(&table);
  got = centre();
  EXPECT_EQ(got[1], table[543 * 3 + 1]) << "a new generation is uploaded again";
  g_gl.DeleteTextures(1, &t);
}

TEST_F(GlPost, ScanlinesFadeInBetweenOneAndTwoPixelsPerLine) {
  constexpr int kLines = 80;
  const uint32_t t = make_texture(2, kLines, flat(2, kLines, 200, 200, 200));
  gl_renderer_set_scanlines(1, 0.5f);
  // The darkening a row of a pass kLines high into `height` rows gets.
  auto expected = [&](int height, int row_from_top) {
    const double top = 0.5 / kLines, bottom = (kLines - 0.5) / kLines;
    const double v = top + (row_from_top + 0.5) / height * (bottom - top);
    const double beam = sin(3.14159265 * (v * kLines - floor(v * kLines)));
    const double gate = std::min(std::max(double(height) / kLines - 1.0, 0.0), 1.0);
    return 200.0 * (1.0 - 0.5 * gate * (1.0 - beam));
  };
  for (int height : {kLines, kLines * 3 / 2, kLines * 3}) {
    pass(t, 2, kLines, 2, height, 0, 0);
    const std::vector<uint8_t> px = read_window(0, 0, 1, height);
    int worst = 0, darkest = 255;
    for (int y = 0; y < height; ++y) {
      // The window is read bottom-up while the expectation counts from the top, hence the reversed
      // row. The strip is one pixel wide, so a row is four bytes.
      const int got = px[size_t(y) * 4], want = int(lround(expected(height, height - 1 - y)));
      worst = std::max(worst, std::abs(got - want));
      darkest = std::min(darkest, got);
    }
    EXPECT_LE(worst, 2) << height << " rows";
    if (height == kLines) EXPECT_EQ(darkest, 200) << "one pixel per line: no darkening";
    if (height == kLines * 3 / 2) EXPECT_GE(darkest, 148) << "half the strength at most";
  }
  g_gl.DeleteTextures(1, &t);
}

TEST_F(GlPost, GammaAppliesWithTheColourFlag) {
  const uint32_t t = make_texture(1, 1, flat(1, 1, 64, 128, 255));
  // A gamma of 2 raises each channel to the power 1/2: 64 becomes about 128 and 128 about 181,
  // while 255 stays, being 1.0.
  gl_renderer_set_post_gamma(2.0f);
  pass(t, 1, 1, 4, 4, 0, 1);
  std::vector<uint8_t> got = read_window(1, 1, 1, 1);
  EXPECT_NEAR(got[0], 255.0 * sqrt(64 / 255.0), 1.0);
  EXPECT_NEAR(got[1], 255.0 * sqrt(128 / 255.0), 1.0);
  EXPECT_EQ(got[2], 255);
  pass(t, 1, 1, 4, 4, 0, 0);
  got = read_window(1, 1, 1, 1);
  EXPECT_EQ(got[0], 64);
  g_gl.DeleteTextures(1, &t);
}

TEST_F(GlPost, OverlaysAreNarrowedAtTheEdgeAndDrawNothingBeyondIt) {
  constexpr int W = 320, H = 240;
  const uint32_t image[2] = {0xFFFF0000u, 0xFF0000FFu};  // red, blue (ARGB)
  // The scissor test is switched off because it would limit the clear as well, and pixels of the
  // previous draw could then pass for those of the next.
  auto clear = [] {
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.Viewport(0, 0, W, H);
    g_gl.ClearColor(0, 0, 0, 1);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
  };
  clear();
  gl_draw_overlay_image(image, 2, 1, 40, 10, W + 10, 5, W, H);
  // Rows are read from the bottom, so H - 10 is row 9 from the top, which lies inside the
  // overlay's rows 5 to 14.
  std::vector<uint8_t> row = read_window(0, H - 10, W, 1);
  for (int x = 0; x < W; ++x) ASSERT_EQ(row[size_t(x) * 4], 0) << x;
  // 40 wide from x 300: narrowed to 20, the whole image scaled into them.
  clear();
  gl_draw_overlay_image(image, 2, 1, 40, 10, 300, 5, W, H);
  row = read_window(0, H - 10, W, 1);  // 5 rows from the top
  EXPECT_EQ(row[299 * 4], 0);
  EXPECT_EQ(row[300 * 4], 255);
  EXPECT_EQ(row[309 * 4], 255);
  EXPECT_EQ(row[310 * 4 + 2], 255) << "the second texel starts half way";
  EXPECT_EQ(row[319 * 4 + 2], 255);
  // The four reads straddle both borders: H - 5 and H - 6 are rows 4 and 5 from the top, H - 15
  // and H - 16 are rows 14 and 15. Narrowing the width must leave the height at 10.
  EXPECT_EQ(read_window(305, H - 5, 1, 1)[0], 0) << "above the image";
  EXPECT_EQ(read_window(305, H - 6, 1, 1)[0], 255);
  EXPECT_EQ(read_window(305, H - 15, 1, 1)[0], 255);
  EXPECT_EQ(read_window(305, H - 16, 1, 1)[0], 0) << "below the image";
}

TEST_F(GlPost, APictureThatLeavesABorderDrawsTheBezelFirst) {
  constexpr int W = 320, H = 240;
  // Top row red, bottom row blue.
  const uint8_t bezel[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  // Null pixels remove the bezel, which counts as success even when none is set. The sizes are
  // then of no account, as the 1 x 1 call at the end shows.
  EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
  EXPECT_EQ(gl_renderer_has_bezel(), 0);
  ASSERT_EQ(gl_renderer_set_bezel(bezel, 1, 2), 1);
  ASSERT_EQ(gl_renderer_has_bezel(), 1);
  const uint32_t picture = make_texture(1, 1, flat(1, 1, 0, 255, 0));
  gl_renderer_set_display_aspect(16, 9);
  Rect r = fit(W, H, false);
  ASSERT_TRUE((r == Rect{0, 30, 320, 180}));  // centred: bezel above and below
  // The order matters: the bezel goes down first and the picture is drawn over it. At 16:9 the
  // picture is 320 * 9 / 16 = 180 high, leaving 30 rows free at the top and bottom.
  EXPECT_EQ(gl_draw_bezel_behind(r.x, r.y, r.w, r.h, W, H), 1);
  gl_draw_post_pass(0, int(picture), 1, 1, 0, 0, 1, 1, 0, r.x, r.y, r.w, r.h, 1, 1);
  EXPECT_EQ(read_window(160, H - 1, 1, 1)[0], 255) << "the bezel's top row at the window's top";
  EXPECT_EQ(read_window(160, 0, 1, 1)[2], 255) << "its bottom row at the window's bottom";
  EXPECT_EQ(read_window(160, 90, 1, 1)[1], 255) << "the picture over it";
  EXPECT_EQ(read_window(160, 90, 1, 1)[0], 0);
  // A picture covering the window has no border to fill.
  EXPECT_EQ(gl_draw_bezel_behind(0, 0, W, H, W, H), 0);
  EXPECT_EQ(gl_renderer_set_bezel(nullptr, 1, 1), 1);
  EXPECT_EQ(gl_renderer_has_bezel(), 0);
  g_gl.DeleteTextures(1, &picture);
}

// No fixture sets up a context here, so the upload has to be refused with 0 and leave no bezel
// recorded.
TEST(GlPostBezel, RefusedWithoutAPipeline) {
  const uint8_t px[4] = {1, 2, 3, 4};
  EXPECT_EQ(gl_renderer_set_bezel(px, 1, 1), 0);
  EXPECT_EQ(gl_renderer_has_bezel(), 0);
}

// Anti-aliasing as the native presenter runs it (its program, its
// uniforms): a synthetic picture with a diagonal edge, a vertical edge and
// flat areas, drawn 1:1.
TEST_F(GlPost, AntiAliasingChangesOnlyEdgePixels) {
  constexpr int N = 64;
  std::vector<uint8_t> src(size_t(N) * N * 4);
  auto value = [](int x, int y) -> uint8_t {
    if (x < 20) return 40;                // flat band
    // The edge falls one row for every two columns, from y 20 at x 20 to y 41 at x 63, so it gives
    // a staircase to smooth.
    return 2 * y > x + 20 ? 230 : 90;     // diagonal edge
  };
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      uint8_t* p = &src[(size_t(y) * N + x) * 4];
      p[0] = p[1] = p[2] = value(x, y);
      p[3] = 255;
    }
  const uint32_t t = make_texture(N, N, src);
  // The full program as the native presenter links it; the main context's
  // own leaves the stage out.
  const uint32_t program = gl_link_program(kGlPostVertexSource, kGlPostFragmentSource, 0);
  ASSERT_NE(program, 0u);
  const uint32_t main_program = g_glctx.present_program;
  const GlPostUniforms main_uniforms = g_glctx.present_u;
  EXPECT_EQ(g_gl.GetUniformLocation(main_program, "u_aa_mode"), -1);
  // The pass draws with whatever program and uniform locations g_glctx holds, so both are swapped
  // together; locations of one program mean nothing in another.
  g_glctx.present_program = program;
  g_glctx.present_u = gl_post_uniforms(program);
  auto uniform = [program](const char* name) { return g_gl.GetUniformLocation(program, name); };
  // An edge pixel: one whose 5 x 5 neighbourhood of the source is not flat.
  auto near_edge = [&](int x, int y) {
    // Coordinates are clamped to the picture, so its border is not taken for an edge. At the
    // vertical edge this admits columns 18 to 21: 18 still reaches 20, and 21 still reaches 19.
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int ax = std::clamp(x + dx, 0, N - 1), ay = std::clamp(y + dy, 0, N - 1);
        if (value(ax, ay) != value(x, y)) return true;
      }
    return false;
  };
  // The mode 3 history: the same picture as the previous output.
  const uint32_t history = make_texture(N, N, src);
  const struct {
    const char* name;
    int mode, factor;
  } cases[] = {{"edge_blur", 1, 4}, {"edge_search", 2, 4}, {"temporal", 3, 4}, {"grid", 4, 4},
               {"grid_ring", 5, 8}, {"grid_16", 4, 16}};
  for (const auto& c : cases) {
    // Uniform calls write to the program in use, so it is bound before them in each round.
    g_gl.UseProgram(program);
    g_gl.Uniform1i(uniform("u_aa_mode"), c.mode);
    g_gl.Uniform1i(uniform("u_aa_factor"), c.factor);
    g_gl.Uniform1i(uniform("u_aa_mask_valid"), 0);
    g_gl.Uniform1i(uniform("u_aa_history"), 2);
    g_gl.Uniform1i(uniform("u_aa_history_valid"), c.mode == 3);
    g_gl.Uniform2f(uniform("u_aa_drawable"), float(N), float(N));
    g_gl.Uniform2f(uniform("u_aa_jitter"), 0.5f - 0.5f, 1.0f / 3.0f - 0.5f);  // k = 1
    // Unit 2 matches the sampler value set above. Unit 0 is made active again afterwards, so that
    // later binds do not replace the history.
    g_gl.ActiveTexture(GL_TEXTURE2);
    g_gl.BindTexture(GL_TEXTURE_2D, history);
    g_gl.ActiveTexture(GL_TEXTURE0);
    pass(t, N, N, N, N, 1, 0);
    const std::vector<uint8_t> out = read_window(0, 0, N, N);
    gl_test::write_png(std::string("gl_post_") + c.name + ".png", N, N, out);
    // Texture row 0 is the top of the picture; the window reads bottom-up.
    int changed = 0, flat_changed = 0;
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        const int got = out[(size_t(N - 1 - y) * N + x) * 4];
        // The comparison is exact, so even a rounding difference of one in a flat area counts. The
        // count of changes guards the opposite failure, a stage that does nothing.
        if (got == value(x, y)) continue;
        ++changed;
        if (!near_edge(x, y)) ++flat_changed;
      }
    EXPECT_GT(changed, 0) << c.name << " smoothed no edge";
    EXPECT_EQ(flat_changed, 0) << c.name << " changed a flat area";
  }
  // The context gets its own program back before the borrowed one is deleted; otherwise later
  // passes would draw with a deleted program.
  g_glctx.present_program = main_program;
  g_glctx.present_u = main_uniforms;
  g_gl.DeleteProgram(program);
  g_gl.DeleteTextures(1, &t);
  g_gl.DeleteTextures(1, &history);
}
