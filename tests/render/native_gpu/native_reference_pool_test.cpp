// The reference pool on synthetic history-surface draws: the same pixels
// and counters at 1, 2 and 4 threads, the band split, the full ring, the
// pending-read waits, a failing job, and the stretched and anchored
// mappings into a 424-wide surface, and a mesh draw's triangles recorded
// for the GPU in surface coordinates.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "render/native_gpu/native_gpu_fixture.h"
#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/raster/native_recording.h"
#include "render/native_gpu/raster/native_reference_pool.h"

namespace {

constexpr uint16_t kWide = 424, kMargin = 52, kColumn = 320;

// A quad of two triangles over [x0, x1) x [y0, y1) (before the offset).
SourceCommitDraw quad(double x0, double y0, double x1, double y1, uint8_t r, uint8_t g, uint8_t b,
                      bool textured = false) {
  const FixtureCorner a[3] = {{x0, y0, 0, 0, r, g, b}, {x1, y0, 31, 0, r, g, b}, {x0, y1, 0, 31, r, g, b}};
  const FixtureCorner c[3] = {{x1, y0, 31, 0, r, g, b}, {x1, y1, 31, 31, r, g, b}, {x0, y1, 0, 31, r, g, b}};
  SourceCommitDraw d = fixture_triangle_draw(a, false, textured);
  d.primitive.triangles[1] = fixture_triangle_draw(c, false, textured).primitive.triangles[0];
  d.primitive.triangle_count = 2;
  return d;
}

struct Frame {
  std::vector<uint32_t> surface = std::vector<uint32_t>(size_t(kWide) * 512, 0);
  std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, 0);
  std::vector<uint32_t> vram32 = std::vector<uint32_t>(1024 * 512, 0);
  NativeReferenceTarget vram_target{};
  NativeReferenceRenderer r{};
  NativeReferenceCounters counters{};
  NativeBlocker blocker{};
  Frame() {
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t((i * 2654435761u) >> 17) & 0x7FFF;
    native_reference_target_init(&vram_target, vram32.data(), nullptr, nullptr, 1024, 512);
    native_reference_init(&r, nullptr, &vram_target, vram.data());
    r.counters = &counters;
    r.blocker = &blocker;
  }
  NativeSurfaceView view() { return NativeSurfaceView{0, kColumn, 0, 512, surface.data(), nullptr}; }
  bool draw(const SourceCommitDraw& d, uint32_t index, uint32_t native_flag = 0) {
    return native_reference_render_surface(&r, kWide, kMargin, view(), d, index, native_flag, 0);
  }
};

// The history-surface draws of one synthetic frame: flat and textured
// quads, blended ones over them, in classes 0, 1 and 2.
void draw_frame(Frame& f, int quads) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  for (int i = 0; i < quads; ++i) {
    const double x = next() % 300, y = next() % 480, w = 4 + next() % 60, h = 4 + next() % 60;
    SourceCommitDraw d = quad(x, y, x + w, y + h, uint8_t(next()), uint8_t(next()), uint8_t(next()), i % 3 == 0);
    d.classification = uint8_t(i % 3);
    RenderMaterial& m = d.primitive.material;
    if (i % 5 == 1) m.semi_transparent = 1, m.semi_transparency_mode = uint32_t(i % 4);
    if (m.textured) m.page_x = uint16_t(i % 16);
    m.texture_page = uint16_t(m.color_depth << 7 | m.semi_transparency_mode << 5 | m.page_y << 4 | m.page_x);
    ASSERT_TRUE(f.draw(d, uint32_t(i), uint32_t(i & 1))) << i << " blocker " << f.blocker.code;
  }
}

class ReferencePoolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    native_reference_pool_stop();
    native_reference_pool_force(0);
    native_reference_pool_set_cores(0);
    native_reference_pool_fail_job(-1);
  }
  void use_pool(int cores) {
    native_reference_pool_stop();
    native_reference_pool_set_cores(cores);
    native_reference_pool_force(1);
  }
};

TEST_F(ReferencePoolTest, ThreadCountsAndBands) {
  struct Case {
    int cores;
    uint32_t threads;
  };
  for (const Case& c : {Case{4, 1}, Case{5, 1}, Case{6, 2}, Case{8, 2}, Case{11, 2}, Case{12, 4}, Case{15, 4}})
    EXPECT_EQ(native_reference_threads_for(c.cores), c.threads) << c.cores;
  NativeReferenceTarget t{};
  t.height = 240;
  t.desc.flags = 1, t.desc.sub_y = 16;
  int32_t first, last;
  native_reference_band(2, 0, t, &first, &last);
  EXPECT_EQ(first, INT_MIN);
  EXPECT_EQ(last, 16 + 120 - 1);
  native_reference_band(2, 1, t, &first, &last);
  EXPECT_EQ(first, 136);
  EXPECT_EQ(last, INT_MAX);
  native_reference_band(4, 2, t, &first, &last);
  EXPECT_EQ(first, 16 + 120);
  EXPECT_EQ(last, 16 + 180 - 1);
  // With 8 cores the pool runs 2 threads.
  use_pool(8);
  Frame f;
  ASSERT_TRUE(f.draw(quad(0, 0, 10, 10, 255, 0, 0), 0));
  EXPECT_EQ(native_reference_pool_stats().threads, 2u);
  EXPECT_TRUE(native_reference_pool_drain(&f.r));
}

TEST_F(ReferencePoolTest, SameSurfacesAndCountersAtEveryThreadCount) {
  Frame direct;
  draw_frame(direct, 400);
  for (int cores : {4, 8, 15}) {
    SCOPED_TRACE(cores);
    use_pool(cores);
    Frame f;
    draw_frame(f, 400);
    ASSERT_TRUE(native_reference_pool_drain(&f.r));
    EXPECT_EQ(f.surface, direct.surface);
    EXPECT_EQ(f.counters.depth_tests, direct.counters.depth_tests);
    EXPECT_EQ(f.counters.depth_writes, direct.counters.depth_writes);
  }
  int drawn = 0;
  for (uint32_t p : direct.surface) drawn += p != 0;
  EXPECT_GT(drawn, 10000);  // the frame covers much of the surface
}

// The history's share of a draw lands in the source copy's counters: one
// per surface drawn, apart for marked draws, with the depth compare modes
// while the history carries depth planes.
TEST_F(ReferencePoolTest, HistoryDrawsAreCountedInTheSourceCopy) {
  Frame f;
  std::unique_ptr<NativeSourceCopy, void (*)(void*)> copy(
      static_cast<NativeSourceCopy*>(calloc(1, sizeof(NativeSourceCopy))), free);
  f.r.copy = copy.get();
  std::unique_ptr<NativeHistory, void (*)(void*)> h(static_cast<NativeHistory*>(calloc(1, sizeof(NativeHistory))),
                                                    free);
  h->wide_width = kWide, h->margin = kMargin, h->depth_plane = 1, h->current_target = -1;
  h->target_count = 2;
  for (uint16_t k = 0; k < 2; ++k) h->targets[k].x = uint16_t(k * kColumn), h->targets[k].w = kColumn;
  for (NativeTarget& t : h->targets) t.h = 240;
  // A drawing area across both columns: two surfaces.
  SourceCommitDraw d = quad(300, 10, 340, 20, 255, 0, 0);
  d.primitive.reserved = 2;  // depth compare mode 2
  ASSERT_TRUE(native_reference_queue_history_draw(&f.r, h.get(), d, 0, 0));
  EXPECT_EQ(copy->history_surfaces, 2u);
  EXPECT_EQ(copy->history_marked_surfaces, 0u);
  EXPECT_EQ(copy->history_cpu_draws, 2u);
  d.primitive.reserved = 7;  // a mode above 2 counts as 0
  SourceCommitDraw left = quad(10, 10, 20, 20, 0, 255, 0);
  left.primitive.material.area_right = kColumn - 1;  // the drawing area decides the overlap: one surface
  ASSERT_TRUE(native_reference_queue_history_draw(&f.r, h.get(), left, 1, 1));
  ASSERT_TRUE(native_reference_queue_history_draw(&f.r, h.get(), d, 2, 1));
  EXPECT_EQ(copy->history_surfaces, 5u);
  EXPECT_EQ(copy->history_marked_surfaces, 3u);
  EXPECT_EQ(copy->history_depth_modes[0], 2u);  // the quad's mode 0 and mode 7
  EXPECT_EQ(copy->history_depth_modes[2], 1u);
  native_history_release(h.get());
}

TEST_F(ReferencePoolTest, FullRingDrainsBeforeTheNextJob) {
  use_pool(8);
  Frame f;
  for (uint32_t i = 0; i < 4096; ++i) ASSERT_TRUE(f.draw(quad(i % 300, 0, i % 300 + 2, 2, 9, 9, 9), i));
  EXPECT_EQ(native_reference_pool_stats().drains, 0u);
  ASSERT_TRUE(f.draw(quad(0, 0, 2, 2, 9, 9, 9), 4096));
  EXPECT_EQ(native_reference_pool_stats().drains, 1u);
  EXPECT_EQ(native_reference_pool_stats().jobs, 4097u);
  EXPECT_TRUE(native_reference_pool_drain(&f.r));
}

TEST_F(ReferencePoolTest, WritesWaitOnlyOverPagesAQueuedJobSamples) {
  use_pool(8);
  Frame f;
  SourceCommitDraw d = quad(0, 0, 16, 16, 128, 128, 128, true);
  d.primitive.material.page_x = 5;  // words 320..383 of rows 0..255
  d.primitive.material.texture_page = 2u << 7 | 5;
  ASSERT_TRUE(f.draw(d, 0));
  NativeReferencePool* pool = f.r.pool;
  ASSERT_NE(pool, nullptr);
  const NativeReferencePoolStats before = native_reference_pool_stats();
  EXPECT_TRUE(native_reference_pool_wait_rect(pool, 640, 10, 700, 20));  // untouched page
  EXPECT_TRUE(native_reference_pool_wait_rect(pool, 330, 300, 340, 310));  // the other band
  EXPECT_EQ(native_reference_pool_stats().waits, before.waits);
  EXPECT_EQ(native_reference_pool_stats().waits_skipped, before.waits_skipped + 2);
  EXPECT_TRUE(native_reference_pool_wait_rect(pool, 330, 10, 340, 20));  // the sampled page
  EXPECT_EQ(native_reference_pool_stats().waits, before.waits + 1);
  EXPECT_TRUE(native_reference_pool_wait_rect(pool, 330, 10, 340, 20));  // nothing queued reads it now
  EXPECT_EQ(native_reference_pool_stats().waits, before.waits + 1);
  EXPECT_TRUE(native_reference_pool_drain(&f.r));
}

TEST_F(ReferencePoolTest, AFailingJobFailsTheDrainWithItsBlocker) {
  use_pool(15);
  native_reference_pool_fail_job(7);
  Frame f;
  for (uint32_t i = 0; i < 40; ++i) ASSERT_TRUE(f.draw(quad(0, 0, 300, 400, 50, 60, 70), i));
  EXPECT_FALSE(native_reference_pool_drain(&f.r));
  EXPECT_NE(f.blocker.code, 0u);
  EXPECT_EQ(f.blocker.index, 7u);
  EXPECT_EQ(f.r.pool, nullptr);  // detached
}

// The row of the surface a mapping case lands in: its first and last
// covered x (-1 when none).
std::pair<int, int> covered(const Frame& f, int y) {
  int first = -1, last = -1;
  for (int x = 0; x < kWide; ++x)
    if (f.surface[size_t(y) * kWide + x]) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

TEST_F(ReferencePoolTest, StretchedAndAnchoredMappings) {
  struct Case {
    const char* name;
    double x0, x1;
    uint8_t cls;
    uint32_t native_flag;
    int first, last;
  };
  const Case cases[] = {
      {"stretched across the column", 0, 320, 1, 1, 0, 423},
      {"world, shifted by the margin", 10, 30, 0, 0, 62, 81},
      // Right half: anchored at its right edge, width kept, moved by
      // 424 x 300 / 320 - 300 = 97.5 (16.16): pixels 377.5 .. 397.5.
      {"anchored right", 280, 300, 2, 1, 378, 397},
      // Left half: anchored at its left edge, moved by 424 x 20 / 320 - 20 = 6.5.
      {"anchored left", 20, 40, 2, 1, 27, 46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    SourceCommitDraw d = quad(c.x0, 100, c.x1, 110, 200, 100, 50);
    d.classification = c.cls;
    ASSERT_TRUE(f.draw(d, 0, c.native_flag));
    EXPECT_EQ(covered(f, 105), std::make_pair(c.first, c.last));
  }
}

// A mesh draw's triangles reach the surface's staging target as one mesh
// operation with their corners mapped like the draw's (shifted by the
// margin); no CPU pixel is drawn, and a renderer that is not GPU-only
// records nothing.
TEST_F(ReferencePoolTest, MeshTrianglesAreRecordedForTheGpuInSurfaceCoordinates) {
  for (const bool gpu_only : {true, false}) {
    SCOPED_TRACE(gpu_only ? "GPU-only" : "CPU renderer");
    Frame f;
    const SourceCommitDraw d = quad(10, 100, 30, 110, 200, 100, 50);
    NativeMeshPrimitive mesh[2];
    for (int k = 0; k < 2; ++k) mesh[k] = {d.primitive.triangles[k], native_mesh_material(d.primitive.material)};
    auto* item = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
    ASSERT_NE(item, nullptr);
    f.r.work_item = item;
    f.r.work_target = 1;
    f.r.gpu_only = gpu_only ? 1 : 0;
    f.r.mesh = mesh, f.r.mesh_count = 2;
    ASSERT_TRUE(f.draw(d, 0));
    EXPECT_EQ(covered(f, 105), std::make_pair(-1, -1)) << "meshes draw nothing on the CPU";
    if (!gpu_only) {
      EXPECT_EQ(item->op_count, 0u);
    } else {
      ASSERT_EQ(item->op_count, 1u);
      const NativeWorkOp& op = item->ops[0];
      EXPECT_EQ(op.kind, NATIVE_OP_DRAW_PRIMITIVES);
      EXPECT_EQ(op.target, 1u);
      EXPECT_EQ(op.y, 0) << "row origin";
      ASSERT_EQ(op.count, 2u);
      ASSERT_LE(op.byte_offset + 2 * sizeof(NativeMeshPrimitive), item->byte_count);
      const auto* recorded = reinterpret_cast<const NativeMeshPrimitive*>(item->bytes + op.byte_offset);
      const int32_t shift = int32_t(kMargin) * 65536;
      for (int k = 0; k < 2; ++k)
        for (int v = 0; v < 3; ++v) {
          const RenderVertex& want = d.primitive.triangles[k].vertices[v];
          const RenderVertex& got = recorded[k].triangle.vertices[v];
          EXPECT_EQ(got.x, want.x + shift) << k << "." << v;
          EXPECT_EQ(got.y, want.y) << k << "." << v;
        }
      // The column's whole area, moved by the margin.
      EXPECT_EQ(op.draw.primitive.material.area_left, kMargin);
      EXPECT_EQ(op.draw.primitive.material.area_right, kColumn - 1 + kMargin);
    }
    native_work_item_free(item);
  }
}

}  // namespace
