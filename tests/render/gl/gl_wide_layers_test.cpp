// Wide layer targets on a real context: their life cycle, clears, the
// repeat of batches into the current one, and the two readbacks with and
// without the fast path.
#include <vector>

#include "gl_test_context.h"
#include "render/gl/gl_state.h"
#include "render/gl/targets/gl_wide_layers.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"

using gl_test::rgb15;

namespace {

constexpr int kWidth = 426, kMargin = 53;

// The key's whole target as 0xFFRRGGBB.
std::vector<uint32_t> dump(int key, int* w = nullptr, int* h = nullptr) {
  const int s = g_glr.scale;
  std::vector<uint32_t> out(size_t(kWidth * s) * size_t(512 * s));
  int width = 0, height = 0;
  const int n = gr_wide_dump_full(out.data(), out.size(), &width, &height, key);
  EXPECT_EQ(n, width * height);
  if (w) *w = width;
  if (h) *h = height;
  return out;
}

uint32_t argb(uint16_t c) {
  auto ch = [](int v) { return uint32_t(v << 3); };  // a clear stores c << 3, as drawn pixels
  return 0xFF000000u | ch(c & 31) << 16 | ch((c >> 5) & 31) << 8 | ch((c >> 10) & 31);
}

}  // namespace

TEST_F(GlTest, ConfiguringWidthZeroReleasesEveryTargetAndTheMargin) {
  gr_wide_configure(kWidth, kMargin);
  for (int key : {0, 320, 640, 960}) EXPECT_EQ(gr_wide_set_target(key), 1) << key;
  EXPECT_EQ(g_glwide.targets_created, 4u);
  gr_wide_configure(0, 17);
  EXPECT_EQ(g_glwide.width, 0);
  EXPECT_EQ(g_glwide.margin, 0);
  EXPECT_EQ(g_glwide.current_fbo, 0u);
  for (int i = 0; i < kGlWideTargets; ++i) {
    EXPECT_EQ(g_glwide.fbo[i], 0u) << i;
    EXPECT_EQ(g_glwide.key[i], -1) << i;
  }
  // A new width releases too; the same width keeps the targets.
  gr_wide_configure(kWidth, kMargin);
  gr_wide_set_target(0);
  const uint32_t kept = g_glwide.fbo[0];
  gr_wide_configure(kWidth, 40);
  EXPECT_EQ(g_glwide.fbo[0], kept);
  EXPECT_EQ(g_glwide.margin, 40);
  gr_wide_configure(400, 40);
  EXPECT_EQ(g_glwide.fbo[0], 0u);
}

TEST_F(GlTest, AFifthKeyLeavesWideDrawingOff) {
  gr_wide_configure(kWidth, kMargin);
  for (int key : {0, 320, 640, 960}) gr_wide_set_target(key);
  EXPECT_EQ(gr_wide_set_target(100), 0);
  EXPECT_EQ(g_glwide.current_fbo, 0u);
  EXPECT_EQ(g_glwide.current_key, 100);
  // A known key is still found.
  EXPECT_EQ(gr_wide_set_target(640), 1);
  EXPECT_EQ(g_glwide.current_fbo, g_glwide.fbo[2]);
  gr_wide_disable_target();
  EXPECT_EQ(g_glwide.current_fbo, 0u);
}

TEST_F(GlTest, ClearsColourTheRowsAndMarginsClearOnlyTheirSides) {
  // Without the fast path the readback shows the target's own centre.
  gl_renderer_set_wide_fast(0);
  gr_wide_configure(kWidth, kMargin);
  gr_wide_clear(0, 10, 4, uint16_t(rgb15(31, 0, 0) | 0x8000));
  ASSERT_EQ(gr_wide_clear_margins(0, 12, 4, rgb15(0, 31, 0), 2), 1);
  const std::vector<uint32_t> img = dump(0);
  auto at = [&](int x, int y) { return img[size_t(y) * kWidth + x]; };
  EXPECT_EQ(at(0, 9), 0xFF000000u);
  EXPECT_EQ(at(200, 10), argb(rgb15(31, 0, 0)));
  EXPECT_EQ(at(kWidth - 1, 11), argb(rgb15(31, 0, 0)));
  EXPECT_EQ(at(0, 12), argb(rgb15(31, 0, 0))) << "left margin untouched";
  EXPECT_EQ(at(kWidth - kMargin, 12), argb(rgb15(0, 31, 0)));
  EXPECT_EQ(at(kWidth - kMargin - 1, 12), argb(rgb15(31, 0, 0)));
  EXPECT_EQ(at(kWidth - 1, 15), argb(rgb15(0, 31, 0)));
  EXPECT_EQ(at(kWidth - 1, 16), 0xFF000000u);
  gl_renderer_set_wide_fast(1);
}

TEST_F(GlTest, MarginsOfHalfTheWidthOrMoreClearNothing) {
  const struct {
    int margin, expect;
  } cases[] = {{0, 0}, {213, 0}, {300, 0}, {212, 1}};
  for (const auto& c : cases) {
    gr_wide_configure(0, 0);
    gr_wide_configure(kWidth, c.margin);
    gr_wide_set_target(0);
    EXPECT_EQ(gr_wide_clear_margins(0, 0, 512, rgb15(31, 31, 31), 3), c.expect) << c.margin;
    EXPECT_EQ(dump(0)[100], c.expect ? argb(rgb15(31, 31, 31)) : 0xFF000000u) << c.margin;
  }
}

TEST_P(GlScaleTest, WideFastGivesTheSameImageAndACentreThatFollowsVram) {
  gr_set_draw_area(0, 0, 1023, 511);
  // A primitive inside the display span and one in the left margin, drawn
  // into a target without and then with the fast path.
  auto draw = [] {
    gr_wide_set_target(0);
    gr_draw_flat_rect(20, 30, 40, 20, rgb15(0, 31, 0));
    gr_draw_flat_rect(-40, 60, 30, 60, rgb15(31, 0, 0));
    gr_wide_disable_target();
  };
  const int s = g_glr.scale, rows = 200 * s;
  std::vector<uint32_t> images[2];
  for (int fast = 0; fast < 2; ++fast) {
    gr_wide_configure(0, 0);
    gr_wide_configure(kWidth, kMargin);
    gl_renderer_set_wide_fast(fast);
    draw();
    images[fast].resize(size_t(kWidth * s) * rows);
    ASSERT_EQ(gr_render_wide_display(images[fast].data(), kWidth * s * 4, 0, 0, 200), kWidth * s * rows);
  }
  EXPECT_TRUE(images[0] == images[1]);
  EXPECT_EQ(images[1][size_t(70 * s) * kWidth * s + 20 * s], 0xFFF80000u) << "the margin was drawn";
  EXPECT_EQ(images[1][size_t(40 * s) * kWidth * s + (kMargin + 30) * s], 0xFF00F800u);
  // A CPU write into VRAM reaches the centre only through the fast path's
  // refresh.
  const uint16_t words[2] = {rgb15(31, 0, 31), rgb15(31, 0, 31)};
  gr_vram_transfer_in(5, 2, 2, 1, words);
  std::vector<uint32_t> after(size_t(kWidth * s) * s);
  ASSERT_GT(gr_render_wide_display(after.data(), kWidth * s * 4, 0, 2, 1), 0);
  EXPECT_EQ(after[(kMargin + 5) * s], 0xFFF800F8u);
  gl_renderer_set_wide_fast(0);
  const uint16_t black[2] = {0, 0};
  gr_vram_transfer_in(5, 2, 2, 1, black);
  ASSERT_GT(gr_render_wide_display(after.data(), kWidth * s * 4, 0, 2, 1), 0);
  EXPECT_EQ(after[(kMargin + 5) * s], 0xFFF800F8u) << "without the fast path the target keeps its own centre";
  gl_renderer_set_wide_fast(1);
}

// The dither follows the target's own pixels: with an odd margin its phase
// differs from that of the same VRAM columns. A grey of 16 with the table's
// negative offsets, which sit where x + y is even, gives 15 there and 16
// elsewhere.
TEST_P(GlScaleTest, DitherInTheWideTargetFollowsItsOwnPixels) {
  gr_set_draw_area(0, 0, 1023, 511);
  gpu_dithering_set(1);
  gr_set_dither(1);
  gl_renderer_set_wide_fast(0);
  gr_wide_configure(kWidth, kMargin);
  gr_wide_set_target(0);
  const uint16_t grey = rgb15(16, 16, 16);
  gr_draw_gouraud_triangle(20, 60, grey, 50, 60, grey, 20, 90, grey);
  gr_wide_disable_target();
  const int s = g_glr.scale, rows = 100 * s;
  std::vector<uint32_t> image(size_t(kWidth * s) * rows);
  ASSERT_EQ(gr_render_wide_display(image.data(), kWidth * s * 4, 0, 0, 100), kWidth * s * rows);
  for (int y = 61; y < 64; ++y)
    for (int x = kMargin + 21; x < kMargin + 25; ++x) {
      const uint32_t c = (x + y) % 2 == 0 ? 0x78 : 0x80;
      EXPECT_EQ(image[size_t(y * s) * kWidth * s + x * s], 0xFF000000u | c << 16 | c << 8 | c) << x << ", " << y;
    }
  gr_set_dither(0);
  gpu_dithering_set(0);
  gl_renderer_set_wide_fast(1);
}

TEST_P(GlScaleTest, DumpReadsTheRowsThatFitAndNothingForNoCapacity) {
  gr_wide_configure(kWidth, kMargin);
  gr_wide_clear(0, 0, 512, rgb15(0, 0, 31));
  const int s = g_glr.scale, width = kWidth * s;
  std::vector<uint32_t> buffer(size_t(width) * 3 + 5, 0x12345678u);
  int w = 0, h = 0;
  EXPECT_EQ(gr_wide_dump_full(buffer.data(), buffer.size(), &w, &h, 0), width * 3);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(buffer[size_t(width) * 3 - 1], argb(rgb15(0, 0, 31)));
  EXPECT_EQ(buffer[size_t(width) * 3], 0x12345678u) << "nothing past the rows read";
  buffer.assign(buffer.size(), 0x12345678u);
  w = h = -1;
  EXPECT_EQ(gr_wide_dump_full(buffer.data(), 0, &w, &h, 0), 0);
  EXPECT_EQ(buffer[0], 0x12345678u);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(gr_wide_dump_full(buffer.data(), size_t(width) - 1, &w, &h, 0), 0) << "not one whole row";
  EXPECT_EQ(gr_wide_dump_full(buffer.data(), buffer.size(), &w, &h, 320), 0) << "no target for the key";
  int full_w = 0, full_h = 0;
  dump(0, &full_w, &full_h);
  EXPECT_EQ(full_h, 512 * s);
}

TEST(GlWideLayers, NothingHappensWithoutARaster) {
  ASSERT_EQ(g_glr.raster_ready, 0);
  gl_wide_configure(kWidth, kMargin);
  EXPECT_EQ(g_glwide.width, 0);
  EXPECT_EQ(gl_wide_set_target(0), 0);
  uint32_t px[4];
  EXPECT_EQ(gl_render_wide_display(px, 16, 0, 0, 1), 0);
}
