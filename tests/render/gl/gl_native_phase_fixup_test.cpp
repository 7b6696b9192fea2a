// The native view's phase fix-up on queued entries: shared corners, a flip
// that spreads the current geometry to what shares a corner with it, and a
// temporal candidate left out of the one phase where it turns over.
#include <gtest/gtest.h>

#include <vector>

#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/transactions/gl_semantic.h"
#include "tests/render/gl/semantic_fixture.h"

using namespace semantic_test;

namespace {

constexpr int kPhases = 3;

// A keyed triangle (0,0) (w,0) (0,h) shifted by x, whose vertex `anchored`
// carries corner (1, corner).
GpuSemanticDraw keyed_triangle(uint32_t primitive, double x, int anchored, uint32_t corner) {
  GpuSemanticDraw d = keyed(triangle({x, 0}, {x + 10, 0}, {x, 10}), 9, 4, primitive);
  GpuSemanticVertex& v = d.triangles[0].v[anchored];
  v.corner_identity_set = 1;
  v.corner_id = 1;
  v.corner_number = corner;
  return d;
}

// Phase copies moved right by `step` per phase; `flip` turns the copy of
// phase `flip_phase` over by moving its third vertex across the first edge.
std::vector<GpuSemanticDraw> copies(const GpuSemanticDraw& d, int step, int flip_phase) {
  std::vector<GpuSemanticDraw> out(kPhases, d);
  for (int p = 0; p < kPhases; ++p) {
    for (auto& v : out[p].triangles[0].v) v.x += (step * (p + 1)) << 16;
    if (p == flip_phase) out[p].triangles[0].v[2].y = -(10 << 16);
  }
  return out;
}

const GpuSemanticDraw& phase_copy(int entry, int phase) {
  return g_glpending.draws[size_t(entry) * kGlPendingDrawStride + 1 + phase];
}
const GpuSemanticDraw& current(int entry) { return g_glpending.draws[size_t(entry) * kGlPendingDrawStride]; }

class PhaseFixup : public ::testing::Test {
 protected:
  void SetUp() override { g_glpending.pending_items = 0; }
  void TearDown() override { g_glpending.pending_items = 0; }
  void queue(const GpuSemanticDraw& d, const std::vector<GpuSemanticDraw>& p, uint32_t mask = 0) {
    GlPendingTemporal t{};
    t.phase_mask = mask;
    ASSERT_EQ(gl_native_midpoint_append_item(&d, p.data(), kPhases, 0, 0, 0, mask ? &t : nullptr), 0);
  }
};

bool same_geometry(const GpuSemanticDraw& a, const GpuSemanticDraw& b) {
  for (int k = 0; k < 3; ++k)
    if (a.triangles[0].v[k].x != b.triangles[0].v[k].x || a.triangles[0].v[k].y != b.triangles[0].v[k].y) return false;
  return true;
}

}  // namespace

TEST_F(PhaseFixup, AFlipSpreadsTheCurrentGeometryToWhatSharesItsCorner) {
  // Entry 0 shares corner 5 (its vertex 1) with entry 1's vertex 0; entry 1
  // turns over at phase 2 through an unkeyed vertex, which no snap mends.
  const GpuSemanticDraw a = keyed_triangle(1, 0, 1, 5), b = keyed_triangle(2, 10, 0, 5);
  const std::vector<GpuSemanticDraw> pa = copies(a, 2, -1), pb = copies(b, 2, 2);
  queue(a, pa);
  queue(b, pb);
  GlNativeFixupCounts counts{};
  ASSERT_EQ(gl_native_phase_fixup(2, kPhases, &counts), 0);
  EXPECT_TRUE(same_geometry(phase_copy(0, 2), current(0)));
  EXPECT_TRUE(same_geometry(phase_copy(1, 2), current(1)));
  EXPECT_EQ(counts.replaced, 2u);
  for (int p = 0; p < 2; ++p) {
    EXPECT_TRUE(same_geometry(phase_copy(0, p), pa[p])) << p;
    EXPECT_FALSE(same_geometry(phase_copy(0, p), current(0))) << p;
  }
}

TEST_F(PhaseFixup, SharedCornersOfAFlippedTriangleLandOnTheCurrentPosition) {
  // Every corner of entry 1 is keyed: snapping them mends its flip, and the
  // corner it shares with entry 0 moves to the current position in entry 0
  // too, while entry 0's other vertices stay interpolated.
  GpuSemanticDraw a = keyed_triangle(1, 0, 1, 5), b = keyed_triangle(2, 10, 0, 5);
  for (int k = 1; k < 3; ++k) {
    GpuSemanticVertex& v = b.triangles[0].v[k];
    v.corner_identity_set = 1, v.corner_id = 1, v.corner_number = 10 + k;
  }
  const std::vector<GpuSemanticDraw> pa = copies(a, 2, -1), pb = copies(b, 2, 1);
  queue(a, pa);
  queue(b, pb);
  ASSERT_EQ(gl_native_phase_fixup(2, kPhases, nullptr), 0);
  EXPECT_TRUE(same_geometry(phase_copy(1, 1), current(1)));
  EXPECT_EQ(phase_copy(0, 1).triangles[0].v[1].x, current(0).triangles[0].v[1].x);
  EXPECT_EQ(phase_copy(0, 1).triangles[0].v[0].x, pa[1].triangles[0].v[0].x);
}

TEST_F(PhaseFixup, ACandidateThatTurnsOverIsLeftOutOfThatPhaseOnly) {
  const GpuSemanticDraw c = keyed_triangle(3, 0, 0, 7);
  queue(c, copies(c, 2, 1), 0x7);
  GlNativeFixupCounts counts{};
  ASSERT_EQ(gl_native_phase_fixup(1, kPhases, &counts), 0);
  EXPECT_EQ(g_glpending.items[0].phase_mask, 0x5u);
  EXPECT_EQ(counts.candidate_drops, 1u);
}

TEST(NativeCorners, AGenerationEmptiesTheSet) {
  gl_native_corner_new_generation();
  EXPECT_EQ(gl_native_corner_insert(1, 2, 3, 4), 1);
  EXPECT_EQ(gl_native_corner_insert(1, 2, 3, 4), 0);
  EXPECT_EQ(gl_native_corner_find(1, 2, 3, 4), 1);
  EXPECT_EQ(gl_native_corner_find(1, 2, 3, 5), 0);
  gl_native_corner_new_generation();
  EXPECT_EQ(gl_native_corner_find(1, 2, 3, 4), 0);
}
