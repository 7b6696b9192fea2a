// The checks of the native view's first-phase geometry: a keyed corner two
// entries put at two places, and triangles that collapse or turn over.
#include <gtest/gtest.h>

#include <vector>

#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/native_view/gl_retired_failures.h"
#include "render/gl/transactions/gl_semantic.h"
#include "tests/render/gl/semantic_fixture.h"

using namespace semantic_test;

namespace {

class PhaseChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    g_glpending.pending_items = 0;
    gl_retired_failure_reset();
  }
  void TearDown() override {
    g_glpending.pending_items = 0;
    gl_retired_failure_reset();
  }
  // An entry with its first-phase copy (and a second equal to it).
  void queue(const GpuSemanticDraw& d, const GpuSemanticDraw& first) {
    const GpuSemanticDraw copies[2] = {first, first};
    ASSERT_EQ(gl_native_midpoint_append_item(&d, copies, 2, 0, 0, 0, nullptr), 0);
  }
  std::vector<uint32_t> reasons() {
    uint64_t kept = 0;
    const GlRetiredFailureEvent* e = gl_retired_failure_store(&kept);
    std::vector<uint32_t> out;
    for (uint64_t i = 0; i < kept; ++i) out.push_back(e[i].reason);
    return out;
  }
};

GpuSemanticDraw tri(uint32_t primitive, Pt a, Pt b, Pt c) { return keyed(triangle(a, b, c), 1, 4, primitive); }

}  // namespace

TEST_F(PhaseChecks, TrianglesThatCollapseOrTurnOver) {
  const GpuSemanticDraw d = tri(1, {0, 0}, {10, 0}, {0, 10});
  struct Case {
    Pt third;
    std::vector<uint32_t> want;
  } cases[] = {{{0, 12}, {}}, {{5, 0}, {14}}, {{0, -10}, {15}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.third.y);
    g_glpending.pending_items = 0;
    gl_retired_failure_reset();
    queue(d, tri(1, {0, 0}, {10, 0}, c.third));
    ASSERT_EQ(gl_native_check_phase_geometry(1), 0);
    EXPECT_EQ(reasons(), c.want);
  }
}

TEST_F(PhaseChecks, AKeyedCornerAtTwoFirstPhasePlacesIsAConflict) {
  // Entries 1 and 2 share corner (3, 9); in the first phase entry 2 puts it
  // 2 pixels right of where entry 1 does. Unkeyed draws are not checked.
  GpuSemanticDraw a = tri(1, {0, 0}, {10, 0}, {0, 10}), b = tri(2, {10, 0}, {20, 0}, {10, 10});
  for (GpuSemanticVertex* v : {&a.triangles[0].v[1], &b.triangles[0].v[0]})
    v->corner_identity_set = 1, v->corner_id = 3, v->corner_number = 9;
  queue(a, moved(a, 4, 0));
  GpuSemanticDraw b_first = moved(b, 4, 0);
  b_first.triangles[0].v[0].x += fx(2);
  queue(b, b_first);
  queue(b, b_first);
  g_glpending.draws[2 * kGlPendingDrawStride].interpolation_identity_set = 0;
  ASSERT_EQ(gl_native_check_phase_geometry(3), 0);
  ASSERT_EQ(reasons(), (std::vector<uint32_t>{13}));
  uint64_t kept = 0;
  const GlRetiredFailureEvent& e = gl_retired_failure_store(&kept)[0];
  EXPECT_EQ(e.primitive, 2u);
  EXPECT_EQ(e.value_a, fx(2));
  EXPECT_EQ(e.value_b, 0);
  // A new check starts a new generation: the same entries alone agree.
  gl_retired_failure_reset();
  g_glpending.pending_items = 1;
  ASSERT_EQ(gl_native_check_phase_geometry(1), 0);
  EXPECT_TRUE(reasons().empty());
}
