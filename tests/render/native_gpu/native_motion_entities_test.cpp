// Motion entities over synthetic motion records: matching with the previous
// frame, the reject records and their ring, binding, evaluation and the
// projection range check.
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commit_fixture.h"
#include "motion_fixture.h"
#include "render/native_gpu/motion/native_motion_entities.h"

using namespace commit_test;
using motion_fixture::Record;

namespace {

// A recipe whose motion draws each bind one record.
struct MotionRecipe {
  NativeRecipe r{};
  // Eight slots match the bindings array, and bind() does not check the count, so a case may make
  // at most eight draws per recipe.
  std::vector<NativeRecipeDraw> draws = std::vector<NativeRecipeDraw>(8);
  NativeMotionBindingEntry bindings[8]{};
  MotionRecipe() {
    r.references = 1;
    r.width = 320, r.height = 240;
    // The recipe points into this object's own storage, so a MotionRecipe is passed by reference;
    // in a copy these pointers would still lead to the source object.
    r.draws = draws.data();
    r.motion = bindings;
  }
  // A binding of the record and a triangle drawn by it.
  uint32_t bind(const ResourceSnapshotRef& m, uint32_t group = 9) {
    // Every call takes a new binding slot, even for a record or entity bound before; the case with
    // two history resources relies on that.
    const uint32_t index = r.motion_count++;
    bindings[index] = {m.ref.identity_id, m.ref.generation, nullptr};
    NativeRecipeDraw& d = draws[r.draw_count];
    memset(&d, 0, sizeof d);
    // Entry 0 of the record moves the draw's one triangle.
    d.motion.binding = {m, 0, 1};
    const int16_t corners[3][3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    memcpy(d.motion.model_vertices, corners, sizeof corners);
    d.motion_index = index;
    d.temporal_index = NATIVE_NO_INDEX;
    d.semantic.triangle_count = 1;
    // The scene differs for each binding, so two bound draws never share an interpolation key
    // unless a case copies a draw whole.
    d.semantic.interpolation_scene = 0x600 + index;
    d.semantic.interpolation_id = group;
    d.semantic.interpolation_identity_set = 1;
    // Positions are 16.16 fixed point: the corners get x 160, 164 and 168, and y stays 0 from the
    // memset.
    for (int k = 0; k < 3; ++k) d.semantic.triangles[0].v[k].x = (160 + 4 * k) * 65536;
    ++r.draw_count;
    return index;
  }
};

struct Built {
  uint32_t count;
  std::unique_ptr<NativeMotionEntity[]> entities;
  std::vector<NativeMotionReject> rejects;
  // The trailing parentheses zero the entities before the build sees them.
  explicit Built(uint32_t n) : count(n), entities(new NativeMotionEntity[n]()) {}
  Built(Built&&) = default;
  // This body runs before the unique_ptr member is destroyed, so what the entities hold is
  // released while the array still exists.
  ~Built() { native_motion_entities_free(entities.get(), count); }
  bool rejected(const char* reason) const {
    for (const NativeMotionReject& r : rejects)
      if (std::string(r.reason) == reason) return true;
    return false;
  }
};

// Runs the entity build on a pair of recipes and copies out its rejects. The reset comes first
// because the reject ring is shared by all callers; without it, rejects of an earlier case would
// show up in this one.
Built build(const MotionRecipe& cached, const MotionRecipe& current) {
  native_motion_rejects_reset();
  Built b(current.r.motion_count);
  // The build returns true even when an entity is rejected; the verdict on an entity is read with
  // native_entity_ok.
  EXPECT_TRUE(native_motion_entities_build(&cached.r, &current.r, nullptr, kEpoch, kScene, b.entities.get()));
  NativeMotionReject ring[NATIVE_MOTION_REJECT_RING];
  uint32_t n = 0;
  native_motion_rejects(ring, &n);
  b.rejects.assign(ring, ring + n);
  return b;
}

using MotionEntities = CommitTest;

TEST_F(MotionEntities, MatchingEdgeCases) {
  struct Case {
    const char* name;
    std::function<void(MotionRecipe& cached, MotionRecipe& current)> build;
    bool ok;
    const char* reason;  // or null for no reject
  };
  const Case cases[] = {
      {"an unchanged model and camera",
       [](MotionRecipe& a, MotionRecipe& b) {
         a.bind(motion_fixture::publish(motion_fixture::record(1, 1, 20, kEpoch, kScene)));
         b.bind(motion_fixture::publish(motion_fixture::record(1, 2, 20, kEpoch, kScene)));
       },
       true, nullptr},
      {"a new vertex count",
       [](MotionRecipe& a, MotionRecipe& b) {
         a.bind(motion_fixture::publish(motion_fixture::record(1, 1, 20, kEpoch, kScene)));
         b.bind(motion_fixture::publish(motion_fixture::record(1, 2, 21, kEpoch, kScene)));
       },
       false, "entity_continuity"},
      {"two history resources of one entity",
       [](MotionRecipe& a, MotionRecipe& b) {
         a.bind(motion_fixture::publish(motion_fixture::record(1, 1, 20, kEpoch, kScene)));
         // Publishing equal contents a second time is expected to give a second resource, so the
         // current record finds two candidates for its previous pose.
         a.bind(motion_fixture::publish(motion_fixture::record(1, 1, 20, kEpoch, kScene)));
         b.bind(motion_fixture::publish(motion_fixture::record(1, 2, 20, kEpoch, kScene)));
       },
       false, "multiple_previous_poses"},
      {"no previous record of the entity",
       [](MotionRecipe& a, MotionRecipe& b) {
         a.bind(motion_fixture::publish(motion_fixture::record(2, 1, 20, kEpoch, kScene)));
         b.bind(motion_fixture::publish(motion_fixture::record(1, 2, 20, kEpoch, kScene)));
       },
       false, "missing_previous_entity"},
      {"a current record of another epoch",
       [](MotionRecipe& a, MotionRecipe& b) {
         a.bind(motion_fixture::publish(motion_fixture::record(1, 1, 20, kEpoch, kScene)));
         // Only the current record leaves the epoch that build() passes in; the cached one still
         // matches it.
         b.bind(motion_fixture::publish(motion_fixture::record(1, 2, 20, kEpoch + 1, kScene)));
       },
       false, "current_pose_lifecycle"},
      {"an entity no draw binds is switched off silently",
       [](MotionRecipe& a, MotionRecipe& b) {
         a.bind(motion_fixture::publish(motion_fixture::record(1, 1, 20, kEpoch, kScene)));
         // Its only draw is a batch whose primitive names no binding.
         static NativeBatchEntry entry{};
         // These objects are static because the draw keeps a pointer to the batch, and the build
         // runs after this lambda has returned.
         static NativeBatchState state{};
         static NativeBatchMaterial material{nullptr, 99, 0, 0, 0, {}};
         static NativeBatch batch{1, 1, 1, 0, &entry, &state, &material};
         b.bind(motion_fixture::publish(motion_fixture::record(1, 2, 20, kEpoch, kScene)));
         b.draws[0].batch = &batch;
       },
       false, nullptr},
      {"a draw without an interpolation group",
       [](MotionRecipe& a, MotionRecipe& b) {
         a.bind(motion_fixture::publish(motion_fixture::record(1, 1, 20, kEpoch, kScene)));
         // Group 0 becomes the interpolation id while the identity flag stays set, so it is the
         // zero id that makes the draw groupless.
         b.bind(motion_fixture::publish(motion_fixture::record(1, 2, 20, kEpoch, kScene)), 0);
       },
       false, "entity_producer_conflict"},
      {"an unbound draw of the entity's key",
       [](MotionRecipe& a, MotionRecipe& b) {
         a.bind(motion_fixture::publish(motion_fixture::record(1, 1, 20, kEpoch, kScene)));
         b.bind(motion_fixture::publish(motion_fixture::record(1, 2, 20, kEpoch, kScene)));
         // The copy keeps scene 0x600 and group 9, hence the same key as the bound draw. Clearing
         // its motion and index leaves one key with a bound and an unbound draw, which rejects the
         // whole entity.
         b.draws[1] = b.draws[0];
         memset(&b.draws[1].motion, 0, sizeof b.draws[1].motion);
         b.draws[1].motion_index = NATIVE_NO_INDEX;
         // The copy was written past the counted draws, so the build sees it only once the count
         // is 2.
         ++b.r.draw_count;
       },
       false, "partial_entity_binding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotionRecipe cached, current;
    c.build(cached, current);
    Built b = build(cached, current);
    EXPECT_EQ(native_entity_ok(&b.entities[0]), c.ok);
    // A named reason may stand among other rejects, but a null reason demands an empty ring. That
    // is what tells the silent switch-off apart from a rejection, as both leave the entity not ok.
    if (c.reason) EXPECT_TRUE(b.rejected(c.reason));
    else EXPECT_TRUE(b.rejects.empty());
  }
}

TEST(MotionRejects, RingKeepsTheLast32AndCountsAll) {
  native_motion_rejects_reset();
  for (uint64_t i = 0; i < 40; ++i) native_motion_reject("pose_evaluation", i, 0, 0);
  NativeMotionReject ring[NATIVE_MOTION_REJECT_RING];
  uint32_t n = 0;
  // The return value counts every reject since the reset, while n is the number copied out.
  EXPECT_EQ(native_motion_rejects(ring, &n), 40u);
  ASSERT_EQ(n, 32u);
  // The ring comes out oldest first: of ids 0 to 39 the first 8 were overwritten, so slot 0 holds
  // id 8 and slot 31 holds id 39.
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(ring[i].entity_id, 8u + i);
}

TEST_F(MotionEntities, EvaluationAndProjectionRange) {
  struct Case {
    const char* name;
    double shift;       // x of vertex 0 in the previous record
    bool same_record;   // the cached recipe binds the current record
    int32_t result;
    bool ok;
  };
  const Case cases[] = {
      {"a moved vertex projects", 10, false, 0, true},
      {"the same record does not interpolate and needs no range check", 0, true, 1, true},
      {"a corner 40,000 pixels away is rejected", 80000, false, 0, false},  // half way at t = 0.5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record now = motion_fixture::record(1, 2, 20, kEpoch, kScene);
    Record then = motion_fixture::record(1, 1, 20, kEpoch, kScene);
    // Only the earlier record is shifted, so the current pose is the same in every row.
    then.entries[0][0] += c.shift;
    const ResourceSnapshotRef cur = motion_fixture::publish(now);
    MotionRecipe cached, current;
    cached.bind(c.same_record ? cur : motion_fixture::publish(then));
    current.bind(cur);
    Built b = build(cached, current);
    // The entity passes matching in all rows, including the far corner, so a later change to not
    // ok comes from evaluation or projection.
    ASSERT_TRUE(native_entity_ok(&b.entities[0]));
    uint32_t evaluations = 0;
    // Poses are evaluated before projection, which reads them from the same entities. One
    // evaluation is counted even when both recipes bind the same record.
    native_motion_evaluate_poses(&current.r, b.entities.get(), false, &evaluations, 0.5);
    EXPECT_EQ(evaluations, 1u);
    std::vector<NativeProjectedDraw> out(current.r.draw_count);
    native_motion_project_entities(&current.r, b.entities.get(), out.data(), nullptr);
    EXPECT_EQ(out[0].result, c.result);
    // The result alone does not show a range failure: the far corner also gives 0, and only the
    // entity's state tells it from the good row.
    EXPECT_EQ(native_entity_ok(&b.entities[0]), c.ok);
    // Half way between a shift of 10 and none is 5 units, and distance 200 over depth 200 keeps
    // that at 5 pixels.
    if (c.result == 0 && c.ok) EXPECT_NEAR(out[0].primary[0][0][0], 200.0 * 10 / 200 * 0.5, 1e-9);
  }
}

}  // namespace
