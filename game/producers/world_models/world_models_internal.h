// The world models' module state and the steps its files share. C++ only;
// guest thread only.
#pragma once

#include <cstdint>

#include "game/producers/world_models/world_model_template.h"
#include "game/producers/world_models/world_models.h"
#include "runtime/gpu/native/gpu_semantic_anchor.h"

namespace world_models {

#define OD_WORLD_MODELS_OT_SLOTS 4096u

// The guest words prepare captures and commit verifies.
constexpr uint32_t kScratchWords = 0x1F800010u;   // three words
constexpr uint32_t kViewWord = 0x80050104u;
constexpr uint32_t kScratchHalves = 0x1F8000A0u;  // three halfwords
constexpr uint32_t kCounters[2] = {0x800595C0u, 0x80059578u};
constexpr uint32_t kNodeWords = 52;  // a node's three words prepare relies on

// A verification's expected and found values.
struct Mismatch {
  uint32_t expected = 0, found = 0;
};

struct CapturedSlot {
  uint8_t captured;
  uint32_t word;
};

struct State {
  bool pending = false;
  const PsxCpuContext* context = nullptr;
  uint32_t sp = 0;
  uint64_t token = 0;
  WorldModelsHookServices services{};
  WorldModelsFrameHeader header{};
  WorldModelsPrediction prediction{};
  // The builder's arrays, at the capacities the world models fix.
  WorldModelObjectDescriptor objects[OD_WORLD_MODELS_MAX_OBJECTS];
  WorldModelChainLink links[OD_WORLD_MODELS_MAX_LINKS];
  WorldModelsFrameCapture capture{};
  Host3dMatrix matrices[OD_WORLD_MODELS_MAX_OBJECTS];
  uint32_t nodes[OD_WORLD_MODELS_MAX_NODES];
  uint32_t node_words[OD_WORLD_MODELS_MAX_NODES][3];  // at node + 52, as prepare read them
  WorldModelDrawObject draw_objects[OD_WORLD_MODELS_MAX_OBJECTS];
  WorldModelObjectSummary summaries[OD_WORLD_MODELS_MAX_OBJECTS];
  WorldModelFramePrimitive primitives[OD_WORLD_MODELS_MAX_PRIMITIVES];
  WorldModelVertexRecord records[OD_WORLD_MODELS_MAX_PRIMITIVES];
  const WorldModelRepositoryTemplate* templates[OD_WORLD_MODELS_MAX_PRIMITIVES];
  WorldModelFrameAnchor anchors[OD_WORLD_MODELS_MAX_ANCHORS];
  GpuSemanticAnchor translated[OD_WORLD_MODELS_MAX_ANCHORS];
  uint32_t translated_count = 0;
  // One motion handle per object descriptor and the index of its bindable
  // entry; an all-zero handle gives the object's primitives no commands.
  od_render_motion_handle handles[OD_WORLD_MODELS_MAX_OBJECTS];
  uint32_t bindable[OD_WORLD_MODELS_MAX_OBJECTS];
  MotionScope scope{};
  CapturedSlot ordering_table[OD_WORLD_MODELS_OT_SLOTS];
  WorldModelsSnapshot snapshot{};
  Mismatch mismatch{};        // of the verification running
  Mismatch first_mismatch{};  // of the first rejection since reset
};

State& state();
void reject(uint32_t stage, uint32_t code, uint32_t detail);
// Guest addresses compare on their low 29 bits.
inline uint32_t physical(uint32_t address) { return address & 0x1FFFFFFFu; }

// The builder calls (world_models_builder_calls.cpp). Step 2 of prepare:
// the builder's frame from guest RAM; 0 or a prepare code.
uint32_t run_builder(PsxCpuContext& ctx, const WorldModelsHookServices& services, uint64_t token);
// The builder's code for one primitive (0 ok).
uint32_t build_primitive(uint32_t primitive);
uint32_t build_anchor_vertex(uint32_t anchor, WorldModelFrameAnchorVertex* out);
// Finalize with the emission callback; 0 or the stage-4 detail.
uint32_t run_finalize();

// Prepare's steps 3 to 6 (world_models_prepare.cpp); 0 or a prepare code.
uint32_t check_frame(const PsxCpuContext& ctx, const WorldModelsHookServices& services, uint64_t token);
// Commit's verification (world_models_verify.cpp); 0 or a stage-2 detail.
uint32_t verify_frame(const PsxCpuContext& ctx, const WorldModelsHookServices& services);
// The motion records of prepare's end (world_models_motion.cpp).
void publish_motion(const PsxCpuContext& ctx, const WorldModelsHookServices& services);
// The emission callback the builder calls once per primitive.
uint8_t emit_primitive(void* state, const RenderPrimitive* primitive, uint32_t packet, uint32_t index);
// Commit's temporal coverage (world_models_coverage.cpp).
bool publish_coverage();

// The id the GPU's command at the packet is known by (the word after its tag).
inline uint32_t command_address(uint32_t packet) { return physical(packet) + 4; }
inline uint32_t primitive_id(const WorldModelFramePrimitive& p) { return p.descriptor_index * 4096u + p.index_in_object; }

}  // namespace world_models
