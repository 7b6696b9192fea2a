// The world models' module state and the steps its files share. C++ only;
// guest thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/producers/world_models/world_model_template.h"
#include "game/producers/world_models/world_models.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_semantic_anchor.h"
#include "runtime/core/util/prefetch.h"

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

// The native builder's arrays at the capacities the world models fix, from
// one prepare to its commit.
struct Frame {
  WorldModelsResult result{};
  WorldModelsBuildInput input{};
  uint32_t table = 0;  // the model table's address
  GpuDrawState draw_state{};
  WorldModelEntry entries[OD_WORLD_MODELS_MAX_OBJECTS];
  WorldModelSubTransform links[OD_WORLD_MODELS_MAX_LINKS];
  WorldModelTemplate templates[OD_WORLD_MODELS_MAX_OBJECTS];
  WorldModelTransform transforms[OD_WORLD_MODELS_MAX_LINKS];
  WorldModelRecord records[OD_WORLD_MODELS_MAX_OBJECTS];
  WorldModelCommitRecord commits[OD_WORLD_MODELS_MAX_OBJECTS];
  WorldModelPrimitive primitives[OD_WORLD_MODELS_MAX_PRIMITIVES];
  WorldModelPrimitiveOutput outputs[OD_WORLD_MODELS_MAX_PRIMITIVES];
  WorldModelAnchorVertex anchors[OD_WORLD_MODELS_MAX_ANCHORS];
};

struct State {
  bool pending = false;
  const PsxCpuContext* context = nullptr;
  uint32_t sp = 0;
  uint64_t token = 0;
  WorldModelsHookServices services{};
  WorldModelsPrediction prediction{};
  Frame frame;
  // Each primitive's tag as the guest's ordering-table insertion leaves it
  // (the output's predicted tag with the slot's link).
  uint32_t tags[OD_WORLD_MODELS_MAX_PRIMITIVES];
  uint32_t node_words[OD_WORLD_MODELS_MAX_LINKS][3];  // at link + 52, as prepare read them
  const WorldModelRepositoryTemplate* templates[OD_WORLD_MODELS_MAX_PRIMITIVES];
  GpuSemanticAnchor translated[OD_WORLD_MODELS_MAX_ANCHORS];
  uint32_t translated_count = 0;
  // One motion handle per model entry and the index of its bindable
  // entry; an all-zero handle gives the model's primitives no commands.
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
// The builder's code for one primitive (0 ok); its output is gated by its
// model's visibility.
uint32_t build_primitive(uint32_t primitive);
// One anchor vertex as the backend's anchor translation takes it (with an
// empty primitive carrying the frame's draw state, the same for every
// anchor).
struct AnchorVertex {
  RenderVertex vertex;
  uint64_t anchor_id;
  uint32_t slot;
};
// Writes the same fields of *out for every anchor (the vertex's others stay
// as the caller zeroed them once), or nothing when the build refuses.
uint32_t build_anchor_vertex(uint32_t anchor, AnchorVertex* out);
// Finalize with the emission callback; 0 or the stage-4 detail.
uint32_t run_finalize();

// Prepare's steps 3 to 6 (world_models_prepare.cpp); 0 or a prepare code.
uint32_t check_frame(const PsxCpuContext& ctx, const WorldModelsHookServices& services, uint64_t token);
// Commit's verification (world_models_verify.cpp); 0 or a stage-2 detail.
uint32_t verify_frame(const PsxCpuContext& ctx, const WorldModelsHookServices& services);
// The motion records of prepare's end (world_models_motion.cpp).
void publish_motion(const PsxCpuContext& ctx, const WorldModelsHookServices& services);
// The emission callback the builder calls once per primitive.
bool emit_primitive(void* state, const WorldModelPrimitiveOutput* output, uint32_t packet, uint32_t index);
// Commit's temporal coverage (world_models_coverage.cpp).
bool publish_coverage();

// How many primitives ahead the loops over the frame's templates fetch the
// next template into the cache. A template is not line aligned, so it may
// touch three lines: those of its first byte, the byte 64 on and its last.
constexpr uint32_t kTemplatesAhead = 8;
inline void prefetch_template(const WorldModelRepositoryTemplate* t) {
  const char* bytes = reinterpret_cast<const char*>(t);
  __builtin_prefetch(bytes);
  __builtin_prefetch(bytes + 64);
  __builtin_prefetch(bytes + sizeof *t - 1);
}

// The passes over the frame's arrays (4 MB of outputs, 2.8 MB of anchor
// vertices, 2.5 MB of translated anchors, 1.4 MB of primitives: beyond the
// core's cache) ask for the lines they read or write a few records ahead.
constexpr uint32_t kRecordsAhead = 8;
// The packet words and flags at the output's end.
inline void prefetch_output_words(const WorldModelPrimitiveOutput& o) {
  prefetch_lines(o.words, sizeof o - offsetof(WorldModelPrimitiveOutput, words));
}
// The serial, addresses and indices at the primitive's end.
inline void prefetch_primitive_ids(const WorldModelPrimitive& p) {
  prefetch_lines(&p.handle, sizeof p - offsetof(WorldModelPrimitive, handle));
}
// Those and the model vertices.
inline void prefetch_primitive(const WorldModelPrimitive& p) {
  prefetch_lines(p.vertices, sizeof p.vertices);
  prefetch_primitive_ids(p);
}

// The id the GPU's command at the packet is known by (the word after its tag).
inline uint32_t command_address(uint32_t packet) { return physical(packet) + 4; }
inline uint32_t primitive_id(const WorldModelPrimitive& p) { return p.template_index * 4096u + p.index_in_model; }

}  // namespace world_models
