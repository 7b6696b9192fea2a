// Textured rectangles flipped by GP0 E1 bits 12 and 13, fed through the GPU
// core on the software table and on the OpenGL table at scales 1 and 2: each
// pixel samples the texel worked out by hand for it. With x flipped the
// leftmost pixel samples u and each next one u - 1, within 8 bits; y alike.
// Polygons ignore both bits. The same packets decoded into semantic draws
// under the environment E1 leaves keep their flip: the semantic redraw
// gives the renderer's own pixels, and so does a midpoint frame.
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

// An 8-bit page at (640, 0) whose texel (u, v) is index (u + 3v) & 255, and
// a 4-bit page at (768, 0) whose texel is index (u + v) & 15; every CLUT
// entry is a colour of its own.
constexpr uint32_t kPage8 = 10 | 1 << 7, kPage4 = 12;
constexpr int kClut8Y = 500, kClut4Y = 501;

uint16_t clut8(int i) { return uint16_t(0x0400 + i); }
uint16_t clut4(int i) { return uint16_t(0x2001 + i); }

uint16_t texel(bool four_bit, int u, int v) {
  return four_bit ? clut4((u + v) & 15) : clut8((u + 3 * v) & 255);
}

void pages() {
  std::vector<uint16_t> eight(128 * 256), four(64 * 256);
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) {
      eight[size_t(v) * 128 + u / 2] |= uint16_t(((u + 3 * v) & 255) << ((u & 1) * 8));
      four[size_t(v) * 64 + u / 4] |= uint16_t(((u + v) & 15) << ((u & 3) * 4));
    }
  upload(640, 0, 128, 256, eight);
  upload(768, 0, 64, 256, four);
  std::vector<uint16_t> c8(256), c4(16);
  for (int i = 0; i < 256; ++i) c8[i] = clut8(i);
  for (int i = 0; i < 16; ++i) c4[i] = clut4(i);
  upload(0, kClut8Y, 256, 1, c8);
  upload(0, kClut4Y, 16, 1, c4);
}

struct Case {
  const char* name;
  uint32_t flip;  // E1 bits 12 (x) and 13 (y)
  bool four_bit;
  uint32_t op;    // 0x65 variable, 0x75 8 x 8, 0x6D 1 x 1 (raw texels), 0x2D a quad
  int u, v, w, h;
  std::vector<int> us, vs;  // the texel column of each pixel column, row of each row
};

const Case kCases[] = {
    {"none, 8-bit", 0, false, 0x65, 10, 20, 4, 3, {10, 11, 12, 13}, {20, 21, 22}},
    {"x, 8-bit", 1, false, 0x65, 10, 20, 4, 3, {10, 9, 8, 7}, {20, 21, 22}},
    {"y, 8-bit", 2, false, 0x65, 10, 20, 4, 3, {10, 11, 12, 13}, {20, 19, 18}},
    {"xy, 8-bit", 3, false, 0x65, 10, 20, 4, 3, {10, 9, 8, 7}, {20, 19, 18}},
    {"x, 4-bit, u wraps below 0", 1, true, 0x65, 1, 20, 4, 3, {1, 0, 255, 254}, {20, 21, 22}},
    {"xy, 4-bit, u and v wrap", 3, true, 0x65, 1, 1, 4, 3, {1, 0, 255, 254}, {1, 0, 255}},
    {"none, 8-bit, u wraps past 255", 0, false, 0x65, 254, 20, 4, 3, {254, 255, 0, 1}, {20, 21, 22}},
    {"x, 8-bit, 8 x 8", 1, false, 0x75, 40, 5, 8, 8, {40, 39, 38, 37, 36, 35, 34, 33}, {5, 6, 7, 8, 9, 10, 11, 12}},
    {"y, 4-bit, 8 x 8", 2, true, 0x75, 3, 4, 8, 8, {3, 4, 5, 6, 7, 8, 9, 10}, {4, 3, 2, 1, 0, 255, 254, 253}},
    {"xy, 4-bit, 1 x 1", 3, true, 0x6D, 7, 9, 1, 1, {7}, {9}},
    {"xy set, a quad", 3, false, 0x2D, 10, 20, 4, 3, {10, 11, 12, 13}, {20, 21, 22}},
};

int case_x(size_t k) { return 8 + 24 * int(k); }
constexpr int kY = 8;

uint32_t mode_word(const Case& c) { return 0xE1000000 | c.flip << 12 | (c.four_bit ? kPage4 : kPage8); }

// Case k's drawing command, dx pixels right of its place.
std::vector<uint32_t> command(size_t k, int dx = 0) {
  const Case& c = kCases[k];
  const uint32_t page = c.four_bit ? kPage4 : kPage8, clut = clut_field(0, c.four_bit ? kClut4Y : kClut8Y);
  const int x = case_x(k) + dx;
  if (c.op == 0x2D)
    return {0x2D000000, xy(x, kY), tex(c.u, c.v, clut), xy(x + c.w, kY), tex(c.u + c.w, c.v, page), xy(x, kY + c.h),
            tex(c.u, c.v + c.h), xy(x + c.w, kY + c.h), tex(c.u + c.w, c.v + c.h)};
  if (c.op == 0x65) return {0x65000000, xy(x, kY), tex(c.u, c.v, clut), uint32_t(c.h) << 16 | uint32_t(c.w)};
  return {c.op << 24, xy(x, kY), tex(c.u, c.v, clut)};
}

void begin_cases() {
  words({0xE3000000, 0xE4000000 | 511u << 10 | 1023u, 0xE5000000});
  pages();
}

void draw_cases() {
  begin_cases();
  for (size_t k = 0; k < std::size(kCases); ++k) {
    words({mode_word(kCases[k])});
    words(command(k));
  }
  words({0xE1000000});
}

// Case k's mode word sent to the GPU, then its command decoded under the
// environment that leaves.
GpuSemanticDraw decoded(size_t k, int dx = 0) {
  words({mode_word(kCases[k])});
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
  } runs[] = {{"software", GR_BACKEND_SOFTWARE, 1}, {"OpenGL 1x", GR_BACKEND_OPENGL, 1}, {"OpenGL 2x", GR_BACKEND_OPENGL, 2}};
  for (const auto& r : runs) {
    gl_test::restart_on(r.backend, r.scale);
    draw_cases();
    const std::vector<uint16_t> vram = gl_test::vram_words();
    for (size_t k = 0; k < std::size(kCases); ++k) {
      const Case& c = kCases[k];
      for (int j = 0; j < c.h; ++j)
        for (int i = 0; i < c.w; ++i)
          EXPECT_EQ(vram[size_t(kY + j) * 1024 + size_t(case_x(k) + i)], texel(c.four_bit, c.us[i], c.vs[j]))
              << r.what << ", " << c.name << ", pixel " << i << "," << j;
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
  gl_test::gp0({0x02000000, 0x00000000, 0x00400200});  // clear the rows the cases use
  frame(8);
  gl_flush_batches();  // the copies wait in their targets' batch lanes until a flush
  const std::vector<uint16_t> mid = gl_test::framebuffer_words(g_glraster.phase_fbo[0], 0, 0, 512, 32);
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    for (int j = 0; j < c.h; ++j)
      for (int i = 0; i < c.w; ++i)
        EXPECT_EQ(mid[size_t(kY + j) * 512 + size_t(case_x(k) + 4 + i)], texel(c.four_bit, c.us[i], c.vs[j]))
            << c.name << ", pixel " << i << "," << j;
  }
}
