// Textured rectangles flipped by GP0 E1 bits 12 and 13, fed through the GPU
// core on the software table and on the OpenGL table at scales 1 and 2:
// each pixel, and at scale 2 each of its four samples, shows the texel
// worked out by hand for it. As on the console, with x flipped pixel i
// samples u + 1 - i, within 8 bits, and then the texture window; with y
// flipped row j samples v - j. Polygons ignore both bits. The same packets
// decoded into semantic draws under the environment E1 and E2 leave keep
// their flip: the semantic redraw gives the renderer's own pixels, and so
// does a midpoint frame.
#include <string>
#include <vector>

#include "gl_test_context.h"
#include "render/gl/raster/gl_batch.h"
#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/transactions/gl_semantic.h"
#include "runtime/gpu/gpu_scenes.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/render/gr_backend.h"
#include "tests/render/gl/semantic_fixture.h"

using namespace gpu_scenes;

namespace {

// An 8-bit page at (640, 0) whose texel (u, v) is index (u + 3v) & 255, a
// 4-bit page at (768, 0) whose texel is index (u + v) & 15, every CLUT
// entry a colour of its own, and a 15-bit page at (512, 256) whose column
// 0 is transparent. The cases lie on a background of their own colour.
constexpr uint32_t kPage8 = 10 | 1 << 7, kPage4 = 12, kPage15 = 8 | 1 << 4 | 2 << 7;
constexpr int kClut8Y = 500, kClut4Y = 501;
constexpr uint16_t kBackground = 0x03E0;

uint16_t clut8(int i) { return uint16_t(0x0400 + i); }
uint16_t clut4(int i) { return uint16_t(0x2001 + i); }
uint16_t direct(int u, int v) { return u == 0 ? 0 : uint16_t(0x2000 | (v & 31) << 8 | u); }

// What pixel shows texel (u, v) of a page of `depth` bits.
uint16_t shown(int depth, int u, int v) {
  const uint16_t t = depth == 4 ? clut4((u + v) & 15) : depth == 8 ? clut8((u + 3 * v) & 255) : direct(u, v);
  return t ? t : kBackground;
}

void pages() {
  std::vector<uint16_t> eight(128 * 256), four(64 * 256), fifteen(256 * 256);
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) {
      eight[size_t(v) * 128 + u / 2] |= uint16_t(((u + 3 * v) & 255) << ((u & 1) * 8));
      four[size_t(v) * 64 + u / 4] |= uint16_t(((u + v) & 15) << ((u & 3) * 4));
      fifteen[size_t(v) * 256 + u] = direct(u, v);
    }
  upload(640, 0, 128, 256, eight);
  upload(768, 0, 64, 256, four);
  upload(512, 256, 256, 256, fifteen);
  std::vector<uint16_t> c8(256), c4(16);
  for (int i = 0; i < 256; ++i) c8[i] = clut8(i);
  for (int i = 0; i < 16; ++i) c4[i] = clut4(i);
  upload(0, kClut8Y, 256, 1, c8);
  upload(0, kClut4Y, 16, 1, c4);
}

// A 16-texel window of E2: u keeps its low 4 bits over 16.
constexpr uint32_t kWindow16 = 0x1E | 2 << 10;

struct Case {
  const char* name;
  uint32_t flip;    // E1 bits 12 (x) and 13 (y)
  int depth;        // 4, 8 or 15 bits
  uint32_t window;  // E2 bits 0-19
  uint32_t op;      // 0x65 variable, 0x75 8 x 8, 0x6D 1 x 1 (raw texels), 0x2D a quad
  int u, v, w, h;
  std::vector<int> us, vs;  // the texel column of each pixel column, row of each row
};

// Even cases lie at an even x, odd ones at an odd x.
const Case kCases[] = {
    {"none, 8-bit", 0, 8, 0, 0x65, 10, 20, 4, 3, {10, 11, 12, 13}, {20, 21, 22}},
    {"x, 8-bit", 1, 8, 0, 0x65, 10, 20, 4, 3, {11, 10, 9, 8}, {20, 21, 22}},
    {"x, 15-bit from 0: texel 0 is a hole", 1, 15, 0, 0x65, 0, 20, 4, 2, {1, 0, 255, 254}, {20, 21}},
    {"y, 8-bit", 2, 8, 0, 0x65, 10, 20, 4, 3, {10, 11, 12, 13}, {20, 19, 18}},
    {"xy, 8-bit", 3, 8, 0, 0x65, 10, 20, 4, 3, {11, 10, 9, 8}, {20, 19, 18}},
    {"x, 4-bit, u wraps below 0", 1, 4, 0, 0x65, 1, 20, 4, 3, {2, 1, 0, 255}, {20, 21, 22}},
    {"x, 4-bit, u 255: the first texel wraps to 0", 1, 4, 0, 0x65, 255, 20, 4, 3, {0, 255, 254, 253}, {20, 21, 22}},
    {"xy, 4-bit, u and v wrap", 3, 4, 0, 0x65, 1, 1, 4, 3, {2, 1, 0, 255}, {1, 0, 255}},
    {"none, 8-bit, u wraps past 255", 0, 8, 0, 0x65, 254, 20, 4, 3, {254, 255, 0, 1}, {20, 21, 22}},
    {"x, 8-bit, 8 x 8", 1, 8, 0, 0x75, 40, 5, 8, 8, {41, 40, 39, 38, 37, 36, 35, 34}, {5, 6, 7, 8, 9, 10, 11, 12}},
    {"y, 4-bit, 8 x 8", 2, 4, 0, 0x75, 3, 4, 8, 8, {3, 4, 5, 6, 7, 8, 9, 10}, {4, 3, 2, 1, 0, 255, 254, 253}},
    {"x, 8-bit, wrapping inside a window", 1, 8, kWindow16, 0x65, 0, 20, 4, 2, {17, 16, 31, 30}, {20, 21}},
    {"xy, 4-bit, 1 x 1", 3, 4, 0, 0x6D, 7, 9, 1, 1, {8}, {9}},
    {"xy set, a quad", 3, 8, 0, 0x2D, 10, 20, 4, 3, {10, 11, 12, 13}, {20, 21, 22}},
};

int case_x(size_t k) { return 8 + 25 * int(k); }
constexpr int kY = 8;

uint32_t page_of(const Case& c) { return c.depth == 4 ? kPage4 : c.depth == 8 ? kPage8 : kPage15; }
int clut_y_of(const Case& c) { return c.depth == 4 ? kClut4Y : kClut8Y; }

// Case k's drawing state: its page with the flip, and its window.
std::vector<uint32_t> state_words(const Case& c) {
  return {0xE1000000 | c.flip << 12 | page_of(c), 0xE2000000 | c.window};
}

// Case k's drawing command, dx pixels right of its place.
std::vector<uint32_t> command(size_t k, int dx = 0) {
  const Case& c = kCases[k];
  const uint32_t page = page_of(c), clut = clut_field(0, clut_y_of(c));
  const int x = case_x(k) + dx;
  if (c.op == 0x2D)
    return {0x2D000000, xy(x, kY), tex(c.u, c.v, clut), xy(x + c.w, kY), tex(c.u + c.w, c.v, page), xy(x, kY + c.h),
            tex(c.u, c.v + c.h), xy(x + c.w, kY + c.h), tex(c.u + c.w, c.v + c.h)};
  if (c.op == 0x65) return {0x65000000, xy(x, kY), tex(c.u, c.v, clut), uint32_t(c.h) << 16 | uint32_t(c.w)};
  return {c.op << 24, xy(x, kY), tex(c.u, c.v, clut)};
}

void begin_cases() {
  words({0xE3000000, 0xE4000000 | 511u << 10 | 1023u, 0xE5000000});
  words({0x0200F800, xy(0, 0), 32u << 16 | 512u});  // the background
  pages();
}

void end_cases() { words({0xE1000000, 0xE2000000}); }

void draw_cases() {
  begin_cases();
  for (size_t k = 0; k < std::size(kCases); ++k) {
    words(state_words(kCases[k]));
    words(command(k));
  }
  end_cases();
}

// Every sample of the w x h pixels at (x, y) at the table's scale s, as
// VRAM colours: s x s per pixel, rows top down.
std::vector<uint16_t> samples(int backend, int s, int x, int y, int w, int h) {
  std::vector<uint16_t> out(size_t(w * s) * size_t(h * s));
  if (backend == GR_BACKEND_OPENGL) {
    const std::vector<uint8_t> rgba = gl_test::target_rgba(x, y, w, h);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = uint16_t(rgba[i * 4] >> 3 | (rgba[i * 4 + 1] >> 3) << 5 | (rgba[i * 4 + 2] >> 3) << 10);
    return out;
  }
  std::vector<uint32_t> argb(out.size());
  gr_render_display_hires(argb.data(), w * s * 4, x, y, w, h);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = uint16_t((argb[i] >> 19 & 31) | (argb[i] >> 11 & 31) << 5 | (argb[i] >> 3 & 31) << 10);
  return out;
}

// Case k's drawing state sent to the GPU, then its command decoded under
// the environment that leaves.
GpuSemanticDraw decoded(size_t k, int dx = 0) {
  words(state_words(kCases[k]));
  GpuNativeEnvironment env;
  gpu_native_environment_get(&env);
  const std::vector<uint32_t> w = command(k, dx);
  GpuSemanticDraw d{};
  EXPECT_EQ(gpu_native_semantic_from_gp0(w.data(), int(w.size()), &env, &d), 1) << kCases[k].name;
  return d;
}

class FlipMidpoint : public GlTest {
 protected:
  void TearDown() override {
    gl_renderer_set_native_interpolation_fps(60);
    gl_renderer_native_midpoint_reset();
    GlTest::TearDown();
  }
};

}  // namespace

TEST_F(GlTest, FlippedSpritesSampleTheirTexelsBackwardsInBothRenderers) {
  const struct {
    const char* what;
    int backend, scale;
  } runs[] = {{"software 2x", GR_BACKEND_SOFTWARE, 2},
              {"software 1x", GR_BACKEND_SOFTWARE, 1},
              {"OpenGL 1x", GR_BACKEND_OPENGL, 1},
              {"OpenGL 2x", GR_BACKEND_OPENGL, 2}};
  for (const auto& r : runs) {
    gl_test::restart_on(r.backend, r.scale);
    draw_cases();
    const int s = r.scale;
    for (size_t k = 0; k < std::size(kCases); ++k) {
      const Case& c = kCases[k];
      const std::vector<uint16_t> got = samples(r.backend, s, case_x(k), kY, c.w, c.h);
      std::string first;  // the first sample that differs
      for (int j = 0; j < c.h * s && first.empty(); ++j)
        for (int i = 0; i < c.w * s && first.empty(); ++i) {
          const uint16_t g = got[size_t(j) * size_t(c.w * s) + size_t(i)], want = shown(c.depth, c.us[i / s], c.vs[j / s]);
          if (g != want)
            first = "sample " + std::to_string(i) + "," + std::to_string(j) + ": " + std::to_string(g) + ", not " +
                    std::to_string(want);
        }
      EXPECT_EQ(first, "") << r.what << ", " << c.name;
    }
  }
}

TEST_F(GlTest, SemanticRedrawsOfFlippedSpritesGiveTheDirectDrawsPixels) {
  gl_test::restart_on(GR_BACKEND_OPENGL, 1);
  draw_cases();
  const std::vector<uint16_t> direct = gl_test::vram_words();
  gl_test::restart_on(GR_BACKEND_OPENGL, 1);
  begin_cases();
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const GpuSemanticDraw d = decoded(k);
    ASSERT_EQ(gl_draw_semantic_record(&d, 0, 0), 0) << kCases[k].name;
  }
  const std::vector<uint16_t> redrawn = gl_test::vram_words();
  // Each case and a pixel around it.
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    for (int j = -1; j <= c.h; ++j)
      for (int i = -1; i <= c.w; ++i) {
        const size_t at = size_t(kY + j) * 1024 + size_t(case_x(k) + i);
        EXPECT_EQ(redrawn[at], direct[at]) << c.name << ", pixel " << i << "," << j;
      }
  }
}

// Each case drawn as a keyed semantic draw in two frames, 8 pixels right in
// the second: the midpoint frame holds it 4 pixels on, sampling the texels
// worked out by hand.
TEST_F(FlipMidpoint, MidpointFramesKeepFlippedSpritesFlipped) {
  ASSERT_EQ(gl_renderer_set_native_interpolation_fps(60), 1);
  gl_renderer_native_midpoint_reset();
  begin_cases();
  const auto frame = [](int dx) {
    for (size_t k = 0; k < std::size(kCases); ++k) {
      const GpuSemanticDraw d = semantic_test::keyed(decoded(k, dx), 7, 3, uint32_t(k) + 1);
      ASSERT_EQ(gl_draw_semantic_immediate(&d), 0) << kCases[k].name;
    }
  };
  frame(0);
  ASSERT_EQ(gl_renderer_native_midpoint_seal(), 1);
  gl_test::gp0({0x0200F800, 0x00000000, 0x00400200});  // the rows the cases use back to the background
  frame(8);
  gl_flush_batches();  // the copies wait in their targets' batch lanes until a flush
  const std::vector<uint16_t> mid = gl_test::framebuffer_words(g_glraster.phase_fbo[0], 0, 0, 512, 32);
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    for (int j = 0; j < c.h; ++j)
      for (int i = 0; i < c.w; ++i)
        EXPECT_EQ(mid[size_t(kY + j) * 512 + size_t(case_x(k) + 4 + i)], shown(c.depth, c.us[i], c.vs[j]))
            << c.name << ", pixel " << i << "," << j;
  }
}
