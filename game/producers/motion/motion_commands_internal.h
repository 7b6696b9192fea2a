// What the command table (motion_commands.cpp), the static pose cache
// (motion_static_pose.cpp) and the binding side (motion_binding.cpp) share:
// the slot layout, the hash, the lookup, the binding's resolution and the
// static poses. Guest thread only, except binding_resolve.
#pragma once

#include <stdint.h>

#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_evaluation.h"

namespace od_render_motion_commands {

constexpr uint32_t kNeverUsed = 0;
constexpr uint32_t kRemoved = 0xFFFFFFFFu;

// A command and the interpolation identity a matching draw carries (its key
// lies in the table's dense key array). Two whole cache lines.
struct alignas(64) CommandSlot {
  MotionCommand command;
  uint64_t interpolation_id;  // the record's scope word 2
  uint32_t group;  // the source address given at registration
  uint32_t index;  // the primitive id given at registration
  // The neighbours among the live slots of the same record (kNoSlot at
  // either end), so that retiring a record visits only its commands.
  uint32_t record_previous;
  uint32_t record_next;
};

constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

inline bool live_key(uint32_t key) { return key != kNeverUsed && key != kRemoved; }

// The high 32 bits of (key >> 2) x the golden ratio, modulo the capacity
// (a power of two, so the modulo is a mask).
inline uint32_t home(uint32_t key, uint32_t capacity) {
  return uint32_t((uint64_t(key >> 2) * 0x9E3779B97F4A7C15ull) >> 32) & (capacity - 1);
}

// A live command as a lookup answers it: the slot's command with the
// handle it holds now (a renewal may keep that outside the slot).
struct FoundCommand {
  MotionCommand command;
  uint64_t interpolation_id;
  uint32_t group;
  uint32_t index;
};

// The live command of the address's key; false when there is none.
bool find(uint32_t guest_address, FoundCommand* out);
// The live slot of the address's key, or null: where the command lies (its
// handle may be kept in a cell: find answers the command).
const CommandSlot* slot_of(uint32_t guest_address);

// The handle resolves, the entry is below the count and bindable, and in a
// chain it is the last entry; *record is then the record. Any thread.
bool binding_resolve(const MotionBinding& binding, const MotionRecord** record);

// The record evaluated alone at phase 1 (cached for 64 handles, replaced in
// ring order), or null when that evaluation fails.
const MotionMatrixSet* static_pose(const od_render_motion_handle& handle, const MotionRecord& record);
// Forgets every static pose and restarts the ring.
void static_pose_reset();

}  // namespace od_render_motion_commands
