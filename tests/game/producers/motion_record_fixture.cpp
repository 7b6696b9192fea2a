#include "motion_record_fixture.h"

#include <cmath>
#include <cstring>

#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/resource_repository.h"

namespace motion_test {
namespace {

constexpr uint64_t kEpoch = 0xE90C, kAuthority = 0xA0770, kHolder = 0x401D;

void rotation_about(MotionPose& p, int axis, double angle) {
  std::memset(p.rotation, 0, sizeof p.rotation);
  p.rotation[axis] = std::sin(angle / 2);
  p.rotation[3] = std::cos(angle / 2);
}

MotionPose pose(double tx, double ty, double tz, int axis, double angle) {
  MotionPose p{};
  p.translation[0] = tx, p.translation[1] = ty, p.translation[2] = tz;
  rotation_about(p, axis, angle);
  p.scale[0] = p.scale[1] = p.scale[2] = 1;
  return p;
}

CapabilityRef capability() {
  ResourceCapabilityDesc d{};
  d.kind = OD_RENDER_CAPABILITY_OWNER;
  d.holder = kHolder;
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

}  // namespace

MotionRecord model(uint32_t mode, double t, uint64_t entity) {
  MotionRecord r{};
  r.entity_key = entity;
  r.source_words[0] = 0x50, r.source_words[1] = 0x51, r.source_words[2] = 0xCA;
  r.mode = mode;
  r.chain = mode == OD_RENDER_MOTION_MODE_CHAIN;
  // The camera backs off along z and turns slowly about y.
  r.camera_pose = pose(0, 0, -900, 1, 0.04 * t);
  r.screen_offset_x = 160, r.screen_offset_y = 120;
  r.projection_distance = 320;
  r.unit_scale = 1;
  r.depth_slope = 0.25;
  const bool s16 = mode != OD_RENDER_MOTION_MODE_HIERARCHY;
  if (r.chain) {
    // A chain of three links walking along x; x wraps every 4096 units.
    r.entry_count = 3;
    r.wrap_period[0] = 4096;
    r.wrap_anchor[0] = 40 * t;
    for (uint32_t i = 0; i < 3; ++i) {
      MotionEntry& e = r.entries[i];
      e.part_id = 10 + i;
      e.parent_index = int32_t(i) - 1;
      e.s16_translation = 1;
      e.local_pose = i == 0 ? pose(40 * t, 0, 0, 2, 0.1 * t) : pose(90, 10, 0, 2, 0.05 * t + 0.1 * i);
    }
    r.entries[2].bindable = 1;
  } else {
    r.entry_count = 2;
    MotionEntry& root = r.entries[0];
    root.part_id = 1;
    root.parent_index = -1;
    root.s16_translation = s16;
    root.local_pose = pose(10 * t, -20, 100, 1, 0.3 * t);
    root.bindable = 1;
    MotionEntry& child = r.entries[1];
    child.part_id = 2;
    child.parent_index = 0;
    child.s16_translation = s16;
    child.local_pose = pose(150, -40, 0, 0, 0.2 * t);
    child.bindable = 1;
  }
  capture_guest_matrices(&r);
  return r;
}

void capture_guest_matrices(MotionRecord* r) {
  MotionMatrixSet set;
  double wrap[3] = {0, 0, 0};
  ASSERT_TRUE(motion_evaluate_poses(r, r, wrap, 1, 0, &set, 1.0));
  for (uint32_t j = 0; j < r->entry_count; ++j) {
    MotionEntry& e = r->entries[j];
    if (!e.bindable) continue;
    for (int row = 0; row < 3; ++row) {
      for (int c = 0; c < 3; ++c) e.guest_rotation[3 * row + c] = int16_t(std::lround(set.entries[j].m[row][c] * 4096));
      e.guest_translation[row] = int32_t(std::lround(set.entries[j].m[row][3]));
    }
  }
}

MotionScope scope(uint64_t serial) {
  MotionScope s{};
  s.capability = capability();
  s.words[0] = kEpoch, s.words[1] = kAuthority, s.words[2] = kInterpolationId, s.words[3] = serial;
  return s;
}

od_render_motion_handle publish(const MotionRecord& record, uint64_t serial) {
  const MotionScope s = scope(serial);
  od_render_motion_handle h{};
  EXPECT_EQ(od_render_motion_publish(&s, &record, &h), 1);
  // The test holds the record as a consumer would, past its replacement.
  EXPECT_EQ(od_render_resource_acquire_snapshot(h.ref.identity_id, h.ref.generation, h.digest), 0);
  return h;
}

MotionCommand quad_command(const od_render_motion_handle& handle, uint32_t entry, int16_t half) {
  MotionCommand c{};
  c.binding.motion = handle;
  c.binding.entry_index = entry;
  c.binding.triangle_count = 2;
  const int16_t corner[4][3] = {{int16_t(-half), int16_t(-half), 0},
                                {half, int16_t(-half), 0},
                                {int16_t(-half), half, 0},
                                {half, half, 0}};
  const int order[6] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < 6; ++i) {
    std::memcpy(c.model_vertices[i], corner[order[i]], sizeof corner[0]);
    c.vertex_numbers[i] = uint32_t(order[i]);
  }
  return c;
}

void MotionRecords::SetUp() {
  od_render_motion_reset();
  od_render_resource_repository_reset();
}

void MotionRecords::TearDown() {
  od_render_motion_reset();
  od_render_resource_repository_reset();
}

}  // namespace motion_test
