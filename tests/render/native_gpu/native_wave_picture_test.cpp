// The field wave redrawn by the worker at scale 4 (SDL's offscreen driver on
// llvmpipe): a wave record of 17 rows whose columns sway sideways and whose
// rows read their source a few rows lower, drawn by `native_wave_render`
// over a grid in a 424-wide surface. Every span's centre shows the cell it
// copies; the picture is written as native_wave_scale4.png to be looked at.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "gl_test_context.h"
#include "gl_test_picture.h"
#include "native_worker_item.h"
#include "render/native_gpu/compile/native_wave.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/worker/native_programs.h"

namespace {

constexpr uint32_t kScale = 4, kWide = 424, kMargin = 52, kRows = 17 * 16;

// The grid: 16 x 16 cells of the target's column (cells counted from the
// margin), each a colour of its own, with dark borders.
uint32_t cell_colour(int cx, int cy) {
  const uint32_t r = uint32_t(60 + (cx * 37 & 127)), g = uint32_t(60 + (cy * 53 & 127)), b = uint32_t(90 + ((cx ^ cy) & 7) * 20);
  return r | g << 8 | b << 16 | 0xFFu << 24;
}
int floor_div16(int v) { return v >= 0 ? v / 16 : -((15 - v) / 16); }
uint32_t grid_pixel(int x, int y) {
  const int gx = x - int(kMargin);
  if ((gx & 15) == 0 || (y & 15) == 0) return 0xFF202020u;
  return cell_colour(floor_div16(gx), y / 16);
}

// Columns sway by -3..3 texels, rows read 0..2 rows lower.
NativeWaveRecord sway() {
  NativeWaveRecord w{};
  w.references = 1;
  w.wide_width = kWide, w.margin = kMargin, w.target_y = 0;
  NativeWaveColumns& c = w.current;
  const int k = (kMargin + 15) / 16;
  c.first = int16_t(-(k + 1)), c.count = int16_t(2 * k + 23), c.rows = 17;
  static const int kSway[4] = {0, 3, 0, -3};
  for (int i = 0; i < c.count; ++i) c.x[i] = int16_t(16 * (c.first + i) + kSway[i & 3]);
  for (int r = 0; r < 17; ++r)
    c.row[r] = NativeWaveRow{int16_t(16 * r), int16_t(16 * r + 16), int16_t(16 * r + r % 3), 0, int16_t(kRows - 1), 0, 1};
  return w;
}

class NativeWavePicture : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(native_programs_build());
  }
  void TearDown() override {
    native_targets_release_all();
    native_programs_release();
    GlTest::TearDown();
  }
};

TEST_F(NativeWavePicture, TheWaveAtScaleFourCopiesEveryCellToItsSwayedPlace) {
  // The ops as the compile records them: the grid staged into pass target
  // 1, then the wave.
  auto* built = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
  ASSERT_NE(built, nullptr);
  std::vector<uint32_t> grid(size_t(kWide) * kRows);
  for (uint32_t y = 0; y < kRows; ++y)
    for (uint32_t x = 0; x < kWide; ++x) grid[size_t(y) * kWide + x] = grid_pixel(int(x), int(y));
  NativeWorkOp* stage = native_work_push_op(built, NATIVE_OP_WRITE_IMAGE);
  ASSERT_NE(stage, nullptr);
  stage->target = 1, stage->w = kWide, stage->h = kRows;
  ASSERT_TRUE(native_byte_buffer_append(built, grid.data(), grid.size() * 4, &built->ops[0].byte_offset));
  const NativeWaveRecord record = sway();
  ASSERT_TRUE(native_wave_render(built, 1, &record, 1.0f));

  Item w(kScale);
  w.size(1, kWide, kRows);
  w.item.discontinuity = 1;
  w.ops.assign(built->ops, built->ops + built->op_count);
  w.bytes.assign(built->bytes, built->bytes + built->byte_count);
  native_work_item_free(built);
  ASSERT_TRUE(w.run());

  const NativeRenderTarget& t = w.pass(1);
  ASSERT_EQ(t.width, kWide * kScale);
  ASSERT_EQ(t.height, kRows * kScale);
  std::vector<uint8_t> rgba(size_t(t.width) * t.height * 4);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  g_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  g_gl.ReadPixels(0, 0, GLsizei(t.width), GLsizei(t.height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &rgba[(size_t(y) * t.width + x) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  };
  // Each span's centre shows the centre of the cell it copies.
  const NativeWaveColumns& c = record.current;
  int checked = 0;
  for (int r = 0; r < 17; ++r)
    for (int i = 0; i + 1 < c.count; ++i) {
      const double centre = kMargin + (c.x[i] + c.x[i + 1]) / 2.0;
      if (centre < 1 || centre > kWide - 1) continue;
      const uint32_t X = uint32_t(centre * kScale), Y = uint32_t((16 * r + 8) * kScale);
      ASSERT_EQ(at(X, Y), cell_colour(c.first + i, r) & 0xFFFFFFu) << "row " << r << " column " << i;
      ++checked;
    }
  EXPECT_GT(checked, 17 * 25);
  // Where a column sways right, the grid line follows it: the line left of
  // column 5 (x 16 (first + 5) + 3 = 3) sits 3 texels right of the grid's own.
  const uint32_t line = uint32_t(kMargin + 16 * (c.first + 5) + 3) * kScale;
  EXPECT_EQ(at(line + 1, 8 * kScale), 0x202020u);
  EXPECT_NE(at(line - 3 * kScale + 1, 8 * kScale), 0x202020u);

  // The picture, top row first.
  std::vector<uint8_t> bottom_up(rgba.size());
  const size_t stride = size_t(t.width) * 4;
  for (uint32_t y = 0; y < t.height; ++y)
    std::copy(rgba.begin() + y * stride, rgba.begin() + (y + 1) * stride, bottom_up.begin() + (t.height - 1 - y) * stride);
  EXPECT_TRUE(gl_test::write_png("native_wave_scale4.png", int(t.width), int(t.height), bottom_up));
}

}  // namespace
