// The wave background capture: which tiles start, extend or discard a
// capture, and the row build's source and destination rows (inside rows,
// rows outside the column with and without an inside row's offset, the
// clip to VRAM's rows and the rows it refuses).
#include <gtest/gtest.h>

#include <vector>

#include "render/gl/midpoint/gl_midpoint.h"
#include "render/gl/gl_state.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace {

GpuSemanticVertex corner(int x, int y, int u, int v) {
  GpuSemanticVertex p{};
  p.x = x << 16, p.y = y << 16, p.u = u << 16, p.v = v << 16;
  return p;
}

// Background tile `index` at screen (x, y), 16 x 16 pixels showing texels
// (u, v) .. (u + 16, v + 16) of page 0.
GpuSemanticDraw tile(int index, int x, int y, int u = 0, int v = 0) {
  GpuSemanticDraw d{};
  d.kind = GPU_SEMANTIC_POLYGON;
  d.field_wave = 1;
  d.field_wave_column = uint16_t(index);
  d.textured = 1;
  d.depth = 2;
  d.draw_right = 1023;
  d.draw_bottom = 239;
  d.triangle_count = 2;
  const GpuSemanticVertex tl = corner(x, y, u, v), tr = corner(x + 16, y, u + 16, v),
                          bl = corner(x, y + 16, u, v + 16), br = corner(x + 16, y + 16, u + 16, v + 16);
  d.triangles[0].v[0] = tl, d.triangles[0].v[1] = tr, d.triangles[0].v[2] = bl;
  d.triangles[1].v[0] = bl, d.triangles[1].v[1] = tr, d.triangles[1].v[2] = br;
  return d;
}

class WaveCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_glr.nw_source_width = 320;
    gl_wave_tracker_clear();
    for (auto& band : g_glwavecap.offsets)
      for (GlWaveOffset& o : band) o = GlWaveOffset{-1, 0, 0};
  }
  void TearDown() override { g_glr.nw_source_width = saved_width_; }
  void offer(const GpuSemanticDraw& d) { gl_wave_capture_offer(&d, nullptr, 0, 0, 0); }
  const int saved_width_ = g_glr.nw_source_width;  // the other suites' view
};

// 340 tiles of which only row `r`'s (indices 20r .. 20r + 19) are visible.
std::vector<GlWaveTile> empty_rows() {
  std::vector<GlWaveTile> t(kGlWaveTiles);
  for (GlWaveTile& x : t) x = GlWaveTile{0, 16, 0, 0, 0, 0, 0, 0, 0, 240};
  return t;
}
void set_row(std::vector<GlWaveTile>& t, int r, int page_x, int v, int y0, int y1) {
  for (int i = 0; i < 20; ++i)
    t[r * 20 + i] = GlWaveTile{(19 - i) * 16, (19 - i) * 16 + 16, y0, y1, page_x, 0, 0, v, 0, 240};
}

}  // namespace

TEST_F(WaveCapture, ARepeatedIndexDiscardsTheCaptureAndTheNextTileStartsAgain) {
  const GlWaveCapture before = g_glwavecap;
  offer(tile(0, 0, 32));
  EXPECT_TRUE(g_glwavecap.capturing);
  EXPECT_EQ(g_glwavecap.tile_count, 1);
  EXPECT_EQ(g_glwave.armed, 1);
  offer(tile(0, 16, 32));
  EXPECT_FALSE(g_glwavecap.capturing);
  EXPECT_EQ(g_glwavecap.rejections, before.rejections + 1);
  offer(tile(5, 16, 32));
  EXPECT_TRUE(g_glwavecap.capturing);
  EXPECT_EQ(g_glwavecap.tile_count, 1);
  EXPECT_EQ(g_glwavecap.captures, before.captures + 2);
  // A tile of another column, then a draw that is no tile.
  const GpuSemanticDraw elsewhere = tile(6, 16, 32);
  gl_wave_capture_offer(&elsewhere, nullptr, 0, 320, 1);
  EXPECT_EQ(g_glwavecap.column_changes, before.column_changes + 1);
  EXPECT_FALSE(g_glwavecap.capturing);
  GpuSemanticDraw wide = tile(7, 0, 32);
  wide.triangles[0].v[1].x = wide.triangles[1].v[1].x = wide.triangles[1].v[2].x = 30 << 16;
  offer(tile(1, 0, 32));
  offer(wide);
  EXPECT_FALSE(g_glwavecap.capturing);
  EXPECT_EQ(g_glwavecap.rejections, before.rejections + 2);
}

TEST_F(WaveCapture, The340thTileBuildsTheRows) {
  const uint64_t builds = g_glwavecap.builds;
  for (int i = 0; i < kGlWaveTiles; ++i) offer(tile(i, (i % 20) * 16, (i / 20) * 16 + 32));
  EXPECT_TRUE(g_glwavecap.complete);
  EXPECT_EQ(g_glwavecap.builds, builds + 1);
  ASSERT_EQ(g_glwave.row_count[15], 17);
  const GlWaveRow& r = g_glwave.rows[15][3];
  EXPECT_EQ(r.x[0], 0);
  EXPECT_EQ(r.x[20], 320);
  EXPECT_EQ(r.right_src0, 0);
  EXPECT_EQ(r.right_dst0, 48);
  EXPECT_EQ(r.left_dst1, 64);
}

// A capture whose tiles came without phase copies cannot build phase rows
// from a tile that brings them: the other tiles' phase entries are stale.
TEST_F(WaveCapture, ATileWithOtherPhasesThanTheCaptureIsRejected) {
  const uint64_t builds = g_glwavecap.builds, rejections = g_glwavecap.rejections;
  for (int i = 0; i + 1 < kGlWaveTiles; ++i) offer(tile(i, (i % 20) * 16, (i / 20) * 16 + 32));
  const GpuSemanticDraw last = tile(kGlWaveTiles - 1, 19 * 16, 16 * 16 + 32);
  gl_wave_capture_offer(&last, &last, 1, 0, 0);
  EXPECT_FALSE(g_glwavecap.complete);
  EXPECT_EQ(g_glwavecap.builds, builds);
  EXPECT_EQ(g_glwavecap.rejections, rejections + 1);
}

TEST_F(WaveCapture, RowBuildTable) {
  struct Row {
    int page_x, v, y0, y1;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;  // rows 0.. in tile order; the others hidden
    int result;
    int stored;                    // row count
    int first[4];                  // first stored row: right src0, src1, dst0, dst1
  } cases[] = {
      {"inside row clipped at the top", {{0, 100, 24, 40}}, 1, 1, {108, 116, 0, 8}},
      {"outside row with texel v 40", {{512, 40, 50, 66}}, 0, 0, {}},
      {"outside row without an offset keeps its rows", {{512, 80, 50, 66}}, 1, 1, {208, 224, 50, 66}},
      // The inside row (second) is built first and gives the outside row
      // its offset: 150 - 32 - 100 = 18.
      {"outside row takes the inside row's offset", {{512, 0, 50, 66}, {0, 100, 150, 166}}, 1, 2, {100, 116, 118, 134}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::vector<GlWaveTile> t = empty_rows();
    for (size_t r = 0; r < c.rows.size(); ++r) set_row(t, int(r), c.rows[r].page_x, c.rows[r].v, c.rows[r].y0, c.rows[r].y1);
    ASSERT_EQ(gl_wave_build_rows(t.data(), 15, 0, 320), c.result);
    if (!c.result) continue;
    ASSERT_EQ(g_glwave.row_count[15], c.stored);
    const GlWaveRow& r = g_glwave.rows[15][0];
    EXPECT_EQ(r.right_src0, c.first[0]);
    EXPECT_EQ(r.right_src1, c.first[1]);
    EXPECT_EQ(r.right_dst0, c.first[2]);
    EXPECT_EQ(r.right_dst1, c.first[3]);
    // Tiles are sorted by x0.
    EXPECT_EQ(r.x[0], 0);
    EXPECT_EQ(r.x[1], 16);
  }
  // The second case of two rows: the outside row with the offset.
  std::vector<GlWaveTile> t = empty_rows();
  SetUp();
  set_row(t, 0, 512, 0, 50, 66);
  set_row(t, 1, 0, 100, 150, 166);
  ASSERT_EQ(gl_wave_build_rows(t.data(), 15, 0, 320), 1);
  EXPECT_EQ(g_glwave.rows[15][1].right_src0, 192);
  EXPECT_EQ(g_glwave.rows[15][1].right_dst0, 210);
}

TEST(WaveClip, PairsAreClippedInProportion) {
  struct Case {
    int dst[2], src[2], ok, want_dst[2], want_src[2];
  } cases[] = {
      {{-8, 8}, {100, 116}, 1, {0, 8}, {108, 116}},
      {{504, 520}, {0, 16}, 1, {504, 512}, {0, 8}},
      {{-4, 28}, {0, 16}, 1, {0, 28}, {2, 16}},  // half as many source rows: ceil(4 * 16 / 32)
      {{-20, -4}, {0, 16}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    int dst[2] = {c.dst[0], c.dst[1]}, src[2] = {c.src[0], c.src[1]};
    ASSERT_EQ(gl_wave_clip_pair(dst, src), c.ok) << c.dst[0];
    if (!c.ok) continue;
    EXPECT_EQ(dst[0], c.want_dst[0]);
    EXPECT_EQ(dst[1], c.want_dst[1]);
    EXPECT_EQ(src[0], c.want_src[0]);
    EXPECT_EQ(src[1], c.want_src[1]);
  }
}
