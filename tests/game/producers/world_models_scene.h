// A frame of world-map models for the world models' tests and bench, laid
// out in guest RAM as the game's routine finds it: a model table whose
// entries share one model (flat triangles and quads before a camera at the
// origin), each drawing into its own packet area that the game's
// initializer lit and its copy routine replicated (the world model
// repository's templates); entry 1 hangs from a two-link chain. The
// coordinator's services record what the hook hands them, and the guest's
// drawing is played from the pending copies as prepare predicted it.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "game/producers/world_models/world_models.h"
#include "world_model_world.h"

namespace world_models_test {

using namespace world_model_test;

constexpr uint32_t kOrderingTable = 0x801C0000;
constexpr uint32_t kObjects = 0x801D0000;  // the model table, 84 bytes an entry
constexpr uint32_t kNodes[2] = {0x801E0000, 0x801E0100};  // entry 1's chain links
constexpr uint32_t kVertices = 0x80061000;
constexpr uint32_t kRenderHeader = 0x80130000;
constexpr uint32_t kModelsCaller = 0x80071AC8;
constexpr uint32_t kCount4 = 7;  // the model header's count at +4
constexpr uint32_t kGuestWords[6] = {0x80059424, 0x80059528, 0x8005952C, 0x8005953C, 0x80059568, 0x80059498};

struct Emitted {
  uint32_t packet, key, header, id;
  uint32_t triangles, class_word;
};

struct NativeEmission {
  uint32_t packet, header, id;
  WorldModelsOrderingDescriptor ordering;
};

struct Record {
  std::vector<Emitted> guest;
  std::vector<NativeEmission> native;
  uint32_t notices = 0, forwards = 0;
  bool scope = true;
  uint64_t frame_serial = 1;  // of the motion scope
  uint64_t anchor_scene = 0x5CE;
  bool permission = true;
  uint64_t token = kToken;  // 0 refuses
  bool refuse_guest = false;
  bool refuse_native = false;
  uint32_t unreadable = 0;  // a guest address every range check over it refuses
  // Run once inside prepare, after the builder has read the repository's
  // templates and before the hook checks them: at the range check of the
  // first scratchpad word the hook captures.
  std::function<void()> after_builder;
};
extern Record g;

// As the host's range check: the scratchpad only with flag 1.
inline bool readable(uint32_t address, uint32_t length, uint32_t alignment, uint32_t flags) {
  if (address == 0x1F800010 && g.after_builder) std::exchange(g.after_builder, nullptr)();
  const uint32_t a = address & 0x1FFFFFFF;
  const bool scratch = (flags & 1) && a >= 0x1F800000 && a + uint64_t{length} <= 0x1F800400;
  const uint32_t hole = g.unreadable & 0x1FFFFFFF;
  if (g.unreadable && hole >= a && hole < a + uint64_t{length}) return false;
  return alignment && address % alignment == 0 && (scratch || a + uint64_t{length} <= 0x200000);
}

// The coordinator's services, recording into g.
WorldModelsHookServices services();

struct Scene {
  World w;
  WorldModelsHookServices svc = services();
  uint32_t objects = 0;

  // Resets the world models and motion (and the resource repository unless
  // the caller's fixture owns it), then writes the model, runs the
  // initializer over object 0's area and the copy routine over the others,
  // and fills the model table and the routine's globals.
  void build(uint32_t objects, const std::vector<Group>& groups, bool reset_resources = true);
  // Object o's packet area and its primitive k's packet.
  uint32_t area(uint32_t o) const { return kArea + o * w.area_size; }
  uint32_t packet(uint32_t o, uint32_t k) const { return w.packets[k].address - kArea + area(o); }
  uint32_t primitives_per_object() const { return uint32_t(w.packets.size()); }
  // Moves object o in the model table (x, z in world units).
  void place(uint32_t o, int32_t x, int32_t z);
  // The guest's drawing as the pending frame predicts it; false when
  // nothing is pending.
  bool play_guest();
};

// The authority record of an entity, and the record its handle names.
const MotionAuthorityRecord* authority(uint64_t entity);
const MotionRecord* view(const MotionAuthorityRecord& a);
inline uint64_t object_entity(uint32_t object) {
  return (0x574F524Cull << 32) | ((kObjects + 84 * object) & 0x1FFFFFFF);
}

}  // namespace world_models_test
