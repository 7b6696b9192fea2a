// Retired draws: draws of the frame before the sealed one that the sealed
// frame did not consume, re-projected toward the anchors of their corners.
#include <gtest/gtest.h>

#include <vector>

#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/native_view/gl_retired_failures.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/workload/semantic_workload.h"
#include "tests/render/gl/semantic_fixture.h"

using namespace semantic_test;

namespace {

// A keyed triangle of producer 5 whose corners have identities and whose
// first vertex carries projection inputs.
GpuSemanticDraw object_draw(uint64_t scene, GpuSemanticDraw shape = triangle({10, 10}, {40, 10}, {10, 40})) {
  GpuSemanticDraw d = cornered(keyed(shape, scene, 5, 1), 77, 0);
  d.triangles[0].v[0].in_range = 1;
  return d;
}

// Anchors of the draw's corners, moved by dx pixels; `skip` corners left out
// (by vertex index).
std::vector<GpuSemanticAnchor> anchors_for(const GpuSemanticDraw& d, double dx, std::vector<int> skip = {}) {
  std::vector<GpuSemanticAnchor> out;
  const int n = d.triangle_count * 3;
  for (int i = 0; i < n; ++i) {
    bool skipped = false;
    for (int s : skip) skipped |= s == i;
    const GpuSemanticVertex& v = d.triangles[i / 3].v[i % 3];
    if (skipped) continue;
    out.push_back(anchor(d, v.corner_id, v.corner_number, {v.x / 65536.0 + dx, v.y / 65536.0}));
  }
  return out;
}

class SemanticRetired : public ::testing::Test {
 protected:
  void SetUp() override { gpu_semantic_workload_reset(); }
  void TearDown() override { gpu_semantic_workload_reset(); }

  // Frame 1 draws `retired` and `other`; frame 2 only `other`, with anchors.
  void two_frames(const GpuSemanticDraw& retired, const GpuSemanticDraw& other,
                  const std::vector<GpuSemanticAnchor>& anchors) {
    GpuSemanticDraw out;
    ASSERT_EQ(gpu_semantic_workload_begin(), 0);
    ASSERT_EQ(gpu_semantic_workload_record(&retired, &out), 0);
    ASSERT_EQ(gpu_semantic_workload_record(&other, &out), 0);
    ASSERT_EQ(gpu_semantic_workload_seal(), 0);
    ASSERT_EQ(gpu_semantic_workload_begin(), 0);
    if (!anchors.empty()) {
      ASSERT_EQ(gpu_semantic_workload_record_anchors(anchors.data(), anchors.size()), 0);
    }
    ASSERT_EQ(gpu_semantic_workload_record(&other, &out), 0);
    ASSERT_EQ(gpu_semantic_workload_seal(), 0);
  }
};

GpuSemanticRetiredDiagnostics retired_diag(uint32_t producer = 0) {
  GpuSemanticRetiredDiagnostics d;
  gpu_semantic_workload_retired_diagnostics(producer, &d);
  return d;
}

const GpuSemanticDraw kOther = keyed(quad(100, 100, 10, 10), 1, 6, 1);

TEST_F(SemanticRetired, AnchoredDrawMovesTowardItsAnchors) {
  const GpuSemanticDraw x = object_draw(1);
  two_frames(x, kOther, anchors_for(x, 8));
  EXPECT_EQ(gpu_semantic_workload_retired_count(), 1u);
  GpuSemanticDraw out;
  uint64_t index = 99;
  ASSERT_EQ(gpu_semantic_workload_retired(0, &out, &index), 0);
  EXPECT_EQ(index, 0u);
  GpuSemanticDraw phases[3];
  ASSERT_EQ(gpu_semantic_workload_retired_phases(0, 4, phases, 3, &index), 0);
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(phases[p].triangles[0].v[1].x, fx(40 + 8.0 * (p + 1) / 4)) << p;
  const GpuSemanticRetiredDiagnostics d = retired_diag();
  EXPECT_EQ(d.candidates, 1u);
  EXPECT_EQ(d.reprojectable, 1u);
  EXPECT_EQ(retired_diag(6).candidates, 0u);  // the producer filter
}

TEST_F(SemanticRetired, ObjectGoneWithoutAnchorsIsNoCandidate) {
  two_frames(object_draw(2), kOther, {});
  EXPECT_EQ(retired_diag().candidates, 0u);
  EXPECT_EQ(gpu_semantic_workload_retired_count(), 0u);
}

TEST_F(SemanticRetired, CornerWithoutAnchorIsMissing) {
  const GpuSemanticDraw x = object_draw(1);
  two_frames(x, kOther, anchors_for(x, 8, {2}));
  const GpuSemanticRetiredDiagnostics d = retired_diag();
  EXPECT_EQ(d.candidates, 1u);
  EXPECT_EQ(d.missing_anchors, 1u);
  EXPECT_EQ(d.reprojectable, 0u);
  EXPECT_EQ(d.missing_primitive, 1u);
  EXPECT_EQ(d.missing_anchor_a, 77u);
  EXPECT_EQ(d.missing_anchor_b, 2u);
  EXPECT_EQ(gpu_semantic_workload_retired_count(), 0u);
  GpuSemanticDraw out;
  uint64_t index;
  EXPECT_EQ(gpu_semantic_workload_retired(0, &out, &index), 4);
}

TEST_F(SemanticRetired, IssuesBeyondTheCapacityAreCounted) {
  // A quad whose corner 0 alone has an anchor: five vertices without one.
  const GpuSemanticDraw x = object_draw(1, quad(10, 10, 30, 30));
  two_frames(x, kOther, anchors_for(x, 8, {1, 2, 3, 4, 5}));
  GpuSemanticRetiredIssue issues[3] = {};
  EXPECT_EQ(gpu_semantic_workload_retired_issues(issues, 2), 5u);
  EXPECT_EQ(issues[0].code, 1u);
  EXPECT_EQ(issues[0].anchor_b, 1u);
  EXPECT_EQ(issues[1].code, 1u);
  EXPECT_EQ(issues[2].code, 0u);  // not written
  EXPECT_EQ(gpu_semantic_workload_retired_issues(nullptr, 2), 0u);
}

// The native view's merge hands at most 24,576 of the recorder's issues to
// the retired-failure store; the rest count as its overflow.
TEST_F(SemanticRetired, TheMergeCountsIssuesPastItsShareAsOverflow) {
  // 4,096 vanished quads, each corner anchored: every vertex lacks the
  // second position its anchor has (code 3), and corners 1..3 were drawn
  // under another offset than corner 0 (code 4): 6 + 5 issues a quad.
  constexpr int kQuads = 4096;
  std::vector<GpuSemanticAnchor> anchors;
  GpuSemanticDraw out;
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  for (int i = 0; i < kQuads; ++i) {
    GpuSemanticDraw x = cornered(keyed(quad(10, 10, 8, 8), 2, 5, uint32_t(i)), 77, uint32_t(i));
    x.triangles[0].v[0].in_range = 1;
    ASSERT_EQ(gpu_semantic_workload_record(&x, &out), 0) << i;
    for (uint32_t k = 0; k < 4; ++k) {
      GpuSemanticAnchor a = anchor(x, 77, 4 * uint32_t(i) + k, {10, 10});
      a.native_valid = 1;
      a.offset_x = k == 0 ? 0 : 1;
      anchors.push_back(a);
    }
  }
  ASSERT_EQ(gpu_semantic_workload_seal(), 0);
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  ASSERT_EQ(gpu_semantic_workload_record_anchors(anchors.data(), anchors.size()), 0);
  ASSERT_EQ(gpu_semantic_workload_record(&kOther, &out), 0);
  ASSERT_EQ(gpu_semantic_workload_seal(), 0);
  const uint64_t issues = gpu_semantic_workload_retired_issues(nullptr, 0);
  ASSERT_EQ(issues, uint64_t(kQuads) * 11);

  gl_retired_failure_reset();
  GlPendingItems& p = g_glpending;
  p.pending_items = 0;
  ASSERT_EQ(gl_native_midpoint_append_item(&kOther, nullptr, 0, 0, 0, 0, nullptr), 0);
  int count = p.pending_items;
  ASSERT_EQ(gl_native_merge_retired(&count), 0);
  uint64_t kept = 0;
  gl_retired_failure_store(&kept);
  EXPECT_EQ(kept, 24576u);
  EXPECT_EQ(gl_retired_failure_total(), issues);
  p.pending_items = 0;
  gl_retired_failure_reset();
}

TEST_F(SemanticRetired, NothingWhileRecording) {
  const GpuSemanticDraw x = object_draw(1);
  two_frames(x, kOther, anchors_for(x, 8));
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  EXPECT_EQ(gpu_semantic_workload_retired_count(), 0u);
  GpuSemanticDraw out[1];
  uint64_t index;
  EXPECT_EQ(gpu_semantic_workload_retired(0, out, &index), 2);
  EXPECT_EQ(gpu_semantic_workload_retired_phases(0, 2, out, 1, &index), 2);
  EXPECT_EQ(retired_diag().candidates, 0u);
  GpuSemanticRetiredIssue issue;
  EXPECT_EQ(gpu_semantic_workload_retired_issues(&issue, 1), 0u);
}

}  // namespace
