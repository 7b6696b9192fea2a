// The source frame: one frame-sized staging record of passes, draws,
// surface edges, UI nodes, glyph runs and placements and resources, filled
// by the compositor's linking and frozen by completion, which sorts the
// draws and then the UI nodes and glyph runs stably by their order keys.
// Every listed resource holds one repository snapshot reference until the
// frame is cleared. A failed append rejects the frame rather than letting
// part of it through.
#include <algorithm>
#include <cstring>

#include "game/native_render/frame/source_frame.h"
#include "game/native_render/resources/spin_lock.h"

namespace {

using od_render::SpinGuard;

struct Frame {
  od_render::SpinLock lock;
  SourceFrameDescriptor descriptor;
  uint8_t open, complete, rejected;
  uint8_t force_discontinuity;
  uint64_t epoch;
  uint64_t last_guest_vblank;
  uint32_t last_scene_generation;
  uint64_t generation;  // advanced whenever the frame is discarded
  SourceFrameHostCallbacks callbacks;
  uint32_t pass_count, draw_count, edge_count, node_count, run_count, placement_count, resource_count;
  SourceCommitPass passes[OD_RENDER_FRAME_PASSES];
  SurfaceEdge edges[OD_RENDER_FRAME_EDGES];
  UiNode nodes[OD_RENDER_FRAME_UI_NODES];
  UiGlyphRun runs[OD_RENDER_FRAME_GLYPH_RUNS];
  ResourceSnapshotRef resources[OD_RENDER_FRAME_RESOURCES];
  SourceCommitUiGlyphPlacement placements[OD_RENDER_FRAME_GLYPH_PLACEMENTS];
  SourceCommitDraw draws[OD_RENDER_FRAME_DRAWS];
};

Frame g_frame;

// Releases the references and clears the lists and flags; the descriptor
// and the continuity fields stay.
void clear(Frame& f) {
  for (uint32_t i = 0; i < f.resource_count; ++i)
    od_render_resource_release(f.resources[i].ref.identity_id, f.resources[i].ref.generation);
  f.pass_count = f.draw_count = f.edge_count = f.node_count = f.run_count = f.placement_count = f.resource_count = 0;
  f.open = f.complete = f.rejected = 0;
}

bool appendable(const Frame& f) { return f.open && !f.complete; }

int refuse(Frame& f, int code) {
  f.rejected = 1;
  return code;
}

template <class T>
int append_to(Frame& f, T* list, uint32_t& count, uint32_t capacity, const T* record) {
  if (!appendable(f)) return 4;
  if (!record) return refuse(f, 3);
  if (count == capacity) return refuse(f, 5);
  std::memcpy(&list[count++], record, sizeof *record);
  return 0;
}

int append_resource(Frame& f, const ResourceSnapshotRef& r) {
  if (!appendable(f)) return 4;
  if (!r.ref.identity_id || !r.ref.generation || !r.digest) return refuse(f, 3);
  for (uint32_t i = 0; i < f.resource_count; ++i)
    if (f.resources[i].ref.identity_id == r.ref.identity_id && f.resources[i].ref.generation == r.ref.generation)
      return f.resources[i].digest == r.digest ? 0 : refuse(f, 3);
  if (f.resource_count == OD_RENDER_FRAME_RESOURCES) return refuse(f, 5);
  if (od_render_resource_acquire_snapshot(r.ref.identity_id, r.ref.generation, r.digest)) return refuse(f, 6);
  f.resources[f.resource_count++] = r;
  return 0;
}

// Ascending field by field: pass id, the two signed terms, the sequence,
// the tie.
bool before(const SourceCommitOrderKey& a, const SourceCommitOrderKey& b) {
  if (a.pass_id != b.pass_id) return a.pass_id < b.pass_id;
  if (a.layer != b.layer) return a.layer < b.layer;
  if (a.order != b.order) return a.order < b.order;
  if (a.sequence != b.sequence) return a.sequence < b.sequence;
  return a.tie < b.tie;
}

}  // namespace

int od_render_source_frame_begin(const SourceFrameDescriptor* descriptor) {
  if (!descriptor || !descriptor->scene_generation) return 3;
  Frame& f = g_frame;
  SpinGuard guard(f.lock);
  if (f.open) return 4;
  clear(f);
  std::memcpy(&f.descriptor, descriptor, sizeof *descriptor);
  f.open = 1;
  return 0;
}

int od_render_source_frame_append_pass(const SourceCommitPass* pass) {
  SpinGuard guard(g_frame.lock);
  return append_to(g_frame, g_frame.passes, g_frame.pass_count, OD_RENDER_FRAME_PASSES, pass);
}

int od_render_source_frame_append_draw(const SourceCommitDraw* draw) {
  SpinGuard guard(g_frame.lock);
  return append_to(g_frame, g_frame.draws, g_frame.draw_count, OD_RENDER_FRAME_DRAWS, draw);
}

int od_render_source_frame_append_surface_edge(const SurfaceEdge* edge) {
  SpinGuard guard(g_frame.lock);
  return append_to(g_frame, g_frame.edges, g_frame.edge_count, OD_RENDER_FRAME_EDGES, edge);
}

int od_render_source_frame_append_ui_node(const UiNode* node) {
  SpinGuard guard(g_frame.lock);
  return append_to(g_frame, g_frame.nodes, g_frame.node_count, OD_RENDER_FRAME_UI_NODES, node);
}

int od_render_source_frame_append_ui_glyph_run(const UiGlyphRun* run) {
  SpinGuard guard(g_frame.lock);
  return append_to(g_frame, g_frame.runs, g_frame.run_count, OD_RENDER_FRAME_GLYPH_RUNS, run);
}

int od_render_source_frame_append_ui_glyph_placement(const SourceCommitUiGlyphPlacement* placement) {
  SpinGuard guard(g_frame.lock);
  return append_to(g_frame, g_frame.placements, g_frame.placement_count, OD_RENDER_FRAME_GLYPH_PLACEMENTS, placement);
}

int od_render_source_frame_append_resource(ResourceSnapshotRef resource) {
  SpinGuard guard(g_frame.lock);
  return append_resource(g_frame, resource);
}

int od_render_source_frame_append_fragment(const SourceFrameDescriptor* descriptor, const FragmentContents* c,
                                           void*) {
  if (!descriptor || !c || !descriptor->scene_generation) return 3;
  if (c->pass_count > OD_RENDER_FRAME_PASSES || c->draw_count > OD_RENDER_FRAME_DRAWS ||
      c->resource_count > OD_RENDER_FRAME_RESOURCES || c->surface_edge_count > OD_RENDER_FRAME_EDGES ||
      c->ui_node_count > OD_RENDER_FRAME_UI_NODES || c->glyph_run_count > OD_RENDER_FRAME_GLYPH_RUNS ||
      c->glyph_placement_count > OD_RENDER_FRAME_GLYPH_PLACEMENTS)
    return 5;
  if ((c->pass_count && !c->passes) || (c->draw_count && !c->draws) || (c->resource_count && !c->resources) ||
      (c->surface_edge_count && !c->surface_edges) || (c->ui_node_count && !c->ui_nodes) ||
      (c->glyph_run_count && !c->glyph_runs) || (c->glyph_placement_count && !c->glyph_placements))
    return 3;
  Frame& f = g_frame;
  SpinGuard guard(f.lock);
  if (!appendable(f)) return 4;
  if (!od_render_frame::descriptors_equal(f.descriptor, *descriptor)) return refuse(f, 6);
  int code = 0;
  for (uint32_t i = 0; i < c->pass_count && !code; ++i)
    code = append_to(f, f.passes, f.pass_count, OD_RENDER_FRAME_PASSES, &c->passes[i]);
  for (uint32_t i = 0; i < c->resource_count && !code; ++i) code = append_resource(f, c->resources[i]);
  for (uint32_t i = 0; i < c->draw_count && !code; ++i)
    code = append_to(f, f.draws, f.draw_count, OD_RENDER_FRAME_DRAWS, &c->draws[i]);
  for (uint32_t i = 0; i < c->surface_edge_count && !code; ++i)
    code = append_to(f, f.edges, f.edge_count, OD_RENDER_FRAME_EDGES, &c->surface_edges[i]);
  for (uint32_t i = 0; i < c->ui_node_count && !code; ++i)
    code = append_to(f, f.nodes, f.node_count, OD_RENDER_FRAME_UI_NODES, &c->ui_nodes[i]);
  for (uint32_t i = 0; i < c->glyph_run_count && !code; ++i)
    code = append_to(f, f.runs, f.run_count, OD_RENDER_FRAME_GLYPH_RUNS, &c->glyph_runs[i]);
  for (uint32_t i = 0; i < c->glyph_placement_count && !code; ++i)
    code = append_to(f, f.placements, f.placement_count, OD_RENDER_FRAME_GLYPH_PLACEMENTS, &c->glyph_placements[i]);
  return code;
}

int od_render_source_frame_complete(void) {
  Frame& f = g_frame;
  SpinGuard guard(f.lock);
  if (!appendable(f)) return 4;
  if (f.rejected || !f.pass_count) return refuse(f, 2);
  std::stable_sort(f.draws, f.draws + f.draw_count,
                   [](const SourceCommitDraw& a, const SourceCommitDraw& b) { return before(a.order, b.order); });
  std::stable_sort(f.nodes, f.nodes + f.node_count,
                   [](const UiNode& a, const UiNode& b) { return before(a.order, b.order); });
  std::stable_sort(f.runs, f.runs + f.run_count,
                   [](const UiGlyphRun& a, const UiGlyphRun& b) { return before(a.order, b.order); });
  f.complete = 1;
  return 0;
}

void od_render_source_frame_reject(void) {
  SpinGuard guard(g_frame.lock);
  if (g_frame.open) g_frame.rejected = 1;
}

void od_render_source_frame_reset(void) {
  Frame& f = g_frame;
  SpinGuard guard(f.lock);
  clear(f);
  std::memset(&f.descriptor, 0, sizeof f.descriptor);
  ++f.generation;
  f.force_discontinuity = 1;
  f.last_guest_vblank = 0;
  f.last_scene_generation = 0;
}

int od_render_source_frame_configure_host_callbacks(const SourceFrameHostCallbacks* callbacks) {
  if (!callbacks || !callbacks->capture || !callbacks->notify) return 0;
  SpinGuard guard(g_frame.lock);
  g_frame.callbacks = *callbacks;
  return 1;
}

void od_render_source_frame_clear_host_callbacks(void) {
  SpinGuard guard(g_frame.lock);
  g_frame.callbacks = SourceFrameHostCallbacks{};
}

void od_render_source_frame_snapshot(SourceFrameSnapshot* out) {
  if (!out) return;
  const Frame& f = g_frame;
  SpinGuard guard(g_frame.lock);
  *out = SourceFrameSnapshot{f.epoch,      f.descriptor.scene_generation, f.pass_count, f.draw_count,
                             f.edge_count, f.node_count,                  f.open,       f.complete,
                             f.rejected};
}

int od_render_source_frame_draw_copy(uint32_t index, SourceCommitDraw* out) {
  SpinGuard guard(g_frame.lock);
  if (!out || !g_frame.open || index >= g_frame.draw_count) return 1;
  std::memcpy(out, &g_frame.draws[index], sizeof *out);
  return 0;
}

int od_render_source_frame_pass_copy(uint32_t index, SourceCommitPass* out) {
  SpinGuard guard(g_frame.lock);
  if (!out || !g_frame.open || index >= g_frame.pass_count) return 1;
  *out = g_frame.passes[index];
  return 0;
}

int od_render_source_frame_resource_copy(uint32_t index, ResourceSnapshotRef* out) {
  SpinGuard guard(g_frame.lock);
  if (!out || !g_frame.open || index >= g_frame.resource_count) return 1;
  *out = g_frame.resources[index];
  return 0;
}
