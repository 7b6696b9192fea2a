// The ordering of temporal candidates in the native view's list: each goes
// after the leading run of plain entries that lie at least as deep.
#include <gtest/gtest.h>

#include <vector>

#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/transactions/gl_semantic.h"
#include "tests/render/gl/semantic_fixture.h"

using namespace semantic_test;

namespace {

// A keyed quad (primitive `id`) whose vertices are projective at depth sz.
GpuSemanticDraw at_depth(uint32_t id, uint32_t sz) {
  GpuSemanticDraw d = keyed(quad(10, 10, 8, 8), 1, 2, id);
  for (auto& t : d.triangles)
    for (auto& v : t.v) v.in_range = 1, v.sz = sz;
  return d;
}

std::vector<uint32_t> order() {
  std::vector<uint32_t> out;
  for (int i = 0; i < g_glpending.pending_items; ++i)
    out.push_back(g_glpending.draws[size_t(i) * kGlPendingDrawStride].interpolation_index);
  return out;
}

class CandidateOrder : public ::testing::Test {
 protected:
  void SetUp() override { g_glpending.pending_items = 0; }
  void TearDown() override { g_glpending.pending_items = 0; }
  void plain(uint32_t id, uint32_t sz) {
    const GpuSemanticDraw d = at_depth(id, sz);
    ASSERT_EQ(gl_native_midpoint_append_item(&d, nullptr, 0, 0, 0, 0, nullptr), 0);
  }
  void candidate(uint32_t id, int bucket, int placed = 0) {
    const GpuSemanticDraw d = at_depth(id, 0);
    GlPendingTemporal t{};
    t.phase_mask = 1;
    t.depth_keys[0] = bucket;
    t.placed = placed;
    ASSERT_EQ(gl_native_midpoint_append_item(&d, &d, 1, 0, 0, 0, &t), 0);
  }
};

}  // namespace

TEST_F(CandidateOrder, CandidatesFollowTheRunAtLeastAsDeep) {
  // Plain entries back to front: buckets 12, 9, 6 (SZ 200, 150, 100).
  struct Case {
    int bucket;
    std::vector<uint32_t> want;
  } cases[] = {
      {9, {1, 2, 9, 3}},   // after the equal one
      {20, {9, 1, 2, 3}},  // nearer nothing: first
      {0, {1, 2, 3, 9}},   // behind everything: last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    g_glpending.pending_items = 0;
    plain(1, 200);
    plain(2, 150);
    plain(3, 100);
    candidate(9, c.bucket);
    gl_native_view_order_items(g_glpending.pending_items);
    EXPECT_EQ(order(), c.want);
  }
}

TEST_F(CandidateOrder, TwoCandidatesAreEachPlacedOnce) {
  candidate(8, 12);  // queued first, belongs after entry 1
  plain(1, 200);
  plain(2, 150);
  candidate(9, 9);
  gl_native_view_order_items(g_glpending.pending_items);
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 8, 2, 9}));
}

// A vanished draw merged back in was placed among the draws that survived
// it; its depth key is unknown (0) and must not send it behind the scene.
TEST_F(CandidateOrder, AMergedCandidateKeepsItsPlace) {
  plain(1, 200);
  candidate(8, 0, 1);
  plain(2, 150);
  candidate(9, 9);
  gl_native_view_order_items(g_glpending.pending_items);
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 8, 2, 9}));
}

// With several phases each phase draws its candidates where their depth in
// that phase puts them, against the depth of the others' phase copies; the
// list itself keeps its order.
TEST_F(CandidateOrder, EachPhaseDrawsItsCandidatesByTheirDepthInThePhase) {
  auto phased = [](uint32_t id, std::vector<uint32_t> sz) {
    const GpuSemanticDraw d = at_depth(id, sz[0]);
    std::vector<GpuSemanticDraw> copies;
    for (uint32_t z : sz) copies.push_back(at_depth(id, z));
    ASSERT_EQ(gl_native_midpoint_append_item(&d, copies.data(), int(copies.size()), 0, 0, 0, nullptr), 0);
  };
  auto candidate_in = [](uint32_t id, uint32_t mask, std::vector<int> keys, int placed = 0) {
    const GpuSemanticDraw d = at_depth(id, 0);
    std::vector<GpuSemanticDraw> copies(keys.size(), d);
    GlPendingTemporal t{};
    t.phase_mask = mask;
    t.placed = placed;
    for (size_t k = 0; k < keys.size(); ++k) t.depth_keys[k] = keys[k];
    ASSERT_EQ(gl_native_midpoint_append_item(&d, copies.data(), int(copies.size()), 0, 0, 0, &t), 0);
  };
  // Entry 1 comes nearer between the phases (buckets 12, then 6), entry 2
  // stays at 9; candidate 9 lies at 10 in both, candidate 8 is drawn in
  // phase 0 only, candidate 7 is a merged draw that keeps its place.
  candidate_in(9, 3, {10, 10});
  phased(1, {200, 100});
  candidate_in(7, 3, {0, 0}, 1);
  phased(2, {150, 150});
  candidate_in(8, 1, {20, 20});
  struct Case {
    int phase;
    std::vector<uint32_t> want;
  } cases[] = {
      {0, {8, 1, 9, 7, 2}},  // 8 nearest goes first, 9 after entry 1 (12 >= 10)
      {1, {9, 1, 7, 2, 8}},  // entry 1 is nearer than 9 now: 9 first; 8 stays put
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    int n = 0;
    const int32_t* order = gl_native_phase_draw_order(g_glpending.pending_items, c.phase, &n);
    std::vector<uint32_t> got;
    for (int k = 0; k < n; ++k)
      got.push_back(g_glpending.draws[size_t(order[k]) * kGlPendingDrawStride].interpolation_index);
    EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(order(), (std::vector<uint32_t>{9, 1, 7, 2, 8}));
}

TEST(DepthBucket, LargestProjectiveSzOverSixteenCappedAt239) {
  GpuSemanticDraw d = at_depth(1, 200);
  EXPECT_EQ(gl_native_depth_bucket(&d), 12);
  d.triangles[1].v[2].sz = 60000;
  EXPECT_EQ(gl_native_depth_bucket(&d), 239);
  for (auto& t : d.triangles)
    for (auto& v : t.v) v.in_range = 0;
  EXPECT_EQ(gl_native_depth_bucket(&d), -1);
}
