// The batched motion path over real motion records: the shared endpoints
// job and the phase work's vertex phases of a mesh batch and of a bound
// draw's batch, against the motion code called with each corner's entry and
// model vertex.
#include <stdlib.h>
#include <string.h>

#include <cmath>

#include <gtest/gtest.h>

#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/producers/motion/motion_evaluation.h"
#include "game/producers/motion/motion_records.h"
#include "render/native_gpu/motion/native_pools.h"

namespace {

constexpr uint64_t kEpoch = 0xE90C, kAuthority = 0xA0770;

CapabilityRef capability() {
  ResourceCapabilityDesc d{};
  d.kind = OD_RENDER_CAPABILITY_OWNER;
  d.holder = 0x401D;
  d.authority_level = 2;
  d.lifetime_class = 3;
  d.owner_scope = kAuthority;
  d.artifact.image_base = 0x80010000u;
  d.artifact.image_size = 0x1000;
  for (int i = 0; i < 32; ++i) d.artifact.image_digest[i] = uint8_t(i + 1);
  d.access = 1;
  CapabilityRef r{};
  EXPECT_EQ(od_render_resource_capability_register(&d, &r), 0);
  return r;
}

// One rigid part in front of a camera, turning and sliding with t; its
// guest matrix is its own pose rounded as the guest draws it.
MotionRecord rigid(double t) {
  MotionRecord r{};
  r.entity_key = 0xE17;
  r.source_words[0] = 0x50, r.source_words[1] = 0x51, r.source_words[2] = 0xCA;
  r.mode = OD_RENDER_MOTION_MODE_HIERARCHY;
  r.camera_pose.translation[2] = -900;
  r.camera_pose.rotation[3] = 1;
  r.camera_pose.scale[0] = r.camera_pose.scale[1] = r.camera_pose.scale[2] = 1;
  r.screen_offset_x = 160, r.screen_offset_y = 120;
  r.projection_distance = 320;
  r.unit_scale = 1;
  r.entry_count = 1;
  MotionEntry& e = r.entries[0];
  e.part_id = 1;
  e.parent_index = -1;
  e.bindable = 1;
  e.local_pose.translation[0] = 30 * t, e.local_pose.translation[1] = -20, e.local_pose.translation[2] = 100;
  e.local_pose.rotation[1] = std::sin(0.15 * t), e.local_pose.rotation[3] = std::cos(0.15 * t);
  e.local_pose.scale[0] = e.local_pose.scale[1] = e.local_pose.scale[2] = 1;
  MotionMatrixSet set;
  double wrap[3] = {0, 0, 0};
  EXPECT_TRUE(motion_evaluate_poses(&r, &r, wrap, 1, 0, &set, 1.0));
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) e.guest_rotation[3 * row + c] = int16_t(std::lround(set.entries[0].m[row][c] * 4096));
    e.guest_translation[row] = int32_t(std::lround(set.entries[0].m[row][3]));
  }
  return r;
}

od_render_motion_handle publish(double t, uint64_t serial) {
  MotionScope s{};
  s.capability = capability();
  s.words[0] = kEpoch, s.words[1] = kAuthority, s.words[2] = 0x1D00D, s.words[3] = serial;
  const MotionRecord r = rigid(t);
  od_render_motion_handle h{};
  EXPECT_EQ(od_render_motion_publish(&s, &r, &h), 1);
  // Held as the recipe holds it, past the next publication.
  EXPECT_EQ(od_render_resource_acquire_snapshot(h.ref.identity_id, h.ref.generation, h.digest), 0);
  return h;
}

class MotionBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    od_render_motion_reset();
    od_render_resource_repository_reset();
  }
  void TearDown() override {
    od_render_motion_reset();
    od_render_resource_repository_reset();
  }
};

// Model vertices of two triangles sharing an edge, and of a bound triangle.
const int16_t kQuad[4][3] = {{-40, -40, 0}, {40, -40, 0}, {-40, 40, 0}, {40, 40, 5}};
const int kOrder[2][3] = {{0, 1, 2}, {2, 1, 3}};
const int16_t kTriangle[3][3] = {{-10, 0, 0}, {10, 0, 0}, {0, 20, -5}};

TEST_F(MotionBatch, CornersMoveByTheirEntryAndModelVertex) {
  const od_render_motion_handle previous = publish(0, 1), current = publish(1, 2);
  NativeMotionEntity entities[1]{};
  entities[0].context = static_cast<MotionEvaluation*>(calloc(1, sizeof(MotionEvaluation)));
  ASSERT_TRUE(entities[0].context);
  MotionEvaluation* ev = entities[0].context;
  // At phase 0 a corner must land on the guest's previous screen position.
  ASSERT_EQ(od_render_motion_evaluate(ev, 0.0, previous, current), 1);
  ASSERT_EQ(ev->continuous, 1);
  entities[0].ok.store(1);

  // Draw 0: a mesh batch whose payload carries each corner's model vertex;
  // its zeroed material items are the mesh compile's.
  NativeBatchEntry mesh_entries[2]{};
  NativeBatchMaterial mesh_materials[2]{};
  for (int p = 0; p < 2; ++p)
    for (int k = 0; k < 3; ++k) memcpy(mesh_entries[p].motion_payload + 8 * k, kQuad[kOrder[p][k]], 6);
  NativeBatch mesh{1, 2, 2, 0, mesh_entries, nullptr, mesh_materials};
  // Draw 1: a bound triangle's batch, then a primitive merged from elsewhere
  // whose model vertices no binding carries.
  NativeBatchEntry own_entries[2]{};
  NativeBatchMaterial own_materials[2] = {{nullptr, 0, 0, 0, 0, {}}, {nullptr, NATIVE_NO_INDEX, 0, 0, 0, {}}};
  NativeBatch own{1, 2, 2, 1, own_entries, nullptr, own_materials};

  NativeRecipeDraw draws[2]{};
  draws[0].motion.binding = {current, 0, OD_RENDER_MOTION_BINDING_MESH};
  draws[0].batch = &mesh;
  draws[1].motion.binding = {current, 0, OD_RENDER_MOTION_BINDING_TRIANGLE};
  memcpy(draws[1].motion.model_vertices, kTriangle, sizeof kTriangle);
  draws[1].batch = &own;
  for (NativeRecipeDraw& d : draws) d.motion_index = 0, d.temporal_index = NATIVE_NO_INDEX;
  NativeMotionBindingEntry binding{current.ref.identity_id, current.ref.generation, nullptr};
  NativeRecipe r{};
  r.references = 1;
  r.draws = draws, r.draw_count = 2;
  r.motion = &binding, r.motion_count = 1;  // width 0: the phase render stops before drawing

  constexpr uint32_t kCorners = 12;
  uint32_t draw_corner[3] = {0, 6, 12}, corner_vertex[kCorners], job_range[1][2] = {};
  MotionVertexEndpoints corner_endpoints[kCorners]{}, vertex_endpoints[kCorners]{};
  NativeSharedKey keys[kCorners]{};
  NativeSharedVertices sv{draw_corner, corner_endpoints, corner_vertex, keys, vertex_endpoints, job_range,
                          2, kCorners, 1};
  NativePhaseJob job{};
  job.recipe = &r;
  job.main_entities = job.entities = entities;
  job.shared = &sv;
  job.first_draw = 0, job.end_draw = 2;
  job.phase = 0, job.phases = 1;
  native_phase_job_run(&job, 2);
  native_phase_job_run(&job, 1);
  ASSERT_TRUE(job.vertex_phases && job.vertex_phase_state);

  struct Corner {
    uint32_t index;
    const int16_t* vertex;  // null: not moved
  };
  const Corner corners[] = {
      {0, kQuad[0]}, {1, kQuad[1]}, {2, kQuad[2]}, {3, kQuad[2]}, {4, kQuad[1]}, {5, kQuad[3]},
      {6, kTriangle[0]}, {7, kTriangle[1]}, {8, kTriangle[2]},
      {9, nullptr}, {10, nullptr}, {11, nullptr},
  };
  bool moved = false;
  for (const Corner& c : corners) {
    SCOPED_TRACE(c.index);
    const uint32_t v = corner_vertex[c.index];
    if (!c.vertex) {
      EXPECT_EQ(v, NATIVE_NO_INDEX);
      continue;
    }
    ASSERT_LT(v, job_range[0][1]);
    EXPECT_EQ(keys[v].entry, 0u);
    EXPECT_EQ(memcmp(keys[v].vertex, c.vertex, 6), 0);
    MotionVertexEndpoints ends;
    ASSERT_EQ(od_render_motion_vertex_endpoints(ev, 0, c.vertex, &ends), 1);
    EXPECT_EQ(memcmp(&vertex_endpoints[v], &ends, sizeof ends), 0);
    ASSERT_EQ(job.vertex_phase_state[v], 1);
    EXPECT_NEAR(job.vertex_phases[v].x, ends.previous_exact_x - ends.current_exact_x, 1e-6);
    EXPECT_NEAR(job.vertex_phases[v].y, ends.previous_exact_y - ends.current_exact_y, 1e-6);
    moved = moved || std::fabs(ends.previous_exact_x - ends.current_exact_x) >= 1;
  }
  EXPECT_TRUE(moved);
  // The quad's shared edge is one shared vertex per corner.
  EXPECT_EQ(corner_vertex[1], corner_vertex[4]);
  EXPECT_EQ(corner_vertex[2], corner_vertex[3]);
  EXPECT_EQ(job_range[0][1], 7u);

  job.entities = nullptr;
  native_phase_job_free(&job);
  native_motion_entities_free(entities, 1);
}

}  // namespace
