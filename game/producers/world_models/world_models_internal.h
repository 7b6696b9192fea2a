// The world models' module state and the steps its files share. C++ only;
// guest thread only.
#pragma once

#include <cstdint>

#include "game/producers/world_models/world_models.h"

namespace world_models {

#define OD_WORLD_MODELS_OT_SLOTS 4096u

struct CapturedSlot {
  uint8_t captured;
  uint32_t word;
};

struct State {
  bool pending = false;
  const PsxCpuContext* context = nullptr;
  uint32_t sp = 0;
  uint64_t token = 0;
  WorldModelsFrameHeader header{};
  // The builder's arrays, at the capacities the world models fix.
  WorldModelObjectDescriptor objects[OD_WORLD_MODELS_MAX_OBJECTS];
  WorldModelChainLink links[OD_WORLD_MODELS_MAX_LINKS];
  WorldModelsFrameCapture capture{};
  Host3dMatrix matrices[OD_WORLD_MODELS_MAX_OBJECTS];
  uint32_t nodes[OD_WORLD_MODELS_MAX_NODES];
  WorldModelDrawObject draw_objects[OD_WORLD_MODELS_MAX_OBJECTS];
  WorldModelObjectSummary summaries[OD_WORLD_MODELS_MAX_OBJECTS];
  WorldModelPrimitive primitives[OD_WORLD_MODELS_MAX_PRIMITIVES];
  WorldModelVertexRecord records[OD_WORLD_MODELS_MAX_PRIMITIVES];
  WorldModelAnchor anchors[OD_WORLD_MODELS_MAX_ANCHORS];
  uint32_t ordering_base = 0;
  CapturedSlot ordering_table[OD_WORLD_MODELS_OT_SLOTS];
  WorldModelsSnapshot snapshot{};
};

State& state();
void reject(uint32_t stage, uint32_t code, uint32_t detail);
// Step 2 of prepare: the builder's frame from guest RAM; 0 or a prepare code.
uint32_t run_builder(PsxCpuContext& ctx, const WorldModelServices& services, uint64_t token);

}  // namespace world_models
