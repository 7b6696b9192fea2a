// Motion evaluation and vertex projection over published records: the
// frame ends land on the guest's exact vertices, continuity, wrapped chains,
// phase checks, binding checks, the vertex cache against a fresh
// computation and its per-thread lifetime.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "motion_record_fixture.h"

namespace motion_test {
namespace {

struct Projected {
  int result;
  double phase[6][3], reference[6][3];
};

Projected project(const MotionEvaluation& ev, const MotionCommand& c) {
  Projected p{};
  p.result = od_render_motion_project(&ev, &c, p.phase, p.reference);
  return p;
}

std::unique_ptr<MotionEvaluation> evaluation() { return std::make_unique<MotionEvaluation>(); }

class MotionEvaluationTest : public MotionRecords {
 protected:
  // Two frames of a model in one mode, published in order; the command
  // binds the last (bindable) entry.
  void two_frames(uint32_t mode, uint64_t first_serial = 7, uint64_t second_serial = 8) {
    const MotionRecord a = model(mode, 0), b = model(mode, 1);
    previous = publish_held(a, first_serial);
    current = publish_held(b, second_serial);
    command = quad_command(current, b.entry_count - 1);
  }
  od_render_motion_handle previous{}, current{};
  MotionCommand command{};
};

// Every mode's pair at the frame ends and between them.
TEST_F(MotionEvaluationTest, FrameEndsLandOnTheGuestsVertices) {
  const struct {
    const char* name;
    uint32_t mode;
  } modes[] = {{"hierarchy", 0}, {"s16 hierarchy", 1}, {"rooted", 2}, {"chain", 3}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    od_render_motion_reset();
    two_frames(m.mode);
    auto ev = evaluation();
    MotionVertexEndpoints ends[6];
    for (double phase : {0.0, 0.5, 1.0}) {
      ASSERT_EQ(od_render_motion_evaluate(ev.get(), phase, previous, current), 1);
      EXPECT_EQ(ev->continuous, 1);
      ASSERT_EQ(od_render_motion_project_endpoints(ev.get(), &command, ends), 1);
      const Projected p = project(*ev, command);
      ASSERT_EQ(p.result, OD_RENDER_MOTION_PROJECTED);
      for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(ends[i].valid, 1u);
        const double dx = ends[i].previous_exact_x - ends[i].current_exact_x;
        const double dy = ends[i].previous_exact_y - ends[i].current_exact_y;
        if (phase == 0.0) {
          // The guest's previous vertex.
          EXPECT_NEAR(p.phase[i][0], dx, 1e-9) << i;
          EXPECT_NEAR(p.phase[i][1], dy, 1e-9) << i;
        } else if (phase == 1.0) {
          EXPECT_EQ(p.phase[i][0], 0.0) << i;
          EXPECT_EQ(p.phase[i][1], 0.0) << i;
        } else {
          // Half way, within a pixel of the guest's two vertices' middle,
          // and visibly away from both ends.
          EXPECT_NEAR(p.phase[i][0], dx / 2, 1.5) << i;
          EXPECT_NEAR(p.phase[i][1], dy / 2, 1.5) << i;
        }
      }
      // The exact endpoints are the guest's own rounding of its matrices.
      for (int i = 0; i < 6; ++i) {
        double x, y;
        motion_project_exact(&ev->current_projection[command.binding.entry_index], command.model_vertices[i], &x, &y,
                             nullptr, nullptr);
        EXPECT_EQ(ends[i].current_exact_x, x);
        EXPECT_EQ(ends[i].current_exact_y, y);
      }
    }
  }
}

TEST_F(MotionEvaluationTest, ContinuityCases) {
  const struct {
    const char* name;
    uint64_t first_serial, second_serial;
    void (*change)(MotionRecord& second);
    bool continuous;
  } cases[] = {
      {"successive frames", 7, 8, [](MotionRecord&) {}, true},
      {"same frame serial", 8, 8, [](MotionRecord&) {}, false},
      {"serial going back", 9, 8, [](MotionRecord&) {}, false},
      {"bindable flag differs", 7, 8, [](MotionRecord& r) { r.entries[0].bindable = 0; }, false},
      {"part id differs", 7, 8, [](MotionRecord& r) { r.entries[1].part_id = 9; }, false},
      {"discrete", 7, 8, [](MotionRecord& r) { r.discrete = 1; }, false},
      {"other unit scale", 7, 8, [](MotionRecord& r) { r.unit_scale = 2; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    od_render_motion_reset();
    MotionRecord a = model(0, 0), b = model(0, 1);
    c.change(b);
    previous = publish_held(a, c.first_serial);
    current = publish_held(b, c.second_serial);
    command = quad_command(current, 1);
    auto ev = evaluation();
    ASSERT_EQ(od_render_motion_evaluate(ev.get(), 0.25, previous, current), 1);
    EXPECT_EQ(ev->continuous, c.continuous ? 1 : 0);
    const Projected p = project(*ev, command);
    EXPECT_EQ(p.result, c.continuous ? OD_RENDER_MOTION_PROJECTED : OD_RENDER_MOTION_NOT_CONTINUOUS);
    if (c.continuous) continue;
    // The current record alone, at phase 1.
    EXPECT_EQ(ev->phase, 1.0);
    EXPECT_EQ(std::memcmp(&ev->previous, &current, sizeof current), 0);
    MotionVertexEndpoints ends[6];
    EXPECT_EQ(od_render_motion_project_endpoints(ev.get(), &command, ends), 1);
    for (const auto& e : ends) EXPECT_EQ(e.valid, 0u);
    EXPECT_EQ(od_render_motion_advance(ev.get(), 0.5), 1);
    EXPECT_EQ(ev->phase, 1.0);
  }
}

TEST_F(MotionEvaluationTest, RefusedCalls) {
  two_frames(0);
  auto ev = evaluation();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad : {1.5, -0.1, nan, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(od_render_motion_evaluate(ev.get(), bad, previous, current), 0) << bad;
    ASSERT_EQ(od_render_motion_evaluate(ev.get(), 0.5, previous, current), 1);
    EXPECT_EQ(od_render_motion_advance(ev.get(), bad), 0) << bad;
  }
  EXPECT_EQ(od_render_motion_evaluate(nullptr, 0.5, previous, current), 0);
  EXPECT_EQ(od_render_motion_evaluate(ev.get(), 0.5, previous, od_render_motion_handle{}), 0);
  EXPECT_EQ(od_render_motion_advance(nullptr, 0.5), 0);

  ASSERT_EQ(od_render_motion_evaluate(ev.get(), 0.5, previous, current), 1);
  // Bindings that are not the evaluation's.
  MotionCommand other = command;
  other.binding.motion = previous;
  MotionCommand no_entry = command;
  no_entry.binding.entry_index = 2;
  MotionCommand mesh = command;
  mesh.binding.triangle_count = 0;
  MotionCommand three = command;
  three.binding.triangle_count = 3;
  MotionVertexEndpoints ends[6];
  for (const MotionCommand* c : {&other, &no_entry, &mesh, &three}) {
    EXPECT_EQ(project(*ev, *c).result, OD_RENDER_MOTION_REFUSED);
    EXPECT_EQ(od_render_motion_project_endpoints(ev.get(), c, ends), 0);
  }
  Projected p{};
  EXPECT_EQ(od_render_motion_project(ev.get(), &command, nullptr, p.reference), OD_RENDER_MOTION_REFUSED);
  EXPECT_EQ(od_render_motion_project_endpoints(ev.get(), &command, nullptr), 0);
  // Shared endpoints that are not valid refuse the binding.
  MotionVertexEndpoints invalid[6] = {};
  EXPECT_EQ(od_render_motion_project_shared(ev.get(), &command, invalid, p.phase, p.reference),
            OD_RENDER_MOTION_REFUSED);

  // Vertex calls: a bad entry, missing vertex, invalid endpoints.
  const int16_t v[3] = {1, 2, 3};
  MotionVertexEndpoints e{};
  EXPECT_EQ(od_render_motion_vertex_endpoints(ev.get(), 2, v, &e), 0);
  EXPECT_EQ(od_render_motion_vertex_endpoints(ev.get(), 0, nullptr, &e), 0);
  ASSERT_EQ(od_render_motion_vertex_endpoints(ev.get(), 1, v, &e), 1);
  EXPECT_EQ(e.valid, 1u);
  double phase[3], reference[3];
  EXPECT_EQ(od_render_motion_vertex_phase(ev.get(), 2, v, &e, phase, reference, nullptr), 0);
  MotionVertexEndpoints cleared = e;
  cleared.valid = 0;
  EXPECT_EQ(od_render_motion_vertex_phase(ev.get(), 1, v, &cleared, phase, reference, nullptr), 0);
  EXPECT_EQ(od_render_motion_vertex_phase(ev.get(), 1, v, &e, phase, reference, nullptr), 1);

  // A record that no longer resolves stops advance.
  od_render_motion_reset();
  od_render_resource_repository_reset();
  EXPECT_EQ(od_render_motion_advance(ev.get(), 0.5), 0);
}

// Advancing the pair equals evaluating it afresh at the new phase, and the
// cache's answers equal the uncached vertex functions at every phase.
TEST_F(MotionEvaluationTest, AdvanceAndCacheAgreeWithAFreshEvaluation) {
  for (uint32_t mode : {0u, 2u, 3u}) {
    SCOPED_TRACE(mode);
    od_render_motion_reset();
    two_frames(mode);
    auto advanced = evaluation(), fresh = evaluation();
    ASSERT_EQ(od_render_motion_evaluate(advanced.get(), 0.3, previous, current), 1);
    MotionVertexEndpoints shared[6];
    ASSERT_EQ(od_render_motion_project_endpoints(advanced.get(), &command, shared), 1);
    for (double phase : {0.3, 0.7, 0.0, 0.7, 1.0, 0.45}) {
      ASSERT_EQ(od_render_motion_advance(advanced.get(), phase), 1);
      ASSERT_EQ(od_render_motion_evaluate(fresh.get(), phase, previous, current), 1);
      for (uint32_t j = 0; j < advanced->entry_count; ++j)
        for (int r = 0; r < 3; ++r)
          for (int k = 0; k < 4; ++k) {
            ASSERT_NEAR(advanced->phase_set.entries[j].m[r][k], fresh->phase_set.entries[j].m[r][k], 1e-9);
            ASSERT_NEAR(advanced->reference_phase.entries[j].m[r][k], fresh->reference_phase.entries[j].m[r][k],
                        1e-9);
          }
      // Twice through the cache (a miss or a stored phase, then a hit),
      // and with shared endpoints on a thread whose cache is cold (every
      // vertex a miss that takes its shared endpoints), against the
      // uncached functions.
      const Projected first = project(*advanced, command), second = project(*advanced, command);
      Projected with_shared{};
      std::thread([&] {
        with_shared.result = od_render_motion_project_shared(advanced.get(), &command, shared, with_shared.phase,
                                                             with_shared.reference);
      }).join();
      ASSERT_EQ(first.result, 0);
      ASSERT_EQ(with_shared.result, 0);
      for (int i = 0; i < 6; ++i) {
        MotionVertexEndpoints e;
        ASSERT_EQ(od_render_motion_vertex_endpoints(fresh.get(), command.binding.entry_index,
                                                    command.model_vertices[i], &e),
                  1);
        double phase_offset[3], reference_offset[3];
        ASSERT_EQ(od_render_motion_vertex_phase(fresh.get(), command.binding.entry_index, command.model_vertices[i],
                                                &e, phase_offset, reference_offset, nullptr),
                  1);
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(first.phase[i][k], phase_offset[k], 1e-9);
          EXPECT_NEAR(first.reference[i][k], reference_offset[k], 1e-9);
          EXPECT_EQ(second.phase[i][k], first.phase[i][k]);
          EXPECT_EQ(with_shared.phase[i][k], first.phase[i][k]);
        }
      }
    }
  }
}

// A chain record's root across the wrap period: the shorter way.
TEST_F(MotionEvaluationTest, ChainRootTakesTheShorterWayAcrossThePeriod) {
  MotionRecord a = model(3, 0), b = model(3, 1);
  a.camera_pose = b.camera_pose;
  a.entries[0].local_pose.translation[0] = 4000;  // period 4096: 96 short of the boundary
  b.entries[0].local_pose.translation[0] = 50;    // and 50 past it
  a.wrap_anchor[0] = b.wrap_anchor[0] = 0;
  MotionMatrixSet set;
  double wrap[3] = {0, 0, 0};
  ASSERT_TRUE(motion_evaluate_poses(&a, &b, wrap, 0, 0, &set, 0.5));
  // Half of the 146 units across the boundary: 4073, not 2025 through the
  // middle.
  MotionMatrix root{};
  for (int i = 0; i < 3; ++i) root.m[i][i] = 1;
  root.m[0][3] = 4073;
  motion_matrix_compose(&set.view, &root, &root);
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(set.entries[0].m[r][3], root.m[r][3], 1e-9) << r;
}

// With the update flag a last entry more than 0x4000 below the anchor wraps
// by +period, and the offset holds for later phases.
TEST_F(MotionEvaluationTest, WrapOffsetFollowsTheLastEntry) {
  const struct {
    double anchor;
    double expected;
  } cases[] = {{0x5000, 4096 * 8}, {-0x5000, -4096 * 8}, {0x3000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anchor);
    od_render_motion_reset();
    MotionRecord a = model(3, 0), b = model(3, 1);
    for (MotionRecord* r : {&a, &b}) {
      r->wrap_period[0] = 4096 * 8;
      r->wrap_anchor[0] = c.anchor;
      capture_guest_matrices(r);
    }
    previous = publish_held(a, 1);
    current = publish_held(b, 2);
    auto ev = evaluation();
    ASSERT_EQ(od_render_motion_evaluate(ev.get(), 0.25, previous, current), 1);
    EXPECT_EQ(ev->wrap_offset[0], c.expected);
    const MotionMatrixSet before = ev->phase_set;
    ASSERT_EQ(od_render_motion_advance(ev.get(), 0.6), 1);
    EXPECT_EQ(ev->wrap_offset[0], c.expected);
    ASSERT_EQ(od_render_motion_advance(ev.get(), 0.25), 1);
    EXPECT_EQ(std::memcmp(&before.entries[2], &ev->phase_set.entries[2], sizeof before.entries[2]), 0);
  }
}

// Mode 2 applies entry 0 to every other entry instead of through the
// hierarchy: entry 1 (parent 0) ends up as view . E0 . E1 once, not twice.
TEST_F(MotionEvaluationTest, RootedModeAppliesEntryZeroOnce) {
  MotionRecord r = model(2, 0);
  MotionMatrixSet set;
  double wrap[3] = {0, 0, 0};
  ASSERT_TRUE(motion_evaluate_poses(&r, &r, wrap, 0, 0, &set, 1.0));
  MotionMatrix e0, e1, expected;
  motion_pose_matrix(&r.entries[0].local_pose, &e0);
  motion_pose_matrix(&r.entries[1].local_pose, &e1);
  motion_matrix_compose(&e0, &e1, &expected);
  motion_matrix_compose(&set.view, &expected, &expected);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(set.entries[1].m[i][k], expected.m[i][k], 1e-9);
}

// A thread's vertex cache exists from its first projection to its exit.
TEST_F(MotionEvaluationTest, VertexCacheLivesWithItsThread) {
  two_frames(0);
  auto ev = evaluation();
  ASSERT_EQ(od_render_motion_evaluate(ev.get(), 0.5, previous, current), 1);
  const uint32_t before = motion_vertex_caches_live();
  uint32_t during_evaluation = 0, during_projection = 0;
  std::thread worker([&] {
    auto own = evaluation();
    od_render_motion_evaluate(own.get(), 0.5, previous, current);
    during_evaluation = motion_vertex_caches_live();
    project(*ev, command);
    during_projection = motion_vertex_caches_live();
  });
  worker.join();
  EXPECT_EQ(during_evaluation, before);
  EXPECT_EQ(during_projection, before + 1);
  EXPECT_EQ(motion_vertex_caches_live(), before);
}

}  // namespace
}  // namespace motion_test
