// VRAM-target draws through the reference pool: a frame of polygon draws
// whose textures and CLUTs lie where earlier draws wrote (and, for some,
// where they write themselves) leaves the same VRAM image and words, span
// marks, counters and recorded operations at 1, 2 and 4 threads as drawn
// one after another on the calling thread.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/native_gpu_fixture.h"
#include "render/native_gpu/raster/native_reference_pool.h"

namespace {

// A quad over [x0, x1) x [y0, y1) sampling texels (u0, v0) .. (u0 + 31, v0 + 31).
SourceCommitDraw quad(double x0, double y0, double x1, double y1, double u0, double v0, uint8_t r, uint8_t g,
                      uint8_t b, bool textured) {
  const FixtureCorner a[3] = {
      {x0, y0, u0, v0, r, g, b}, {x1, y0, u0 + 31, v0, r, g, b}, {x0, y1, u0, v0 + 31, r, g, b}};
  const FixtureCorner c[3] = {
      {x1, y0, u0 + 31, v0, r, g, b}, {x1, y1, u0 + 31, v0 + 31, r, g, b}, {x0, y1, u0, v0 + 31, r, g, b}};
  SourceCommitDraw d = fixture_triangle_draw(a, false, textured);
  d.primitive.triangles[1] = fixture_triangle_draw(c, false, textured).primitive.triangles[0];
  d.primitive.triangle_count = 2;
  return d;
}

struct Result {
  std::vector<uint32_t> vram32;
  std::vector<uint16_t> vram16;
  std::vector<uint16_t> row_marks;
  uint16_t band_marks[2];
  uint32_t draws;
  uint64_t pixels;
  uint32_t ops;
  std::vector<uint8_t> bytes;
  NativeReferencePoolStats stats;
};

// The frame: draws in rows spread over VRAM (so that every band gets work),
// some into the texture pages and CLUT rows later draws read, a few reading
// what they write themselves; flat, Gouraud, textured at every depth,
// blended, masked and dithered.
Result draw_frame() {
  Result out;
  std::vector<uint16_t> vram(1024 * 512);
  std::vector<uint32_t> vram32(1024 * 512);
  for (size_t i = 0; i < vram.size(); ++i) {
    const uint32_t w = uint32_t(i * 2654435761u) >> 16;
    vram[i] = i % 7 == 0 ? 0 : uint16_t(w);
    vram32[i] = native_pixel_from_15(vram[i]);
  }
  NativeReferenceTarget target{};
  native_reference_target_init(&target, vram32.data(), vram.data(), nullptr, 1024, 512);
  auto copy = std::unique_ptr<NativeSourceCopy, void (*)(void*)>(
      static_cast<NativeSourceCopy*>(calloc(1, sizeof(NativeSourceCopy))), free);
  auto h = std::unique_ptr<NativeHistory, void (*)(void*)>(
      static_cast<NativeHistory*>(calloc(1, sizeof(NativeHistory))), free);
  h->current_target = -1;
  NativeWorkItem* item = native_work_item_create(1, *copy, *h, 1, nullptr, false);
  EXPECT_NE(item, nullptr);
  if (!item) return out;
  NativeReferenceRenderer r{};
  native_reference_init(&r, copy.get(), &target, vram.data());
  r.work_item = item;
  uint32_t seed = 777;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  for (uint32_t i = 0; i < 600; ++i) {
    const uint32_t kind = next() % 8;
    double x = next() % 900, y = next() % 480;
    const double w = 4 + next() % 90, hh = 4 + next() % 40;
    const bool textured = kind != 0;
    // Texture pages in both bands; every tenth draw writes into page 12 of
    // band 1 or the CLUT row 480 that others read.
    const uint32_t page_x = 8 + next() % 8, page_y = next() % 2;
    if (i % 10 == 3) x = 768 + next() % 200, y = 256 + next() % 200;
    if (i % 10 == 7) x = next() % 500, y = 470;
    SourceCommitDraw d = quad(x, y, x + w, y + hh, next() % 200, next() % 200, uint8_t(next()), uint8_t(next()),
                              uint8_t(next()), textured);
    RenderMaterial& m = d.primitive.material;
    if (textured) {
      m.color_depth = next() % 3;
      m.page_x = uint16_t(i % 10 == 5 ? 12 : page_x), m.page_y = uint16_t(i % 10 == 5 ? 1 : page_y);
      m.clut_x = uint16_t(next() % 60 * 16), m.clut_y = uint16_t(i % 4 == 0 ? 480 : next() % 512);
    }
    // Some draws read the page they write: drawn in place, after the queue.
    if (i % 23 == 0 && textured) m.page_x = uint16_t(uint32_t(x) / 64), m.page_y = uint16_t(uint32_t(y) / 256);
    if (kind == 2) m.shading = 1;
    if (kind == 3 || i % 9 == 0) m.semi_transparent = 1, m.semi_transparency_mode = next() % 4;
    if (kind == 4) m.dither = 1, m.shading = 1;
    if (i % 11 == 0) m.set_mask = 1;
    if (i % 13 == 0) m.check_mask = 1;
    if (kind == 5) m.raw_texture = 1;
    m.texture_page = uint16_t(m.color_depth << 7 | m.semi_transparency_mode << 5 | m.page_y << 4 | m.page_x);
    EXPECT_TRUE(native_reference_pool_wait_texture(r.pool, d)) << i;
    EXPECT_TRUE(native_reference_draw_vram(&r, d, i)) << i << " blocker " << copy->blocker.code;
  }
  out.stats = native_reference_pool_stats();
  EXPECT_TRUE(native_reference_pool_drain(&r));
  out.vram32 = vram32, out.vram16 = vram;
  out.row_marks.assign(item->row_marks, item->row_marks + 512);
  memcpy(out.band_marks, item->band_marks, sizeof(out.band_marks));
  out.draws = copy->reference.draws, out.pixels = copy->reference.pixels;
  out.ops = item->op_count;
  out.bytes.assign(item->bytes, item->bytes + item->byte_count);
  native_work_item_free(item);
  return out;
}

class VramPoolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    native_reference_pool_stop();
    native_reference_pool_set_cores(0);
    native_reference_pool_vram_inline(0);
  }
};

TEST_F(VramPoolTest, BandsDrawWhatOneThreadDrawsInOrder) {
  native_reference_pool_vram_inline(1);
  const Result straight = draw_frame();
  native_reference_pool_vram_inline(0);
  ASSERT_GT(straight.pixels, 0u);
  EXPECT_EQ(straight.stats.vram_jobs, 0u);
  for (int cores : {4, 8, 16}) {
    native_reference_pool_stop();
    native_reference_pool_set_cores(cores);
    const Result pooled = draw_frame();
    SCOPED_TRACE(cores);
    EXPECT_GT(pooled.stats.vram_jobs, 500u);
    // Draws read what queued ones wrote and draws read what they write.
    EXPECT_GT(pooled.stats.vram_waits, 10u);
    EXPECT_TRUE(pooled.vram32 == straight.vram32);
    EXPECT_TRUE(pooled.vram16 == straight.vram16);
    EXPECT_TRUE(pooled.row_marks == straight.row_marks);
    EXPECT_EQ(pooled.band_marks[0], straight.band_marks[0]);
    EXPECT_EQ(pooled.band_marks[1], straight.band_marks[1]);
    EXPECT_EQ(pooled.draws, straight.draws);
    EXPECT_EQ(pooled.pixels, straight.pixels);
    EXPECT_EQ(pooled.ops, straight.ops);
    EXPECT_TRUE(pooled.bytes == straight.bytes);
  }
}

// A textured draw whose page a queued draw writes waits for it and samples
// what it wrote.
TEST_F(VramPoolTest, ATexturePageUnderAQueuedWriteWaitsForIt) {
  native_reference_pool_set_cores(16);
  std::vector<uint16_t> vram(1024 * 512, 0);
  std::vector<uint32_t> vram32(1024 * 512, 0);
  NativeReferenceTarget target{};
  native_reference_target_init(&target, vram32.data(), vram.data(), nullptr, 1024, 512);
  auto copy = std::unique_ptr<NativeSourceCopy, void (*)(void*)>(
      static_cast<NativeSourceCopy*>(calloc(1, sizeof(NativeSourceCopy))), free);
  NativeReferenceRenderer r{};
  native_reference_init(&r, copy.get(), &target, vram.data());
  native_reference_pool_force(1);
  // A flat white quad into page (10, 1), then a 15-bit textured quad at the
  // top of VRAM sampling it.
  SourceCommitDraw fill = quad(640, 256, 704, 320, 0, 0, 255, 255, 255, false);
  SourceCommitDraw use = quad(0, 0, 32, 32, 0, 0, 128, 128, 128, true);
  RenderMaterial& m = use.primitive.material;
  m.color_depth = 2, m.page_x = 10, m.page_y = 1, m.raw_texture = 1;
  m.texture_page = uint16_t(2u << 7 | 1u << 4 | 10u);
  ASSERT_TRUE(native_reference_draw_vram(&r, fill, 0));
  EXPECT_EQ(native_reference_pool_stats().vram_waits, 0u);
  ASSERT_TRUE(native_reference_pool_wait_texture(r.pool, use));
  EXPECT_EQ(native_reference_pool_stats().vram_waits, 1u);
  ASSERT_TRUE(native_reference_draw_vram(&r, use, 1));
  ASSERT_TRUE(native_reference_pool_drain(&r));
  native_reference_pool_force(0);
  EXPECT_EQ(native_reference_pool_stats().vram_jobs, 2u);
  EXPECT_EQ(vram[5 * 1024 + 5], 0x7FFF);
  EXPECT_EQ(vram32[5 * 1024 + 5], native_pixel_from_15(0x7FFF));
}

}  // namespace
