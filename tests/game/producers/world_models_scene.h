// A frame of world-map models for the world models' tests and bench:
// models whose packet areas the game's initializer wrote and its copy
// routine replicated (the world model repository's templates), the frame
// the builder's doubles are to hand over (every object's whole area drawn,
// interpolated and linked, word 1 of each packet rewritten; object 1 hangs
// from a two-link chain), the coordinator's services and the guest's
// drawing played as prepare predicted it.
#pragma once

#include <cstdint>
#include <vector>

#include "game/producers/world_models/world_models.h"
#include "world_map_doubles.h"
#include "world_model_world.h"

namespace world_models_test {

using namespace world_model_test;

constexpr uint32_t kOrderingTable = 0x801C0000;
constexpr uint32_t kObjects = 0x801D0000;  // 84 bytes an object
constexpr uint32_t kNodes[2] = {0x801E0000, 0x801E0100};
constexpr uint32_t kModelsCaller = 0x80071AC8;
constexpr uint32_t kSlots = 3;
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
  bool refuse_native = false;
};
extern Record g;

inline bool readable(uint32_t address, uint32_t length, uint32_t alignment, uint32_t) {
  const uint32_t a = address & 0x1FFFFFFF;
  const bool scratch = a >= 0x1F800000 && a + uint64_t{length} <= 0x1F800400;
  return alignment && address % alignment == 0 && (scratch || a + uint64_t{length} <= 0x200000);
}

// The coordinator's services, recording into g.
WorldModelsHookServices services();
struct Scene {
  World w;
  WorldModelsHookServices svc = services();

  // Resets the world models and motion (and the resource repository unless
  // the caller's fixture owns it), then writes and replicates the model and
  // states the frame. A drawable frame's guest writes whole flat polygons
  // (for types 0 and 12) where the doubles draw them.
  void build(uint32_t objects, const std::vector<Group>& groups, bool reset_resources = true, bool drawable = false);
  void state_frame(uint32_t objects, bool drawable);
  // False when nothing is pending.
  bool play_guest();
};

// The authority record of an entity, and the record its handle names.
const MotionAuthorityRecord* authority(uint64_t entity);
const MotionRecord* view(const MotionAuthorityRecord& a);
inline uint64_t object_entity(uint32_t object) {
  return (0x574F524Cull << 32) | ((kObjects + 84 * object) & 0x1FFFFFFF);
}

}  // namespace world_models_test
