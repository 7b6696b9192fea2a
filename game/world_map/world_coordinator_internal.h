// The world coordinator's module state and route table, shared by its
// files (world_coordinator.cpp, world_routes.cpp, world_forwarders.cpp).
#pragma once

#include <cstdint>

#include "game/world_map/world_coordinator.h"

namespace world_coordinator {

struct State {
  const WorldCoordinatorServices* services;  // the last received; read by every forwarder
  WorldExecPhaseExchange phase_exchange;
  bool fallback;     // the world frame falls back to the guest's drawing
  bool in_producer;  // a cutover or prepare producer runs
};

State& state();

// What a route runs; the coordinator's dispatch gives each its protocol.
enum class Op : uint8_t {
  RepositoryInitializerBegin,
  RepositoryInitializerFinish,
  RepositoryBeginPacketCopy,
  RepositoryFinishPacketCopy,
  RepositoryInitializerSuccess,
  RepositoryColorWrites,
  ActorContextBegin,
  ActorContextFinish,
  ActorPrepare,
  ActorCommit,
  TerrainCutover,
  EntityShadowsCutover,
  DecorationsCutover,
  ModelsPrepare,
  ModelsCommit,
  CloudsPrepare,
  CloudsCommit,
  MinimapCutover,
  HorizonCutover,
  EffectsCutover,
  SkyCutover,
  TerrainShadowBegin,
  TerrainObserveEntry,
  TerrainShadowFinish,
  EntityShadowsShadowBegin,
  EntityShadowsShadowFinish,
  EntityShadowsObserveTransform,
  DecorationsOuterBegin,
  DecorationsHelperBegin,
  DecorationsHelperFinish,
  DecorationsOuterFinish,
  CloudsShadowBegin,
  CloudsShadowObserveAnchor,
  CloudsShadowFinish,
  MinimapShadowBegin,
  MinimapShadowFinish,
  HorizonShadowBegin,
  EffectsShadowBegin,
  EffectsShadowFinish,
  HorizonShadowFinish,
};

// Modes a route of the non-cutover group serves: bit m for mode m.
constexpr uint8_t kMode0 = 1, kMode1 = 2;

struct Route {
  uint32_t pc;    // compared with pc & 0x1FFFFFFF
  uint32_t word;  // compared with the whole instruction word
  Op op;
  uint8_t modes;  // the non-cutover group only
};

// The four groups, in the order they are tried.
enum class Group : uint8_t { EveryMode, Cutover, Observation, Closing };

// The first route of the group matching (pc, word) in this mode, or null.
const Route* match_route(Group group, uint32_t pc, uint32_t word, uint32_t mode);
// False only for a pc no route of any group has.
bool may_be_route(uint32_t pc);
// Every route of a group (tests and the route census).
const Route* routes(Group group, uint32_t* count);

}  // namespace world_coordinator
