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
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/resources/spin_lock.h"
#include "game/native_render/resources/surface_graph_internal.h"

namespace {

using od_render::SpinGuard;

// Every access goes through Locked. The flags step from open to complete, rejected can be set at
// either stage, and clear resets all three together.
struct Frame {
  od_render::SpinLock lock;
  SourceFrameDescriptor descriptor;
  uint8_t open, complete, rejected;
  // Set by discard and cleared once a commit is queued, so a publish that fails in between leaves
  // the mark for the next one.
  uint8_t force_discontinuity;
  // 0 until the first refresh, which therefore adopts the current epoch without discarding
  // anything.
  uint64_t epoch;
  // 0 means no predecessor to measure from; the publish then falls back to an interval of 1.
  // last_scene_generation uses 0 the same way.
  uint64_t last_guest_vblank;
  uint32_t last_scene_generation;
  // Lets a publish, which gives up the lock while the capture callback runs, notice that the frame
  // was discarded meanwhile. A plain clear does not advance it.
  uint64_t generation;  // advanced whenever the frame is discarded
  SourceFrameHostCallbacks callbacks;
  // Only these counts say which records are live; clear leaves the old records in the arrays
  // behind them.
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
  // Runs before the counts are zeroed, because resource_count is the only record of how many
  // references are held.
  for (uint32_t i = 0; i < f.resource_count; ++i)
    od_render_resource_release(f.resources[i].ref.identity_id, f.resources[i].ref.generation);
  f.pass_count = f.draw_count = f.edge_count = f.node_count = f.run_count = f.placement_count = f.resource_count = 0;
  f.open = f.complete = f.rejected = 0;
}

// The frame is thrown away; the next published frame starts a new
// continuity.
void discard(Frame& f) {
  clear(f);
  ++f.generation;
  f.force_discontinuity = 1;
  f.last_guest_vblank = 0;
  f.last_scene_generation = 0;
}

// Before every operation: a frame of another presentation epoch is
// discarded.
void refresh(Frame& f) {
  PresentationDiagnostics d{};
  od_render_semantic_presentation_diagnostics(&d);
  // An open frame of the old epoch is closed here, so the operation that triggered the refresh
  // already sees it as not open: an append answers 4 and a publish 1.
  if (f.epoch && f.epoch != d.epoch) discard(f);
  f.epoch = d.epoch;
}

// Holds the frame's lock, refreshed.
class Locked {
 public:
  // guard_ is initialized before the body runs, so the refresh, and a discard it may cause,
  // already happens under the lock.
  Locked() : guard_(g_frame.lock) { refresh(g_frame); }

 private:
  SpinGuard guard_;
};

bool appendable(const Frame& f) { return f.open && !f.complete; }

// The frame stays open and keeps what it holds, and further appends may still succeed, but
// completion then answers 2. Code 4 is returned without coming through here, so a call at the
// wrong time does not spoil a frame.
int refuse(Frame& f, int code) {
  f.rejected = 1;
  return code;
}

template <class T>
int append_to(Frame& f, T* list, uint32_t& count, uint32_t capacity, const T* record) {
  // The state is checked first, so a null record rejects only a frame that is still being filled.
  // The count moves only on success, and a full list is left as it was.
  if (!appendable(f)) return 4;
  if (!record) return refuse(f, 3);
  if (count == capacity) return refuse(f, 5);
  std::memcpy(&list[count++], record, sizeof *record);
  return 0;
}

int append_resource(Frame& f, const ResourceSnapshotRef& r) {
  if (!appendable(f)) return 4;
  if (!r.ref.identity_id || !r.ref.generation || !r.digest) return refuse(f, 3);
  // A resource listed twice keeps one entry and one reference, matching the single release in
  // clear. With identity 7, generation 2, digest 9 listed, the same triple answers 0, digest 10
  // rejects the frame with 3, and generation 3 becomes an entry of its own.
  for (uint32_t i = 0; i < f.resource_count; ++i)
    if (f.resources[i].ref.identity_id == r.ref.identity_id && f.resources[i].ref.generation == r.ref.generation)
      return f.resources[i].digest == r.digest ? 0 : refuse(f, 3);
  if (f.resource_count == OD_RENDER_FRAME_RESOURCES) return refuse(f, 5);
  // The reference is taken before the entry is stored; if that fails, clear finds nothing to
  // release for it.
  if (od_render_resource_acquire_snapshot(r.ref.identity_id, r.ref.generation, r.digest)) return refuse(f, 6);
  f.resources[f.resource_count++] = r;
  return 0;
}

// Ascending field by field: pass id, the two signed terms, the sequence,
// the tie.
bool before(const SourceCommitOrderKey& a, const SourceCommitOrderKey& b) {
  // Pass 0 with layer 5 comes before pass 1 with layer -2, since a later field counts only when
  // all earlier ones are equal. Fully equal keys answer false both ways, as the standard sorts
  // require, and so keep their append order.
  if (a.pass_id != b.pass_id) return a.pass_id < b.pass_id;
  if (a.layer != b.layer) return a.layer < b.layer;
  if (a.order != b.order) return a.order < b.order;
  if (a.sequence != b.sequence) return a.sequence < b.sequence;
  return a.tie < b.tie;
}

}  // namespace

int od_render_source_frame_begin(const SourceFrameDescriptor* descriptor) {
  // Generation 0 is refused because last_scene_generation uses 0 for "none yet".
  if (!descriptor || !descriptor->scene_generation) return 3;
  Frame& f = g_frame;
  Locked guard;
  // A completed frame is still open, so it has to be published or reset before the next one can
  // begin.
  if (f.open) return 4;
  clear(f);
  std::memcpy(&f.descriptor, descriptor, sizeof *descriptor);
  f.open = 1;
  return 0;
}

int od_render_source_frame_append_pass(const SourceCommitPass* pass) {
  Locked guard;
  return append_to(g_frame, g_frame.passes, g_frame.pass_count, OD_RENDER_FRAME_PASSES, pass);
}

int od_render_source_frame_append_draw(const SourceCommitDraw* draw) {
  Locked guard;
  return append_to(g_frame, g_frame.draws, g_frame.draw_count, OD_RENDER_FRAME_DRAWS, draw);
}

int od_render_source_frame_append_surface_edge(const SurfaceEdge* edge) {
  Locked guard;
  return append_to(g_frame, g_frame.edges, g_frame.edge_count, OD_RENDER_FRAME_EDGES, edge);
}

int od_render_source_frame_append_ui_node(const UiNode* node) {
  Locked guard;
  return append_to(g_frame, g_frame.nodes, g_frame.node_count, OD_RENDER_FRAME_UI_NODES, node);
}

int od_render_source_frame_append_ui_glyph_run(const UiGlyphRun* run) {
  Locked guard;
  return append_to(g_frame, g_frame.runs, g_frame.run_count, OD_RENDER_FRAME_GLYPH_RUNS, run);
}

int od_render_source_frame_append_ui_glyph_placement(const SourceCommitUiGlyphPlacement* placement) {
  Locked guard;
  return append_to(g_frame, g_frame.placements, g_frame.placement_count, OD_RENDER_FRAME_GLYPH_PLACEMENTS, placement);
}

int od_render_source_frame_append_resource(ResourceSnapshotRef resource) {
  Locked guard;
  return append_resource(g_frame, resource);
}

int od_render_source_frame_append_fragment(const SourceFrameDescriptor* descriptor, const FragmentContents* c,
                                           void*) {
  // The checks made before the lock is taken answer without rejecting the frame; from the
  // descriptor comparison on, a failure rejects it.
  if (!descriptor || !c || !descriptor->scene_generation) return 3;
  // This compares with the whole capacity, not the room left. A fragment that passes here can
  // still meet a full list below, where append_to answers 5 and rejects the frame.
  if (c->pass_count > OD_RENDER_FRAME_PASSES || c->draw_count > OD_RENDER_FRAME_DRAWS ||
      c->resource_count > OD_RENDER_FRAME_RESOURCES || c->surface_edge_count > OD_RENDER_FRAME_EDGES ||
      c->ui_node_count > OD_RENDER_FRAME_UI_NODES || c->glyph_run_count > OD_RENDER_FRAME_GLYPH_RUNS ||
      c->glyph_placement_count > OD_RENDER_FRAME_GLYPH_PLACEMENTS)
    return 5;
  if (!od_render_frame::arrays_present(*c)) return 3;
  Frame& f = g_frame;
  Locked guard;
  if (!appendable(f)) return 4;
  if (!od_render_frame::descriptors_equal(f.descriptor, *descriptor)) return refuse(f, 6);
  // The first failure stops all the loops that follow. Records already appended are not taken
  // back; the rejected flag keeps them from being published.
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

namespace {

// A stable sort by the order key; the frame's records usually arrive in
// order already (each fragment sorted, fragments in pass order), and then
// the sort's moves are skipped.
template <class T>
void sort_by_order(T* records, uint32_t count) {
  const auto less = [](const T& a, const T& b) { return before(a.order, b.order); };
  if (!std::is_sorted(records, records + count, less)) std::stable_sort(records, records + count, less);
}

}  // namespace

int od_render_source_frame_complete(void) {
  Frame& f = g_frame;
  Locked guard;
  if (!appendable(f)) return 4;
  // A frame without passes counts as a failure and becomes rejected. It stays open until a
  // publish, a reset or a change of epoch closes it.
  if (f.rejected || !f.pass_count) return refuse(f, 2);
  // Passes and placements are not sorted because other records refer to them by position: linking
  // makes an order key's pass_id the pass's place in its list, and a glyph run finds its
  // placements through first_placement. Runs can move without breaking either.
  sort_by_order(f.draws, f.draw_count);
  sort_by_order(f.nodes, f.node_count);
  sort_by_order(f.runs, f.run_count);
  f.complete = 1;
  return 0;
}

void od_render_source_frame_reject(void) {
  Locked guard;
  // This also works on a completed frame, whose publish then answers 2 and clears it.
  if (g_frame.open) g_frame.rejected = 1;
}

void od_render_source_frame_reset(void) {
  Frame& f = g_frame;
  Locked guard;
  // Discarding advances the generation, so a publish waiting in its capture callback will not
  // queue its commit and answers 6. The host callbacks stay configured.
  discard(f);
  std::memset(&f.descriptor, 0, sizeof f.descriptor);
}

int od_render_source_frame_configure_host_callbacks(const SourceFrameHostCallbacks* callbacks) {
  // Both functions are required together; user is passed through unchecked.
  if (!callbacks || !callbacks->capture || !callbacks->notify) return 0;
  Locked guard;
  g_frame.callbacks = *callbacks;
  return 1;
}

void od_render_source_frame_clear_host_callbacks(void) {
  Locked guard;
  // A publish that has already copied the callbacks still calls them after this returns, so their
  // user data has to outlive that publish.
  g_frame.callbacks = SourceFrameHostCallbacks{};
}

void od_render_source_frame_snapshot(SourceFrameSnapshot* out) {
  if (!out) return;
  const Frame& f = g_frame;
  // The scene generation comes from the descriptor, which clear keeps, so after a publish it still
  // names the last begun frame while open is 0.
  Locked guard;
  *out = SourceFrameSnapshot{f.epoch,      f.descriptor.scene_generation, f.pass_count, f.draw_count,
                             f.edge_count, f.node_count,                  f.open,       f.complete,
                             f.rejected};
}

int od_render_source_frame_draw_copy(uint32_t index, SourceCommitDraw* out) {
  Locked guard;
  // Indices follow append order until completion and sorted order afterwards, so an index kept
  // across completion may name another draw.
  if (!out || !g_frame.open || index >= g_frame.draw_count) return 1;
  std::memcpy(out, &g_frame.draws[index], sizeof *out);
  return 0;
}

int od_render_source_frame_pass_copy(uint32_t index, SourceCommitPass* out) {
  Locked guard;
  if (!out || !g_frame.open || index >= g_frame.pass_count) return 1;
  *out = g_frame.passes[index];
  return 0;
}

int od_render_source_frame_resource_copy(uint32_t index, ResourceSnapshotRef* out) {
  Locked guard;
  if (!out || !g_frame.open || index >= g_frame.resource_count) return 1;
  *out = g_frame.resources[index];
  return 0;
}

namespace {

// The commit layer's results 1, 2 and 3 as the publish answers them.
int mapped(uint32_t commit_code) { return commit_code >= 1 && commit_code <= 3 ? int(commit_code) + 2 : 6; }

// Step 2 of a publish: the surface graph's publications of this scene and
// the edges from what a pass targets; 0, 5 or 6.
int merge_surface_graph(Frame& f) {
  // Static to keep these buffers off the stack, which makes the function depend on its caller
  // holding the frame's lock.
  static SurfacePublication publications[128];
  static SurfaceEdge edges[OD_RENDER_FRAME_EDGES];
  uint32_t np = 0, ne = 0;
  if (od_render_surface_graph_copy_publications(publications, 128, &np) ||
      od_render_surface_graph_copy_edges(edges, OD_RENDER_FRAME_EDGES, &ne))
    return 6;
  ResourceSnapshotRef add[128];
  uint32_t added = 0;
  for (uint32_t i = 0; i < np; ++i) {
    const SurfacePublication& p = publications[i];
    // A single publication of another scene, or one without identity, generation or digest, fails
    // the whole merge.
    if (p.owner_scope != f.descriptor.scene_generation || !p.resource.identity_id || !p.resource.generation ||
        !p.digest)
      return 6;
    bool skip = false;
    for (uint32_t k = 0; k < f.resource_count && !skip; ++k)
      if (f.resources[k].ref.identity_id == p.resource.identity_id &&
          f.resources[k].ref.generation == p.resource.generation) {
        if (f.resources[k].digest != p.digest) return 6;
        skip = true;
      }
    for (uint32_t k = 0; k < added && !skip; ++k)
      skip = add[k].ref.identity_id == p.resource.identity_id && add[k].ref.generation == p.resource.generation;
    if (!skip) add[added++] = ResourceSnapshotRef{p.resource, p.digest};
  }
  SurfaceEdge take[OD_RENDER_FRAME_EDGES];
  uint32_t taken = 0;
  for (uint32_t i = 0; i < ne; ++i) {
    const SurfaceEdge& e = edges[i];
    // An edge is taken only if some pass of the frame targets its source, and only once, whether
    // the duplicate is in the frame or among those just taken.
    bool targeted = false;
    for (uint32_t k = 0; k < f.pass_count && !targeted; ++k)
      targeted = f.passes[k].target.identity_id == e.source.identity_id &&
                 f.passes[k].target.generation == e.source.generation;
    bool seen = false;
    for (uint32_t k = 0; k < f.edge_count && !seen; ++k) seen = od_render_surfaces::same_edge(f.edges[k], e);
    for (uint32_t k = 0; k < taken && !seen; ++k) seen = od_render_surfaces::same_edge(take[k], e);
    if (targeted && !seen) std::memcpy(&take[taken++], &e, sizeof e);
  }
  // Checked before any reference is taken, so answering 5 leaves nothing to undo. The counts never
  // exceed the capacities, so the unsigned subtractions cannot wrap.
  if (added > OD_RENDER_FRAME_RESOURCES - f.resource_count || taken > OD_RENDER_FRAME_EDGES - f.edge_count) return 5;
  for (uint32_t i = 0; i < added; ++i) {
    // On a failure only the earlier references are given back: failing at i = 2 releases 1 and
    // then 0.
    if (od_render_resource_acquire_current(add[i].ref.identity_id, add[i].ref.generation, add[i].digest, nullptr)) {
      while (i--) od_render_resource_release(add[i].ref.identity_id, add[i].ref.generation);
      return 6;
    }
  }
  // The frame changes only from here on, when nothing can fail any more. The references now belong
  // to the frame and are released by clear.
  for (uint32_t i = 0; i < added; ++i) f.resources[f.resource_count++] = add[i];
  for (uint32_t i = 0; i < taken; ++i) std::memcpy(&f.edges[f.edge_count++], &take[i], sizeof take[i]);
  return 0;
}

// Steps 6 to 8: the frame's content in a sealed commit; 0 or a mapped
// failure (nothing left behind).
int build_commit(const Frame& f, const SourceCommitIdentity& id, uint32_t interval, uint8_t discontinuity,
                 uint64_t* out_handle) {
  uint64_t h = 0;
  // When begin fails there is no commit to cancel, unlike a failed append below.
  if (uint32_t c = od_render_source_commit_begin(&id, &f.descriptor.source_key, &f.descriptor.display, interval,
                                                 discontinuity, f.descriptor.source_continuity, &h))
    return mapped(c);
  uint32_t c = 0;
  for (uint32_t i = 0; i < f.pass_count && !c; ++i) c = od_render_source_commit_append_pass(h, &f.passes[i]);
  for (uint32_t i = 0; i < f.resource_count && !c; ++i) c = od_render_source_commit_append_resource(h, &f.resources[i]);
  for (uint32_t i = 0; i < f.draw_count && !c; ++i) c = od_render_source_commit_append_draw(h, &f.draws[i]);
  for (uint32_t i = 0; i < f.edge_count && !c; ++i) c = od_render_source_commit_append_surface_edge(h, &f.edges[i]);
  for (uint32_t i = 0; i < f.node_count && !c; ++i) c = od_render_source_commit_append_ui_node(h, &f.nodes[i]);
  for (uint32_t i = 0; i < f.run_count && !c; ++i) c = od_render_source_commit_append_ui_glyph_run(h, &f.runs[i]);
  for (uint32_t i = 0; i < f.placement_count && !c; ++i)
    c = od_render_source_commit_append_ui_glyph_placement(h, &f.placements[i]);
  // One failed append abandons the whole commit. A commit code of 2 is answered as 4, and a code
  // outside 1 to 3 as 6.
  if (c) {
    od_render_source_commit_cancel(h);
    return mapped(c);
  }
  uint64_t sealed = 0;
  if ((c = od_render_source_commit_seal(h, &sealed))) return mapped(c);
  *out_handle = sealed;
  return 0;
}

}  // namespace

int od_render_source_frame_publish_boundary(void) {
  Frame& f = g_frame;
  SourceCommitIdentity id{};
  uint64_t handle = 0, generation = 0;
  SourceCommitHeader header{};
  SourceFrameHostCallbacks callbacks{};
  {
    // The first locked section turns the frame into a sealed commit and closes the frame. The
    // callbacks run between and after the locked sections, so a slow host does not hold up other
    // users of the frame.
    Locked guard;
    if (!f.open) return 1;
    if (!f.complete || f.rejected) {
      // Cleared rather than discarded, so the continuity with the last queued frame survives.
      clear(f);
      return 2;
    }
    int code = merge_surface_graph(f);
    const uint8_t discontinuity = f.force_discontinuity || f.descriptor.discontinuity ||
                                  (f.last_scene_generation && f.last_scene_generation != f.descriptor.scene_generation);
    // An identity is requested only if the merge succeeded, and it must carry the epoch that the
    // refresh adopted.
    if (!code && (od_render_timeline_next_identity(f.descriptor.scene_generation, &id) || id.epoch != f.epoch))
      code = 6;
    uint32_t interval = f.descriptor.source_interval;
    // Without an interval from the descriptor it is the vblank distance to the last queued frame:
    // 100 then 103 gives 3. No predecessor, a count that did not advance, or a distance that does
    // not fit 32 bits gives 1.
    if (!interval)
      interval = f.last_guest_vblank && id.guest_vblank > f.last_guest_vblank &&
                         id.guest_vblank - f.last_guest_vblank < (uint64_t(1) << 32)
                     ? uint32_t(id.guest_vblank - f.last_guest_vblank)
                     : 1;
    if (!code) code = build_commit(f, id, interval, discontinuity, &handle);
    if (!code && od_render_source_commit_header_copy(handle, &header)) {
      od_render_source_commit_retire(handle);
      code = 6;
    }
    // The frame is closed on success and failure alike, so after any failure it has to be built
    // again from begin.
    clear(f);
    if (code) return code;
    generation = f.generation;
    callbacks = f.callbacks;
  }
  // With no capture callback the commit goes straight on to the queue; one that answers 0 has the
  // commit retired.
  if (callbacks.capture && !callbacks.capture(handle, &header, callbacks.user)) {
    od_render_source_commit_retire(handle);
    return 7;
  }
  bool queued = false;
  {
    Locked guard;
    // Taking the lock refreshes too, so an epoch change during the callback advances the
    // generation and fails this test just as a reset does.
    if (f.generation == generation && od_render_source_queue_publish(handle) == 0) {
      // Continuity moves only with a queued commit. If 100 was queued and the publish at 102
      // failed, the one at 105 gets the interval 5.
      f.last_guest_vblank = id.guest_vblank;
      f.last_scene_generation = id.scene_generation;
      f.force_discontinuity = 0;
      queued = true;
    }
  }
  if (!queued) {
    od_render_source_commit_retire(handle);
    return 6;
  }
  // Called only after the commit is queued and the lock is released.
  if (callbacks.notify) callbacks.notify(callbacks.user);
  return 0;
}
