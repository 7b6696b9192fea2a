// The static pose cache of the motion commands: for up to 64 records, the
// record evaluated against itself at phase 1 (zero wrap offset, wrap
// updates on), which refinement compares the guest's exact matrices with.
// Entries are replaced in ring order; a failed evaluation leaves its entry
// empty. Allocated at first need and freed by the motion reset.
//
// Guest thread only.
#include <cstdlib>

#include "game/producers/motion/motion_commands_internal.h"

namespace {

constexpr uint32_t kStaticPoses = 64;

struct StaticPose {
  od_render_motion_handle handle;  // all zero: empty
  MotionMatrixSet set;
};

struct StaticPoseCache {
  StaticPose* entries = nullptr;
  uint32_t next = 0;  // the ring index
};

StaticPoseCache g_poses;

}  // namespace

namespace od_render_motion_commands {

const MotionMatrixSet* static_pose(const od_render_motion_handle& handle, const MotionRecord& record) {
  StaticPoseCache& c = g_poses;
  if (!handle.ref.identity_id) return nullptr;
  if (!c.entries) {
    c.entries = static_cast<StaticPose*>(std::calloc(kStaticPoses, sizeof(StaticPose)));
    if (!c.entries) return nullptr;
  }
  for (uint32_t i = 0; i < kStaticPoses; ++i)
    if (od_render_motion_same_handle(&c.entries[i].handle, &handle)) return &c.entries[i].set;
  StaticPose& e = c.entries[c.next];
  c.next = (c.next + 1) % kStaticPoses;
  e.handle = od_render_motion_handle{};
  double wrap[3] = {0, 0, 0};
  if (!motion_evaluate_poses(&record, &record, wrap, 1, 0, &e.set, 1.0)) return nullptr;
  e.handle = handle;
  return &e.set;
}

void static_pose_reset() {
  std::free(g_poses.entries);
  g_poses = StaticPoseCache{};
}

}  // namespace od_render_motion_commands
