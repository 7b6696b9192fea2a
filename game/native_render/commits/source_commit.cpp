// Source commit lanes: the lifecycle (begin, the native-work switches,
// cancel, queue, retire, read references, reset), the appends of the
// compositor path and of resources, and the copy readers (see
// source_commit.h). The seal, native operations and temporal coverage live in
// their own files over the same lanes (source_commit_internal.h).
//
// Every public function takes the commit lock for its whole run. The lane
// records are allocated once and reused: per-frame work allocates nothing
// unless a draw or operation array grows past its high-water mark.
#include "game/native_render/commits/source_commit.h"

#include <cstdlib>
#include <cstring>

#include "game/native_render/commits/commit_rules.h"
#include "game/native_render/commits/source_commit_internal.h"
#include "runtime/core/util/prefetch.h"

namespace od_render_commits {

// One table of lane records, guarded by its lock, holds the state behind all the functions below.
// A commit begins in a free lane, takes appends while building, and can be read, queued and
// retired only once sealed. The caller's handle packs the lane index with the lane's generation,
// and live_lane checks both on each use. Ending a commit releases its pins and moves the
// generation on, so old handles stop matching while the record and its grown arrays stay for the
// next begin. Only a reset frees records, and saved_generation then carries the count over to the
// lane's next record.
Commits g_commits;

namespace {

using od_render::SpinGuard;

// The test seam's countdown: -1 disarmed.
int g_fail_countdown = -1;

// Counts down across begin's record allocation and the array growth alike. Armed with 2, it lets
// two allocations pass, refuses the third and disarms itself, so the fourth passes again. Callers
// hold the commit lock, which guards the countdown.
bool allocation_refused() {
  if (g_fail_countdown < 0) return false;
  if (g_fail_countdown == 0) {
    g_fail_countdown = -1;
    return true;
  }
  --g_fail_countdown;
  return false;
}

void* reallocate(void* p, size_t bytes) { return allocation_refused() ? nullptr : std::realloc(p, bytes); }

// Makes room for one element at index count; the caller stores it and raises the count. Capacity
// doubles but is cut to the limit: with a limit of 100, a full 64 grows to 100, not 128, and a
// count of 100 is then refused. Elements move by realloc, so T must be bytewise copyable.
template <typename T>
uint32_t grow(T*& array, uint32_t& capacity, uint32_t count, uint32_t limit) {
  if (count < capacity) return OD_RENDER_COMMIT_OK;
  if (count >= limit) return OD_RENDER_COMMIT_CAPACITY;
  const uint32_t grown = capacity == 0 ? OD_RENDER_COMMIT_ARRAY_START : capacity * 2 > limit ? limit : capacity * 2;
  void* p = reallocate(array, size_t(grown) * sizeof(T));
  if (!p) return OD_RENDER_COMMIT_CAPACITY;
  // Array and capacity change only after the allocation succeeded. A failed realloc leaves the old
  // block valid, so a refusal keeps the records already stored.
  array = static_cast<T*>(p);
  capacity = grown;
  return OD_RENDER_COMMIT_OK;
}

// Drops one pin per entry, so a reference listed twice is released twice, matching its two
// acquires. The zeroed count keeps a second call from releasing again.
void release_list(ResourceSnapshotRef* list, uint32_t& count) {
  for (uint32_t i = 0; i < count; ++i) od_render_resource_release(list[i].ref.identity_id, list[i].ref.generation);
  count = 0;
}

void release_one(const ResourceSnapshotRef& r) { od_render_resource_release(r.ref.identity_id, r.ref.generation); }

bool display_ok(const SemanticDisplayDescriptor* d) { return d && d->resolution_scale <= 8; }

// The states in which a commit can be read or retired. The appends shown here all demand the
// building state, so they can't alter a list while it is being read.
bool sealed_or_queued(const Lane& l) {
  return l.header.state == OD_RENDER_COMMIT_SEALED || l.header.state == OD_RENDER_COMMIT_QUEUED;
}

// The common start of the copy readers: the lane, or the code.
uint32_t readable(uint64_t handle, const void* out, Lane** lane) {
  // A stale handle and a null out both give the argument code; a live commit that is still
  // building gives the handle code. The lane pointer is set only on success.
  Lane* l = live_lane(handle);
  if (!l || !out) return OD_RENDER_COMMIT_INVALID_ARGUMENT;
  if (!sealed_or_queued(*l)) return OD_RENDER_COMMIT_INVALID_HANDLE;
  *lane = l;
  return OD_RENDER_COMMIT_OK;
}

// Shared body of the indexed readers: list yields the array's base and count names the header
// field that bounds it. The copy is made under the lock, and out is left untouched on a refusal.
template <typename T>
uint32_t copy_item(uint64_t handle, uint64_t index, T* out, const T* (*list)(const Lane&),
                   uint32_t SourceCommitHeader::*count) {
  SpinGuard guard(g_commits.lock);
  Lane* l = nullptr;
  if (uint32_t code = readable(handle, out, &l)) return code;
  // The index is compared at its full 64 bits, so a huge value can't wrap into range. The check
  // also comes before the array is touched, which matters for draws and operations, whose pointer
  // is null until the first growth.
  if (index >= l->header.*count) return OD_RENDER_COMMIT_INDEX;
  const T* items = list(*l);
  *out = items[index];
  // Readers walk the list in order: the next record's lines are asked for
  // now, so that the next copy finds them at hand.
  if (index + 1 < l->header.*count) prefetch_lines(items + index + 1, sizeof(T));
  return OD_RENDER_COMMIT_OK;
}

// Checks the edge by itself, without looking at the lane. A slot must lie below a non-zero
// slot_count, so a count of 3 takes slots 0 to 2; with a count of 0 the slot must be 0 too.
bool edge_well_formed(const SurfaceEdge& e) {
  return e.source.identity_id && e.source.generation && e.destination.identity_id && e.destination.generation &&
         e.source_width && e.source_height && e.destination_width && e.destination_height &&
         e.source_x < 0x80000000u && e.source_y < 0x80000000u && e.pass_id <= 31 && e.mode <= 3 &&
         (e.layout[0] == 1 || e.layout[0] == 2) && e.layout[1] >= 1 && e.layout[1] <= 3 && e.layout[2] >= 1 &&
         e.layout[2] <= 3 && e.code_a <= 2 && e.code_b <= 3 && (e.slot_count ? e.slot < e.slot_count : e.slot == 0);
}

}  // namespace

// Splits the handle into lane (low 32 bits) and generation (high 32 bits): 0x0000000500000002 is
// lane 2, generation 5. in_use is needed besides the generation, because an ended lane already
// carries its next commit's generation. The pointer is good only while the lock is held, since a
// reset may free the record.
Lane* live_lane(uint64_t handle) {
  const uint32_t lane = uint32_t(handle);
  if (lane >= OD_RENDER_COMMIT_LANES) return nullptr;
  Lane* l = g_commits.lanes[lane];
  if (!l || !l->in_use || l->generation != uint32_t(handle >> 32)) return nullptr;
  return l;
}

// Keeps the two ways of building apart: compositor appends pass false and are refused on a
// native-work commit, native calls pass true and are refused on the others. Comparing with 0 first
// lets any non-zero flag count as set.
Lane* building_lane(uint64_t handle, bool native_work) {
  Lane* l = live_lane(handle);
  if (!l || l->header.state != OD_RENDER_COMMIT_BUILDING || (l->header.native_work != 0) != native_work) return nullptr;
  return l;
}

// The single way a commit ends, whether cancelled or retired. It must release exactly what the
// appends pinned, so a new kind of pin needs its release here. The caller holds the lock and must
// not use the old handle afterwards. The draw and operation arrays stay allocated for reuse.
void end_commit(Lane& l, uint32_t state) {
  SourceCommitHeader& h = l.header;
  release_list(l.resources, h.resource_count);
  release_list(l.motions, h.motion_resource_count);
  release_list(l.coverages, h.temporal_coverage_count);
  // Only uploads and mesh draws hold pins of their own. The motion and coverage of a draw are
  // pinned once through the lane's lists and were released above, so releasing them per operation
  // would drop them too often.
  for (uint32_t i = 0; i < h.native_operation_count; ++i) {
    const SourceCommitNativeOperation& op = l.operations[i];
    if (op.kind == OD_RENDER_NATIVE_VRAM_UPLOAD) release_one(op.pixels);
    if (op.kind == OD_RENDER_NATIVE_MESH_DRAW) {
      release_one(op.mesh_instance);
      release_one(op.mesh_geometry);
    }
  }
  // Zeroed only after the loop, which needs the count to find the pins. Counts without pins, such
  // as passes and draws, stay as they are until begin clears the header.
  h.native_operation_count = 0;
  h.temporal_publication_count = 0;
  h.state = state;
  l.in_use = false;
  l.retire_pending = false;
  l.readers = 0;
  // This step makes the ended commit's handle stale, even after the lane is given out again.
  l.generation = next_generation(l.generation);
}

uint32_t grow_draws(Lane& l) {
  return grow(l.draws, l.draw_capacity, l.header.draw_count, OD_RENDER_COMMIT_DRAWS);
}

// Growth may move the array, so pointers into l.operations must not be kept across this call.
uint32_t grow_operations(Lane& l) {
  return grow(l.operations, l.operation_capacity, l.header.native_operation_count, OD_RENDER_COMMIT_NATIVE_OPERATIONS);
}

// Matches identity and generation only; a caller that cares about the content must compare the
// digest itself. Returns the first match, or -1.
int find_reference(const ResourceSnapshotRef* list, uint32_t n, uint64_t identity_id, uint64_t generation) {
  for (uint32_t i = 0; i < n; ++i)
    if (list[i].ref.identity_id == identity_id && list[i].ref.generation == generation) return int(i);
  return -1;
}

// A countdown of 0 refuses the very next allocation; a negative one disarms the seam.
void test_fail_allocation_after(int countdown) {
  SpinGuard guard(g_commits.lock);
  g_fail_countdown = countdown;
}

// A lane without a record takes the value through saved_generation, which begin copies into the
// new record. On a lane in use, a changed generation makes the commit's current handle stale.
void test_set_lane_generation(uint32_t lane, uint32_t generation) {
  if (lane >= OD_RENDER_COMMIT_LANES) return;
  SpinGuard guard(g_commits.lock);
  if (g_commits.lanes[lane]) g_commits.lanes[lane]->generation = generation;
  else g_commits.saved_generation[lane] = generation;
}

}  // namespace od_render_commits

using namespace od_render_commits;
using od_render::SpinGuard;

// Takes the lowest free lane and returns its handle, which is written only on success. The
// arguments are checked before the lock, as they touch no shared state.
uint32_t od_render_source_commit_begin(const SourceCommitIdentity* identity, const SourceCommitSourceKey* source_key,
                                       const SemanticDisplayDescriptor* display, uint32_t source_interval_vblanks,
                                       uint8_t discontinuity, uint8_t source_continuity, uint64_t* out_handle) {
  if (!identity || !source_key || !out_handle || !display_ok(display) || identity->epoch == 0 ||
      identity->source_sequence == 0)
    return OD_RENDER_COMMIT_INVALID_ARGUMENT;
  SpinGuard guard(g_commits.lock);
  // The scan stops at an idle record or at an empty slot, whichever comes first, so a new record
  // is allocated only when no lower lane can be reused.
  uint32_t lane = 0;
  while (lane < OD_RENDER_COMMIT_LANES && g_commits.lanes[lane] && g_commits.lanes[lane]->in_use) ++lane;
  if (lane == OD_RENDER_COMMIT_LANES) return OD_RENDER_COMMIT_CAPACITY;
  Lane*& l = g_commits.lanes[lane];
  if (!l) {
    // The zeroed record starts with null arrays and zero capacities, which grow relies on: realloc
    // of null acts as a first allocation.
    void* p = allocation_refused() ? nullptr : std::calloc(1, sizeof(Lane));
    if (!p) return OD_RENDER_COMMIT_CAPACITY;
    l = static_cast<Lane*>(p);
    l->generation = g_commits.saved_generation[lane];
  }
  // Generation 0 is never given out, so lane 0 can't produce a handle of 0.
  if (l->generation == 0) l->generation = 1;
  SourceCommitHeader& h = l->header;
  // Only the header is cleared. Old passes, draws and operations may remain in the arrays, out of
  // reach behind the zero counts.
  std::memset(&h, 0, sizeof h);
  h.identity = *identity;
  h.source_key = *source_key;
  h.display = *display;
  h.source_interval_vblanks = source_interval_vblanks;
  h.state = OD_RENDER_COMMIT_BUILDING;
  h.discontinuity = discontinuity;
  // A discontinuity overrides whatever continuity the caller passed.
  h.source_continuity = discontinuity ? 0 : source_continuity;
  h.native_work = 0;
  h.source_boundary = 1;
  l->readers = 0;
  l->in_use = true;
  l->retire_pending = false;
  *out_handle = handle_of(lane, l->generation);
  return OD_RENDER_COMMIT_OK;
}

// Must come before any compositor record, since those belong to the other way of building and
// would be mixed with native operations. Afterwards the pass, draw, edge and UI appends refuse
// this handle, while append_resource still accepts it.
uint32_t od_render_source_commit_set_native_work(uint64_t handle, uint8_t source_boundary) {
  SpinGuard guard(g_commits.lock);
  Lane* l = live_lane(handle);
  if (!l || l->header.state != OD_RENDER_COMMIT_BUILDING || holds_compositor_records(l->header))
    return OD_RENDER_COMMIT_INVALID_HANDLE;
  l->header.native_work = 1;
  l->header.source_continuity = 0;
  l->header.source_boundary = source_boundary;
  return OD_RENDER_COMMIT_OK;
}

uint32_t od_render_source_commit_set_native_display(uint64_t handle, const SemanticDisplayDescriptor* display) {
  SpinGuard guard(g_commits.lock);
  Lane* l = building_lane(handle, true);
  if (!l) return OD_RENDER_COMMIT_INVALID_HANDLE;
  if (!display_ok(display)) return OD_RENDER_COMMIT_INVALID_ARGUMENT;
  l->header.display = *display;
  return OD_RENDER_COMMIT_OK;
}

// Lets only the guest times move, and never backwards: from vblank 100, 100 or 103 passes and 99
// gives the order code. Epoch and scene generation must stay fixed because bind_motion has checked
// the motions already pinned against them.
uint32_t od_render_source_commit_set_native_identity(uint64_t handle, const SourceCommitIdentity* identity) {
  SpinGuard guard(g_commits.lock);
  Lane* l = building_lane(handle, true);
  if (!l) return OD_RENDER_COMMIT_INVALID_HANDLE;
  if (!identity) return OD_RENDER_COMMIT_INVALID_ARGUMENT;
  const SourceCommitIdentity& cur = l->header.identity;
  if (identity->epoch != cur.epoch) return OD_RENDER_COMMIT_EPOCH;
  if (identity->scene_generation != cur.scene_generation || identity->source_sequence != cur.source_sequence ||
      identity->guest_vblank < cur.guest_vblank || identity->guest_cycle < cur.guest_cycle)
    return OD_RENDER_COMMIT_ORDER;
  l->header.identity = *identity;
  return OD_RENDER_COMMIT_OK;
}

// Acts only on a commit still being built and silently ignores other handles; a sealed or queued
// commit ends through retire instead.
void od_render_source_commit_cancel(uint64_t handle) {
  SpinGuard guard(g_commits.lock);
  Lane* l = live_lane(handle);
  if (l && l->header.state == OD_RENDER_COMMIT_BUILDING) end_commit(*l, OD_RENDER_COMMIT_CANCELLED);
}

uint32_t od_render_source_commit_mark_queued(uint64_t handle) {
  SpinGuard guard(g_commits.lock);
  Lane* l = live_lane(handle);
  if (!l || l->header.state != OD_RENDER_COMMIT_SEALED || l->retire_pending) return OD_RENDER_COMMIT_INVALID_HANDLE;
  l->header.state = OD_RENDER_COMMIT_QUEUED;
  return OD_RENDER_COMMIT_OK;
}

// With readers present the commit is only marked and ends at the last release_read; the result is
// OK in both cases. The mark makes a second retire, a later mark_queued and new readers fail.
uint32_t od_render_source_commit_retire(uint64_t handle) {
  SpinGuard guard(g_commits.lock);
  Lane* l = live_lane(handle);
  if (!l || !sealed_or_queued(*l) || l->retire_pending) return OD_RENDER_COMMIT_INVALID_HANDLE;
  if (l->readers) l->retire_pending = true;
  else end_commit(*l, OD_RENDER_COMMIT_RETIRED);
  return OD_RENDER_COMMIT_OK;
}

// Holds the commit against retire and reset until release_read. The count is refused at its
// maximum, since wrapping to 0 would let a retire end a commit still being read.
uint32_t od_render_source_commit_acquire_read(uint64_t handle) {
  SpinGuard guard(g_commits.lock);
  Lane* l = live_lane(handle);
  if (!l || !sealed_or_queued(*l) || l->retire_pending || l->readers == 0xFFFFFFFFu)
    return OD_RENDER_COMMIT_INVALID_HANDLE;
  ++l->readers;
  return OD_RENDER_COMMIT_OK;
}

uint32_t od_render_source_commit_release_read(uint64_t handle) {
  SpinGuard guard(g_commits.lock);
  Lane* l = live_lane(handle);
  if (!l || l->readers == 0) return OD_RENDER_COMMIT_INVALID_HANDLE;
  // With two readers and a retire waiting, the first release leaves 1 and the commit stays; the
  // second reaches 0 and ends it, so the handle is stale on return.
  if (--l->readers == 0 && l->retire_pending) end_commit(*l, OD_RENDER_COMMIT_RETIRED);
  return OD_RENDER_COMMIT_OK;
}

// Ends builders without looking at readers: acquire_read demands a sealed or queued commit, so a
// building one has none. Sealed and queued commits are left alone.
void od_render_source_commit_cancel_builders(void) {
  SpinGuard guard(g_commits.lock);
  for (Lane* l : g_commits.lanes)
    if (l && l->in_use && l->header.state == OD_RENDER_COMMIT_BUILDING) end_commit(*l, OD_RENDER_COMMIT_CANCELLED);
}

// Ends every commit nobody is reading, whatever its state, and frees the lane records. A lane
// skipped for its readers keeps its record, which begin can reuse once the last reader has gone.
void od_render_source_commit_reset(void) {
  SpinGuard guard(g_commits.lock);
  for (uint32_t i = 0; i < OD_RENDER_COMMIT_LANES; ++i) {
    Lane*& l = g_commits.lanes[i];
    if (!l) {
      g_commits.saved_generation[i] = next_generation(g_commits.saved_generation[i]);
      continue;
    }
    if (l->in_use && l->readers) {
      // Still being read: it ends at its last release.
      l->retire_pending = true;
      continue;
    }
    // Either way the saved generation is one past the record's, so no
    // handle the lane gave stays valid (end_commit takes that step itself).
    const bool live = l->in_use;
    // live is read beforehand because end_commit clears in_use. The call must also precede the
    // frees, as it walks the operations array to release their pins.
    if (live) end_commit(*l, OD_RENDER_COMMIT_CANCELLED);
    g_commits.saved_generation[i] = live ? l->generation : next_generation(l->generation);
    std::free(l->draws);
    std::free(l->operations);
    std::free(l);
    l = nullptr;
  }
}

uint32_t od_render_source_commit_append_pass(uint64_t handle, const SourceCommitPass* pass) {
  SpinGuard guard(g_commits.lock);
  Lane* l = building_lane(handle, false);
  if (!l) return OD_RENDER_COMMIT_INVALID_HANDLE;
  SourceCommitHeader& h = l->header;
  if (!pass) return OD_RENDER_COMMIT_INVALID_ARGUMENT;
  // A full list is refused before the record's rules: with 32 passes every
  // id is taken, and the 33rd pass is a capacity refusal, not a repeat.
  if (h.pass_count == OD_RENDER_COMMIT_PASSES) return OD_RENDER_COMMIT_CAPACITY;
  // A negative pass_index means the id is not yet taken. Draws find their pass by this id, so it
  // must stay unique within the commit.
  if (pass->pass_id > 31 || pass->width == 0 || pass->height == 0 || pass_index(*l, pass->pass_id) >= 0)
    return OD_RENDER_COMMIT_INVALID_ARGUMENT;
  l->passes[h.pass_count++] = *pass;
  return OD_RENDER_COMMIT_OK;
}

// The pass must have been appended before its draws. All checks come before the growth, so a
// refused draw leaves the array as it was. A null draw gives the content code here, not the
// argument code.
uint32_t od_render_source_commit_append_draw(uint64_t handle, const SourceCommitDraw* draw) {
  SpinGuard guard(g_commits.lock);
  Lane* l = building_lane(handle, false);
  if (!l) return OD_RENDER_COMMIT_INVALID_HANDLE;
  if (!draw || !draw_valid(*draw) || pass_index(*l, draw->order.pass_id) < 0) return OD_RENDER_COMMIT_INVALID_CONTENT;
  if (uint32_t code = grow_draws(*l)) return code;
  l->draws[l->header.draw_count++] = *draw;
  return OD_RENDER_COMMIT_OK;
}

// Open to both ways of building, hence live_lane rather than building_lane. Repeats are not
// merged: each entry takes its own pin and end_commit releases each one.
uint32_t od_render_source_commit_append_resource(uint64_t handle, const ResourceSnapshotRef* r) {
  SpinGuard guard(g_commits.lock);
  Lane* l = live_lane(handle);
  if (!l || l->header.state != OD_RENDER_COMMIT_BUILDING) return OD_RENDER_COMMIT_INVALID_HANDLE;
  if (!r || !r->ref.identity_id || !r->ref.generation || !r->digest) return OD_RENDER_COMMIT_INVALID_ARGUMENT;
  SourceCommitHeader& h = l->header;
  // Checked before the acquire, so a full list can't leave a pin that no entry would release.
  if (h.resource_count == OD_RENDER_COMMIT_RESOURCES) return OD_RENDER_COMMIT_CAPACITY;
  if (od_render_resource_acquire_snapshot(r->ref.identity_id, r->ref.generation, r->digest))
    return OD_RENDER_COMMIT_INVALID_CONTENT;
  l->resources[h.resource_count++] = *r;
  return OD_RENDER_COMMIT_OK;
}

uint32_t od_render_source_commit_append_surface_edge(uint64_t handle, const SurfaceEdge* edge) {
  SpinGuard guard(g_commits.lock);
  Lane* l = building_lane(handle, false);
  if (!l) return OD_RENDER_COMMIT_INVALID_HANDLE;
  if (!edge || !edge_well_formed(*edge)) return OD_RENDER_COMMIT_INVALID_ARGUMENT;
  // In mode 2 an edge within one identity must lead to a later generation: 5 to 6 passes, while 5
  // to 5 or 6 to 5 gives the order code. Other modes and edges between two identities skip this
  // rule.
  if (edge->source.identity_id == edge->destination.identity_id && edge->mode == 2 &&
      edge->source.generation >= edge->destination.generation)
    return OD_RENDER_COMMIT_ORDER;
  SourceCommitHeader& h = l->header;
  if (h.surface_edge_count == OD_RENDER_COMMIT_SURFACE_EDGES) return OD_RENDER_COMMIT_CAPACITY;
  l->edges[h.surface_edge_count++] = *edge;
  return OD_RENDER_COMMIT_OK;
}

namespace {

// The limit N is deduced from the lane's own array, so resizing that array moves the limit with
// it. Records are stored as given; only a null one is refused.
template <typename T, size_t N>
uint32_t append_ui(uint64_t handle, const T* record, T (Lane::*list)[N], uint32_t SourceCommitHeader::*count) {
  SpinGuard guard(g_commits.lock);
  Lane* l = building_lane(handle, false);
  if (!l) return OD_RENDER_COMMIT_INVALID_HANDLE;
  if (!record) return OD_RENDER_COMMIT_INVALID_ARGUMENT;
  uint32_t& n = l->header.*count;
  if (n == N) return OD_RENDER_COMMIT_CAPACITY;
  (l->*list)[n++] = *record;
  return OD_RENDER_COMMIT_OK;
}

}  // namespace

uint32_t od_render_source_commit_append_ui_node(uint64_t handle, const UiNode* node) {
  return append_ui(handle, node, &Lane::ui_nodes, &SourceCommitHeader::ui_node_count);
}

uint32_t od_render_source_commit_append_ui_glyph_run(uint64_t handle, const UiGlyphRun* run) {
  return append_ui(handle, run, &Lane::ui_runs, &SourceCommitHeader::ui_glyph_run_count);
}

uint32_t od_render_source_commit_append_ui_glyph_placement(uint64_t handle,
                                                           const SourceCommitUiGlyphPlacement* placement) {
  return append_ui(handle, placement, &Lane::ui_placements, &SourceCommitHeader::ui_glyph_placement_count);
}

// The counts in this copy bound the indexes of the readers below. Each call locks separately, so a
// caller walking a list needs acquire_read to keep the commit from ending between calls.
uint32_t od_render_source_commit_header_copy(uint64_t handle, SourceCommitHeader* out) {
  SpinGuard guard(g_commits.lock);
  Lane* l = nullptr;
  if (uint32_t code = readable(handle, out, &l)) return code;
  *out = l->header;
  return OD_RENDER_COMMIT_OK;
}

// The record type is spelled out, here and in the readers below, because a lambda converts to
// copy_item's function pointer only when T is not being deduced from it.
uint32_t od_render_source_commit_pass_copy(uint64_t handle, uint64_t index, SourceCommitPass* out) {
  return copy_item<SourceCommitPass>(
      handle, index, out, [](const Lane& l) -> const SourceCommitPass* { return l.passes; },
      &SourceCommitHeader::pass_count);
}

uint32_t od_render_source_commit_draw_copy(uint64_t handle, uint64_t index, SourceCommitDraw* out) {
  return copy_item<SourceCommitDraw>(
      handle, index, out, [](const Lane& l) -> const SourceCommitDraw* { return l.draws; },
      &SourceCommitHeader::draw_count);
}

uint32_t od_render_source_commit_resource_copy(uint64_t handle, uint64_t index, ResourceSnapshotRef* out) {
  return copy_item<ResourceSnapshotRef>(
      handle, index, out, [](const Lane& l) -> const ResourceSnapshotRef* { return l.resources; },
      &SourceCommitHeader::resource_count);
}

uint32_t od_render_source_commit_surface_edge_copy(uint64_t handle, uint64_t index, SurfaceEdge* out) {
  return copy_item<SurfaceEdge>(
      handle, index, out, [](const Lane& l) -> const SurfaceEdge* { return l.edges; },
      &SourceCommitHeader::surface_edge_count);
}

uint32_t od_render_source_commit_ui_node_copy(uint64_t handle, uint64_t index, UiNode* out) {
  return copy_item<UiNode>(
      handle, index, out, [](const Lane& l) -> const UiNode* { return l.ui_nodes; },
      &SourceCommitHeader::ui_node_count);
}

uint32_t od_render_source_commit_ui_glyph_run_copy(uint64_t handle, uint64_t index, UiGlyphRun* out) {
  return copy_item<UiGlyphRun>(
      handle, index, out, [](const Lane& l) -> const UiGlyphRun* { return l.ui_runs; },
      &SourceCommitHeader::ui_glyph_run_count);
}

uint32_t od_render_source_commit_ui_glyph_placement_copy(uint64_t handle, uint64_t index,
                                                         SourceCommitUiGlyphPlacement* out) {
  return copy_item<SourceCommitUiGlyphPlacement>(
      handle, index, out, [](const Lane& l) -> const SourceCommitUiGlyphPlacement* { return l.ui_placements; },
      &SourceCommitHeader::ui_glyph_placement_count);
}

// The copy takes no pins. Its pixel, mesh, motion and coverage references are held by the commit,
// so they can be relied on only while it lives. Fields foreign to the operation's kind read as
// zero, as store_kept cleared them.
uint32_t od_render_source_commit_copy_native_operation(uint64_t handle, uint64_t index,
                                                       SourceCommitNativeOperation* out) {
  return copy_item<SourceCommitNativeOperation>(
      handle, index, out, [](const Lane& l) -> const SourceCommitNativeOperation* { return l.operations; },
      &SourceCommitHeader::native_operation_count);
}

// bind_motion lists each motion once, however many operations use it, so an index here doesn't
// follow the operation's index. A refused mesh draw can also leave a motion that no operation
// names.
uint32_t od_render_source_commit_motion_resource_copy(uint64_t handle, uint64_t index, ResourceSnapshotRef* out) {
  return copy_item<ResourceSnapshotRef>(
      handle, index, out, [](const Lane& l) -> const ResourceSnapshotRef* { return l.motions; },
      &SourceCommitHeader::motion_resource_count);
}

uint32_t od_render_source_commit_temporal_coverage_copy(uint64_t handle, uint64_t index, ResourceSnapshotRef* out) {
  return copy_item<ResourceSnapshotRef>(
      handle, index, out, [](const Lane& l) -> const ResourceSnapshotRef* { return l.coverages; },
      &SourceCommitHeader::temporal_coverage_count);
}

// Publications own no pins: end_commit merely zeroes their count, unlike the coverage list, whose
// entries it releases.
uint32_t od_render_source_commit_temporal_publication_copy(uint64_t handle, uint64_t index, TemporalPublication* out) {
  return copy_item<TemporalPublication>(
      handle, index, out, [](const Lane& l) -> const TemporalPublication* { return l.publications; },
      &SourceCommitHeader::temporal_publication_count);
}
