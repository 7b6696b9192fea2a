// The render submission's module state, shared by its source files.
#pragma once

#include <cstdint>
#include <vector>

#include "game/native_render/frame/source_frame.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/submission/render_submission.h"

namespace od_render_submission {

// A registration's bookkeeping; its draw lies at the same index in the
// state's draws, apart, so that the walks over entries (restaging, the
// lookups) read one compact record and never a 992-byte draw.
struct CommandDrawEntry {
  SubmissionBinding binding;
  uint32_t command_id;
  uint32_t primitive_index;
  uint8_t has_binding;
  uint8_t valid;
  uint64_t token;     // the draw's temporal identity when registered
  uint64_t sequence;  // registration order
  uint64_t stamp;     // names this registration alone (never reused, not even across resets)
  // A coverage reference held for the entry by a temporal publication.
  uint64_t coverage_resource[2];
  uint64_t coverage_payload;
  uint64_t coverage_value;
  uint32_t coverage_frame;
  uint8_t retired;       // consumed by a completed table or a native-work resolution
  uint8_t on_recycle;
};

struct PreSceneItem {
  SubmissionPrimitive item;
  uint64_t sequence;  // numbered with the registrations
};

// What the fragment runtime says of the building source frame.
struct FragmentSession {
  bool open, failed;
  bool authenticated;  // opened by an authenticated fragment
  uint32_t scene_mode, scene_generation;
};

struct State {
  SubmissionServices services{};
  bool configured = false;
  SubmissionObserver observer = nullptr;
  void* observer_user = nullptr;
  SubmissionDiagnostics counters{};
  std::vector<CommandDrawEntry> entries;  // size() is the capacity
  std::vector<GpuSemanticDraw> draws;     // entry i's draw, at least as many
  uint32_t count = 0;
  std::vector<uint32_t> index;  // per lookup slot; allocated on first use
  std::vector<uint32_t> recycle;
  uint32_t cursor = 0;
  uint64_t sequence = 0;
  bool native_work = false;
  std::vector<PreSceneItem> pre_scene;  // 4096 once used
  uint32_t pre_scene_count = 0;
  uint32_t pre_scene_blocker = 0;
  bool pre_scene_blocked = false;
  uint32_t production_order = 0;  // the next draw's order key in the source frame
};

State& state();

// The draw of an entry of the state's entries.
inline GpuSemanticDraw& draw_of(const CommandDrawEntry& e) {
  State& s = state();
  return s.draws[size_t(&e - s.entries.data())];
}

// The temporal_scene service's value for a draw (or none), 0 without it.
inline uint64_t temporal_value(const GpuSemanticDraw* draw) {
  const State& s = state();
  return s.configured && s.services.temporal_scene ? s.services.temporal_scene(draw) : 0;
}

// The lookup slot of a masked id.
inline uint32_t lookup_slot(uint32_t id) {
  if (id >= OD_RENDER_SUBMISSION_NATIVE_ID_FIRST && id <= OD_RENDER_SUBMISSION_NATIVE_ID_LAST)
    return (id - 0x600000u) / 4;
  return (id / 4) & 0x7FFFFu;
}

// Masks an id as registration does: native ids whole, others to their
// physical word address.
inline uint32_t canonical_id(uint64_t id) {
  const uint32_t masked = uint32_t(id) & 0x1FFFFFFCu;
  if (masked >= OD_RENDER_SUBMISSION_NATIVE_ID_FIRST && masked <= OD_RENDER_SUBMISSION_NATIVE_ID_LAST) return masked;
  return masked & OD_RENDER_SUBMISSION_GUEST_ID_MAX;
}

// The cache's next capacity after capacity entries; 0 at the maximum.
uint32_t next_capacity(uint32_t capacity);

// The live entry of an id, or null.
CommandDrawEntry* live_entry(uint32_t id);
// Marks an entry consumed and offers it for recycling.
void retire(CommandDrawEntry& entry);
void release_coverage(CommandDrawEntry& entry);
void release_all_coverage();
// Count, recycle list and cursor back to zero (references released first).
void empty_cache();

// Whether od_render_submission_materialize_semantic_draw would accept the
// draw, without building the prepared draw.
bool materializable(const GpuSemanticDraw& draw);

// A native stream staging result as a stage result code.
uint32_t stage_code_of_stream(uint32_t result);
// Removes queued item i, keeping the order of the rest.
void discard_pre_scene_item(uint32_t i);
// The first non-identified queued item for a command id, or -1.
int pre_scene_item_for(uint32_t id);

FragmentSession fragment_session();
// Admits a production fragment of these draws and resources.
bool ingress(const NativeWorkDescription& d, const SourceCommitDraw* draws, uint32_t draw_count,
             const ResourceSnapshotRef* resources, uint32_t resource_count);
SourceFrameDescriptor source_descriptor_of(const NativeWorkDescription& d);
// Removes the entries registered under a bridge state (the last entry moves
// into each hole).
void remove_entries_of_state(uint64_t scene_id, uint64_t state_id);
// The standalone scene's state back to closed and empty, with the last
// activated visual forgotten.
void clear_standalone();
void forget_last_activated();
// Frees the ordering-table submission and forgets the binding a UI table left.
void forget_ordering_tables();
// A rectangle's texture coordinates as its texel box; false for a negative one.
bool texel_box(RenderPrimitive& primitive);
// Hands one staged draw to the compositor as a fragment of its own.
bool register_production_fragment(const NativeWorkDescription& d, const SubmissionPrimitive& primitive,
                                  uint32_t primitive_index, uint32_t order, const SubmissionBinding* binding);

}  // namespace od_render_submission
