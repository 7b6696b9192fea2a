// The semantic compositor's compositions and module state as its files
// share them. C++ only, internal to the frame composition group; every
// function here expects the compositor's lock to be held.
#pragma once

#include <cstdint>

#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/resources/spin_lock.h"

namespace od_render_compositor {

constexpr uint32_t kEntries = OD_RENDER_COMPOSITOR_ENTRIES;

struct OwnedPass {
  SourceCommitPass pass;
  uint64_t owners;
};
struct OwnedDraw {
  SourceCommitDraw draw;
  uint32_t owner;
  uint8_t tag;
};
struct OwnedResource {
  ResourceSnapshotRef ref;
  uint64_t owners;
};
struct OwnedEdge {
  SurfaceEdge edge;
  uint64_t owners;
};
template <class T>
struct Owned {
  T record;
  uint32_t owner;
};

struct Rect {
  uint16_t left, top, right, bottom;  // inclusive
};

}  // namespace od_render_compositor

struct SemanticComposition {
  SourceFrameDescriptor descriptor;
  FragmentEntry entries[od_render_compositor::kEntries];
  uint64_t contributing;  // entries that delivered in this frame
  uint32_t pass_count, draw_count, resource_count, edge_count, node_count, run_count, placement_count;
  uint8_t field_content;  // a field frame received content of a class other than 5
  uint8_t poisoned;       // may not be published
  // As a kept slot.
  uint8_t occupied;
  od_render_compositor::Rect rect;
  uint32_t source[2];
  uint64_t sequence;
  // A building composition started from a kept one takes its draws only
  // when something reads them: until then draws[] holds the draws appended
  // since, and the kept composition's draws whose owner is not in
  // base_dropped go in front of them (settle_draws).
  const SemanticComposition* draw_base;
  uint64_t base_dropped;
  uint32_t base_live;
  uint32_t base_owner_draws[od_render_compositor::kEntries];
  od_render_compositor::OwnedPass passes[OD_RENDER_COMPOSITOR_PASSES];
  od_render_compositor::OwnedResource resources[OD_RENDER_COMPOSITOR_RESOURCES];
  od_render_compositor::OwnedEdge edges[OD_RENDER_COMPOSITOR_EDGES];
  od_render_compositor::Owned<UiNode> nodes[OD_RENDER_COMPOSITOR_UI_NODES];
  od_render_compositor::Owned<UiGlyphRun> runs[OD_RENDER_COMPOSITOR_GLYPH_RUNS];
  od_render_compositor::Owned<SourceCommitUiGlyphPlacement> placements[OD_RENDER_COMPOSITOR_GLYPH_PLACEMENTS];
  od_render_compositor::OwnedDraw draws[OD_RENDER_COMPOSITOR_DRAWS];
};

namespace od_render_compositor {

struct Compositor {
  od_render::SpinLock lock;
  SemanticComposition building;
  uint8_t building_open;
  SemanticComposition retained;
  uint8_t retained_present;
  SemanticComposition field[OD_RENDER_COMPOSITOR_FIELD_SLOTS];
  SemanticComposition pending[OD_RENDER_COMPOSITOR_FIELD_SLOTS];
  SemanticComposition field_target;
  uint8_t boundary_open;
  // The prepared boundary: its source, the source's state (0 none, 1
  // building, 3 pending slot, 4 retained rebuild) and class (0 nothing, 1
  // composition, 2 retained rebuild, 3 rejected).
  SemanticComposition* source;
  uint32_t source_state;
  uint32_t prepared_class;
  // The explicit field boundary target and the descriptor it was set for.
  SourceFrameDescriptor target_descriptor;
  ResourceSnapshotRef target;
  uint8_t target_set;
  uint64_t field_sequence;  // from 1, skipping all ones
  uint64_t pending_sequence;
  ResourceSnapshotRef rebind_old, rebind_new;  // the last rebind's keys
  SemanticCompositorDiagnostics counters;
};

extern Compositor g_compositor;

// Copies the used part of a composition (the lists' unused tails are left
// as they are) without taking references.
void copy_composition(SemanticComposition& to, const SemanticComposition& from, bool with_draws = true);
// Takes one snapshot reference per listed resource; on a failure releases
// those taken and answers false.
bool reference_resources(const SemanticComposition& c);
void release_resources(const SemanticComposition& c);
// Releases the references and clears the composition's header.
void clear_composition(SemanticComposition& c);
// Puts the draws taken over from the kept composition in front of those
// appended since; every reader of a building composition's draws settles
// it first.
void settle_draws(SemanticComposition& c);

}  // namespace od_render_compositor
