// The semantic compositor's building side: upserts and removes of
// fragments into the building composition (started from the newest field
// submission or the retained composition of the same identity, or empty),
// the mutated-resource rebind, field submissions, transactions, the
// invalidations and the readers. Refusals poison the building composition;
// reference acquisition failures undo the references taken in the same
// step.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "game/native_render/frame/semantic_compositor_internal.h"
#include "game/native_render/resources/surface_graph_internal.h"

namespace od_render_compositor {

// The single compositor state, in static storage. The exported functions below take its lock
// before they touch it; the helpers take no lock and rely on their caller holding it.
Compositor g_compositor;

// Copies the fixed head (all that precedes passes) and then just the used part of each list, so
// records past a count in the target stay stale. No resource reference is taken: the caller either
// moves the source's references or calls reference_resources. Without draws, the copied draw_count
// has no records behind it until the caller resets it.
void copy_composition(SemanticComposition& to, const SemanticComposition& from, bool with_draws) {
  std::memcpy(&to, &from, offsetof(SemanticComposition, passes));
  std::memcpy(to.passes, from.passes, from.pass_count * sizeof from.passes[0]);
  std::memcpy(to.resources, from.resources, from.resource_count * sizeof from.resources[0]);
  std::memcpy(to.edges, from.edges, from.edge_count * sizeof from.edges[0]);
  std::memcpy(to.nodes, from.nodes, from.node_count * sizeof from.nodes[0]);
  std::memcpy(to.runs, from.runs, from.run_count * sizeof from.runs[0]);
  std::memcpy(to.placements, from.placements, from.placement_count * sizeof from.placements[0]);
  if (with_draws) std::memcpy(to.draws, from.draws, from.draw_count * sizeof from.draws[0]);
}

// Takes one reference for each listed resource, or none at all: if the third acquisition fails (i
// = 2), entries 1 and 0 are released again before false is returned.
bool reference_resources(const SemanticComposition& c) {
  for (uint32_t i = 0; i < c.resource_count; ++i) {
    const ResourceSnapshotRef& r = c.resources[i].ref;
    if (od_render_resource_acquire_snapshot(r.ref.identity_id, r.ref.generation, r.digest)) {
      while (i--) od_render_resource_release(c.resources[i].ref.ref.identity_id, c.resources[i].ref.ref.generation);
      return false;
    }
  }
  return true;
}

// Gives back one reference per listed resource but leaves the list and its count in place, so the
// caller must clear or overwrite the composition next, or the same references would be released
// twice.
void release_resources(const SemanticComposition& c) {
  for (uint32_t i = 0; i < c.resource_count; ++i)
    od_render_resource_release(c.resources[i].ref.ref.identity_id, c.resources[i].ref.ref.generation);
}

// Releases before zeroing, since the head holds resource_count, which the release loop needs. On
// an already zeroed composition the loop does nothing.
void clear_composition(SemanticComposition& c) {
  release_resources(c);
  std::memset(&c, 0, offsetof(SemanticComposition, passes));
}

// Turns a composition that borrows its base's draws into one that holds them all. Until then draws
// has just the newly appended ones, and base_live counts the base draws whose owner was not
// dropped. It must run before the base can change and before anyone indexes the draws.
void settle_draws(SemanticComposition& c) {
  if (!c.draw_base) return;
  const SemanticComposition& base = *c.draw_base;
  if (c.base_live) {
    // Opens a gap at the front, as base draws come before new ones in draw order. With base_live 3
    // and draw_count 4, the new draws move from slots 0-3 to 3-6, slots 0-2 are filled from the
    // base, and draw_count becomes 7. The ranges overlap, hence memmove.
    std::memmove(&c.draws[c.base_live], &c.draws[0], c.draw_count * sizeof c.draws[0]);
    uint32_t n = 0;
    for (uint32_t i = 0; i < base.draw_count; ++i)
      if (!(c.base_dropped >> base.draws[i].owner & 1)) std::memcpy(&c.draws[n++], &base.draws[i], sizeof c.draws[0]);
    c.draw_count += n;
  }
  // Forgetting the base makes a second call a no-op and cuts the tie to a slot that may be
  // overwritten later.
  c.draw_base = nullptr;
  c.base_dropped = 0;
  c.base_live = 0;
}

}  // namespace od_render_compositor

using namespace od_render_compositor;
using od_render::SpinGuard;

namespace {

Compositor& C = g_compositor;

// Returns 1 for a counter of 0 and starts again at 1 after UINT64_MAX - 1, so neither 0 nor
// UINT64_MAX is handed out.
uint64_t next_sequence(uint64_t& counter) {
  if (counter == 0 || counter == UINT64_MAX) counter = 1;
  return counter++;
}

// Poisons the building composition even when none is open; open_building carries the flag over, so
// a refusal that comes before the first accepted fragment still counts against the frame.
int refuse(int reason) {
  C.building.poisoned = 1;
  ++C.counters.refusals;
  C.counters.last_reason = uint32_t(reason);
  return reason;
}

bool same_key(const FragmentKey& a, const FragmentKey& b) {
  return a.kind == b.kind && a.fragment_class == b.fragment_class && a.words[0] == b.words[0] &&
         a.words[1] == b.words[1];
}

// Compared member by member because the struct has padding after scene_generation, whose bytes
// need not match.
bool same_binding(const FragmentResourceBinding& a, const FragmentResourceBinding& b) {
  return a.scene_generation == b.scene_generation && a.words[0] == b.words[0] && a.words[1] == b.words[1];
}

bool same_ref(const ResourceRef& a, const ResourceRef& b) {
  return a.identity_id == b.identity_id && a.generation == b.generation;
}

// A reference counts as complete when the identity, the generation and the digest are all nonzero.
bool complete(const ResourceSnapshotRef& r) { return r.ref.identity_id && r.ref.generation && r.digest; }

// Passes are shared only if every compared field matches. Two passes with the same pass_id but
// different rectangles, for example, are listed separately.
bool same_pass(const SourceCommitPass& a, const SourceCommitPass& b) {
  return a.pass_id == b.pass_id && same_ref(a.target, b.target) && a.dependency_mask == b.dependency_mask &&
         a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.load_op == b.load_op &&
         a.stored_target == b.stored_target && a.final_pass == b.final_pass;
}

// Keeps the records for which keep() holds, in order.
template <class T, class Keep>
void compact(T* list, uint32_t& count, Keep keep) {
  // keep runs exactly once per record, in list order. drop_owner relies on this, as its predicates
  // clear owner bits and release references as they go.
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (keep(list[i])) {
      if (n != i) std::memcpy(&list[n], &list[i], sizeof list[0]);  // padding bytes kept for the digest
      ++n;
    }
  count = n;
}

// Everything entry i brought is dropped: its bit leaves every mask, shared
// records without an owner go (their resources released), its own records
// go.
void drop_owner(SemanticComposition& c, uint32_t i) {
  // Entry indices stay below 64, so each one has its own bit in the masks.
  const uint64_t bit = uint64_t(1) << i;
  // Draws still held by the base cannot be compacted here, so the owner is marked as dropped and
  // its count leaves base_live: 10 live draws, 4 of them from this owner, become 6. The test on
  // base_dropped keeps a second drop from subtracting again.
  if (c.draw_base && !(c.base_dropped & bit)) {
    c.base_dropped |= bit;
    c.base_live -= c.base_owner_draws[i];
  }
  compact(c.passes, c.pass_count, [&](OwnedPass& p) { return (p.owners &= ~bit) != 0; });
  compact(c.edges, c.edge_count, [&](OwnedEdge& e) { return (e.owners &= ~bit) != 0; });
  compact(c.resources, c.resource_count, [&](OwnedResource& r) {
    if ((r.owners &= ~bit) != 0) return true;
    // The last owner has gone and the record is about to leave the list, so the composition's one
    // reference for it is given back here.
    od_render_resource_release(r.ref.ref.identity_id, r.ref.ref.generation);
    return false;
  });
  compact(c.draws, c.draw_count, [&](const OwnedDraw& d) { return d.owner != i; });
  compact(c.nodes, c.node_count, [&](const Owned<UiNode>& n) { return n.owner != i; });
  compact(c.runs, c.run_count, [&](const Owned<UiGlyphRun>& r) { return r.owner != i; });
  compact(c.placements, c.placement_count, [&](const Owned<SourceCommitUiGlyphPlacement>& p) { return p.owner != i; });
}

// Looks up by identity and generation and ignores the digest; callers compare the digest
// themselves to detect a conflict.
int find_resource(const SemanticComposition& c, const ResourceRef& key) {
  for (uint32_t i = 0; i < c.resource_count; ++i)
    if (same_ref(c.resources[i].ref.ref, key)) return int(i);
  return -1;
}

// The newest field submission with the descriptor's identity.
SemanticComposition* newest_field(const SourceFrameDescriptor& d) {
  // Several slots can hold the same identity for different rectangles; the highest sequence marks
  // the latest one.
  SemanticComposition* best = nullptr;
  for (SemanticComposition& s : C.field)
    if (s.occupied && od_render_frame::same_identity(s.descriptor, d) && (!best || s.sequence > best->sequence))
      best = &s;
  return best;
}

// Step 2 of an upsert: the building composition follows the descriptor,
// or starts from a kept composition of its identity.
int open_building(const SourceFrameDescriptor& d) {
  SemanticComposition& b = C.building;
  // Later fragments of the same frame merge their descriptor: the latest display wins,
  // source_interval keeps the maximum, discontinuity bits accumulate, and a source_continuity bit
  // survives only if every descriptor had it. Intervals 1, 3, 2 give 3.
  if (C.building_open) {
    if (!od_render_frame::same_identity(b.descriptor, d)) return 2;
    b.descriptor.display = d.display;
    if (d.source_interval > b.descriptor.source_interval) b.descriptor.source_interval = d.source_interval;
    b.descriptor.discontinuity |= d.discontinuity;
    b.descriptor.source_continuity &= d.source_continuity;
    return 0;
  }
  // Saved first, because both the copy and the memset below overwrite the head that contains the
  // flag.
  const uint8_t poisoned = b.poisoned;
  // Kind 1 prefers the newest matching field submission. Other kinds, and kind 1 without a match,
  // fall back to the retained composition if the identity fits.
  SemanticComposition* from = d.source_key.kind == 1 ? newest_field(d) : nullptr;
  if (!from && C.retained_present && od_render_frame::same_identity(C.retained.descriptor, d)) from = &C.retained;
  if (from) {
    copy_composition(b, *from, false);
    if (!reference_resources(b)) {
      // The copied counts would claim references that reference_resources has just undone, so a
      // later clear would release them wrongly. Zeroing the head prevents that; the caller's
      // refuse then sets the poison flag again.
      std::memset(&b, 0, offsetof(SemanticComposition, passes));
      return 4;
    }
    // The draws stay in the kept composition until read.
    b.draw_base = from;
    b.base_dropped = 0;
    // At this point all of the base's draws are live and none are new, so draw_count restarts at 0
    // and appended draws fill the array from its start.
    b.base_live = from->draw_count;
    b.draw_count = 0;
    // Draws per owner, counted once, let drop_owner adjust base_live without scanning the base.
    std::memset(b.base_owner_draws, 0, sizeof b.base_owner_draws);
    for (uint32_t i = 0; i < from->draw_count; ++i) ++b.base_owner_draws[from->draws[i].owner];
  } else {
    std::memset(&b, 0, offsetof(SemanticComposition, passes));
  }
  b.occupied = 0;
  b.sequence = 0;
  // With no contributing bits, the content taken from the kept composition counts as old: enter
  // drops an entry's share when its key first appears in this frame, and entries that do not
  // appear keep theirs.
  b.contributing = 0;
  b.field_content = 0;
  b.poisoned = poisoned;
  // Copied as bytes, padding included, because the digest hashes the descriptor's raw bytes.
  std::memcpy(&b.descriptor, &d, sizeof d);
  C.building_open = 1;
  return 0;
}

// Steps 1 to 4 shared by upsert and remove: the entry index, or a refusal
// as a negative code.
int enter(const FragmentKey* key, const FragmentResourceBinding* binding, const SourceFrameDescriptor* d) {
  if (C.boundary_open || !key || !binding || !d || key->kind >= 7 || key->fragment_class > 5 || !key->words[0] ||
      !binding->words[0] || !binding->words[1] || !d->scene_generation ||
      binding->scene_generation != d->scene_generation || key->kind != d->source_key.kind)
    return -1;
  if (int code = open_building(*d)) return -code;
  SemanticComposition& b = C.building;
  int at = -1;
  // The whole table is searched for the key before a free entry is claimed; otherwise a key held
  // in a later entry could get a second one.
  for (uint32_t i = 0; i < kEntries && at < 0; ++i)
    if (b.entries[i].in_use && same_key(b.entries[i].key, *key)) at = int(i);
  for (uint32_t i = 0; i < kEntries && at < 0; ++i)
    if (!b.entries[i].in_use) {
      FragmentEntry& e = b.entries[i];
      std::memset(&e, 0, sizeof e);
      e.key = *key;
      e.in_use = 1;
      at = int(i);
    }
  if (at < 0) return -5;
  FragmentEntry& e = b.entries[at];
  const uint64_t bit = uint64_t(1) << at;
  // First call for this key in the building composition: its inherited records go and it takes the
  // new binding. Further calls with the same binding leave the records alone, so several upserts
  // add up within one frame; a different binding is refused with 3.
  if (!(b.contributing & bit)) {
    drop_owner(b, uint32_t(at));
    std::memset(&e.binding, 0, sizeof e.binding);
    e.binding.scene_generation = binding->scene_generation;
    e.binding.words[0] = binding->words[0];
    e.binding.words[1] = binding->words[1];
    b.contributing |= bit;
  } else if (!same_binding(e.binding, *binding)) {
    return -3;
  }
  return at;
}

// Records are stored as the producer's bytes, so that a composition's
// digest is the same for every copy of it.
template <class T>
void put(Owned<T>& slot, const T& record, uint32_t owner) {
  std::memcpy(&slot.record, &record, sizeof record);
  slot.owner = owner;
}

// Step 6: the fragment's records, resources first so that a refused or
// failed reference leaves the lists as they were.
int append(SemanticComposition& b, uint32_t at, const FragmentKey& key, const FragmentContents& f) {
  if (!od_render_frame::arrays_present(f)) return 1;
  // Subtracting from the limit avoids overflow in a large incoming count. Borrowed base draws
  // count as used: 1000 borrowed and 96 new leave 4096 - 1096 = 3000. Passes, resources and edges
  // are counted before sharing, so 3 passes do not fit beside 30 listed ones even if they are
  // identical to some of those.
  if (f.pass_count > OD_RENDER_COMPOSITOR_PASSES - b.pass_count ||
      f.draw_count > OD_RENDER_COMPOSITOR_DRAWS - b.base_live - b.draw_count ||
      f.resource_count > OD_RENDER_COMPOSITOR_RESOURCES - b.resource_count ||
      f.surface_edge_count > OD_RENDER_COMPOSITOR_EDGES - b.edge_count ||
      f.ui_node_count > OD_RENDER_COMPOSITOR_UI_NODES - b.node_count ||
      f.glyph_run_count > OD_RENDER_COMPOSITOR_GLYPH_RUNS - b.run_count ||
      f.glyph_placement_count > OD_RENDER_COMPOSITOR_GLYPH_PLACEMENTS - b.placement_count)
    return 5;
  const uint64_t bit = uint64_t(1) << at;
  // The whole resource list is checked before any reference is taken. The same identity and
  // generation with another digest is a conflict, whether it is already listed or comes earlier in
  // this fragment.
  for (uint32_t i = 0; i < f.resource_count; ++i) {
    if (!complete(f.resources[i])) return 1;
    const int listed = find_resource(b, f.resources[i].ref);
    if (listed >= 0 && b.resources[listed].ref.digest != f.resources[i].digest) return 4;
    for (uint32_t j = 0; j < i; ++j)
      if (same_ref(f.resources[j].ref, f.resources[i].ref) && f.resources[j].digest != f.resources[i].digest) return 4;
  }
  // Records from this index on are the ones added by this call, which tells the failure path what
  // to release.
  const uint32_t first_new = b.resource_count;
  for (uint32_t i = 0; i < f.resource_count; ++i) {
    const ResourceSnapshotRef& r = f.resources[i];
    // Looked up again rather than reused from the check above: a resource named twice in the
    // fragment is now found in the list, so it gets one record and one reference.
    const int listed = find_resource(b, r.ref);
    if (listed >= 0) {
      b.resources[listed].owners |= bit;
      continue;
    }
    if (od_render_resource_acquire_snapshot(r.ref.identity_id, r.ref.generation, r.digest)) {
      for (uint32_t j = first_new; j < b.resource_count; ++j)
        od_render_resource_release(b.resources[j].ref.ref.identity_id, b.resources[j].ref.ref.generation);
      // Cutting the count back removes the records whose references were just released, so they
      // are not released again.
      b.resource_count = first_new;
      return 4;
    }
    b.resources[b.resource_count++] = OwnedResource{r, bit};
  }
  for (uint32_t i = 0; i < f.pass_count; ++i) {
    uint32_t j = 0;
    while (j < b.pass_count && !same_pass(b.passes[j].pass, f.passes[i])) ++j;
    if (j < b.pass_count)
      b.passes[j].owners |= bit;
    else
      b.passes[b.pass_count++] = OwnedPass{f.passes[i], bit};
  }
  for (uint32_t i = 0; i < f.draw_count; ++i) {
    OwnedDraw& d = b.draws[b.draw_count++];
    std::memcpy(&d.draw, &f.draws[i], sizeof d.draw);
    d.owner = at;
    // The tag belongs to the fragment, so all of its draws carry the same value.
    d.tag = f.draw_tag;
  }
  for (uint32_t i = 0; i < f.surface_edge_count; ++i) {
    uint32_t j = 0;
    while (j < b.edge_count && !od_render_surfaces::same_edge(b.edges[j].edge, f.surface_edges[i])) ++j;
    if (j < b.edge_count) {
      b.edges[j].owners |= bit;
    } else {
      // Stored as bytes because the digest hashes the raw edge; passes and resources are hashed
      // field by field, so plain assignment is enough for them.
      std::memcpy(&b.edges[b.edge_count].edge, &f.surface_edges[i], sizeof(SurfaceEdge));
      b.edges[b.edge_count++].owners = bit;
    }
  }
  for (uint32_t i = 0; i < f.ui_node_count; ++i) put(b.nodes[b.node_count++], f.ui_nodes[i], at);
  for (uint32_t i = 0; i < f.glyph_run_count; ++i) put(b.runs[b.run_count++], f.glyph_runs[i], at);
  for (uint32_t i = 0; i < f.glyph_placement_count; ++i)
    put(b.placements[b.placement_count++], f.glyph_placements[i], at);
  // Passes and resources alone do not make field content, nor does anything of class 5. Without
  // this flag complete_field_submission stores nothing.
  if (b.descriptor.source_key.kind == 1 && key.fragment_class != 5 &&
      (f.draw_count || f.surface_edge_count || f.ui_node_count || f.glyph_run_count || f.glyph_placement_count))
    b.field_content = 1;
  return 0;
}

// Maps a reader's number to a composition, or null if it is not present. Numbers 0 and 1 have
// returned by line end, so which - 2 cannot wrap: 4 gives slot 2, and 5 gives 3, which is past the
// last slot.
const SemanticComposition* composition_of(uint32_t which) {
  if (which == 0) return C.building_open ? &C.building : nullptr;
  if (which == 1) return C.retained_present ? &C.retained : nullptr;
  if (which - 2 < OD_RENDER_COMPOSITOR_FIELD_SLOTS && C.field[which - 2].occupied) return &C.field[which - 2];
  return nullptr;
}

// The multiplication after each exclusive-or makes the result depend on the order of the blocks,
// so swapped records normally give another digest.
void mix(uint64_t& h, const void* data, uint64_t size) {
  h = (h ^ od_render_resource_digest(data, size)) * 0x100000001B3ull;
}

}  // namespace

int od_render_semantic_compositor_upsert(const FragmentKey* key, const FragmentResourceBinding* binding,
                                         const SourceFrameDescriptor* descriptor, const FragmentContents* contents) {
  SpinGuard guard(C.lock);
  ++C.counters.upserts;
  // Checked before enter, so null contents are refused without opening a composition or dropping
  // the entry's old records.
  if (!contents) return refuse(1);
  const int at = enter(key, binding, descriptor);
  if (at < 0) return refuse(-at);
  // Set before append can fail; a refused append therefore leaves the entry active, in a
  // composition that refuse poisons.
  C.building.entries[at].active = 1;
  if (int code = append(C.building, uint32_t(at), *key, *contents)) return refuse(code);
  return 0;
}

int od_render_semantic_compositor_remove(const FragmentKey* key, const FragmentResourceBinding* binding,
                                         const SourceFrameDescriptor* descriptor) {
  SpinGuard guard(C.lock);
  ++C.counters.removes;
  // enter does the dropping of the inherited records. The entry itself stays in use and keeps its
  // key, now marked inactive.
  const int at = enter(key, binding, descriptor);
  if (at < 0) return refuse(-at);
  C.building.entries[at].active = 0;
  return 0;
}

int od_render_semantic_compositor_rebind_mutated_resource(ResourceSnapshotRef old_resource,
                                                          ResourceSnapshotRef new_resource, void*) {
  // Incomplete references return at once, with no counter changed and nothing poisoned.
  if (!complete(old_resource) || !complete(new_resource)) return 1;
  SpinGuard guard(C.lock);
  ++C.counters.rebinds_requested;
  C.rebind_old = old_resource;
  C.rebind_new = new_resource;
  SemanticComposition* c = C.building_open ? &C.building : C.retained_present ? &C.retained : nullptr;
  // Borrowed draws must be brought in first: the loops below walk c->draws and would otherwise
  // miss them, and rewriting them in the base would alter a kept composition.
  settle_draws(C.building);
  if (!c) {
    ++C.counters.rebinds_not_applicable;
    return 0;
  }
  // Poisons whichever composition was chosen, which may be the retained one. Unlike refuse, it
  // leaves the refusals counter alone.
  const auto poison = [&](int code) {
    c->poisoned = 1;
    C.counters.last_reason = uint32_t(code);
    return code;
  };
  if (C.boundary_open || c->poisoned) return poison(7);
  // Collects the entries whose draws read the old resource; entries 1 and 5 give 0x22. They become
  // owners of the new resource, so it stays listed as long as one of them needs it.
  uint64_t users = 0;
  for (uint32_t i = 0; i < c->draw_count; ++i) {
    const SourceCommitDraw& d = c->draws[i].draw;
    if (same_ref(d.texture, old_resource.ref) || same_ref(d.palette, old_resource.ref))
      users |= uint64_t(1) << c->draws[i].owner;
  }
  if (!users) {
    ++C.counters.rebinds_not_applicable;
    return 0;
  }
  // The old resource must be listed with the digest the caller names, and a new one that is
  // already listed must agree too; otherwise the draws would end up naming another snapshot.
  const int old_at = find_resource(*c, old_resource.ref), new_at = find_resource(*c, new_resource.ref);
  if (old_at < 0 || c->resources[old_at].ref.digest != old_resource.digest ||
      (new_at >= 0 && c->resources[new_at].ref.digest != new_resource.digest))
    return poison(4);
  if (new_at >= 0) {
    c->resources[new_at].owners |= users;
  } else {
    if (c->resource_count == OD_RENDER_COMPOSITOR_RESOURCES) return poison(5);
    // The reference is taken before any draw is changed, so a failure here leaves the draws as
    // they were.
    if (od_render_resource_acquire_current(new_resource.ref.identity_id, new_resource.ref.generation,
                                           new_resource.digest, nullptr))
      return poison(4);
    c->resources[c->resource_count++] = OwnedResource{new_resource, users};
  }
  // Counts references, not draws: a draw using the old resource as both texture and palette adds
  // 2. The old resource keeps its record, owners and reference.
  uint64_t rebound = 0;
  for (uint32_t i = 0; i < c->draw_count; ++i) {
    SourceCommitDraw& d = c->draws[i].draw;
    for (ResourceRef* r : {&d.texture, &d.palette})
      if (same_ref(*r, old_resource.ref)) {
        *r = new_resource.ref;
        ++rebound;
      }
  }
  ++C.counters.rebinds_applied;
  C.counters.draw_references_rebound += rebound;
  return 0;
}

const SemanticComposition* od_render_semantic_compositor_complete_field_submission(uint32_t source_word,
                                                                                   uint32_t source_word2,
                                                                                   uint32_t left, uint32_t top,
                                                                                   uint32_t right, uint32_t bottom) {
  SpinGuard guard(C.lock);
  SemanticComposition& b = C.building;
  // Must come before a slot is picked, because the slot to be replaced may be the very base whose
  // draws are still borrowed.
  settle_draws(b);
  // Edges are inclusive, so left equal to right is a one-pixel width. source_word may be 0 but
  // source_word2 may not. The range test also makes the narrowing to 16 bits lossless.
  if (!source_word2 || left > right || right > 1023 || top > bottom || bottom > 511 || !C.building_open ||
      b.descriptor.source_key.kind != 1 || !b.field_content)
    return nullptr;
  const Rect rect{uint16_t(left), uint16_t(top), uint16_t(right), uint16_t(bottom)};
  // A slot fits when it is free or already holds exactly this rectangle; overlap does not count.
  const auto fits = [&](uint32_t k) {
    const SemanticComposition& s = C.field[k];
    return !s.occupied || (s.rect.left == rect.left && s.rect.top == rect.top && s.rect.right == rect.right &&
                           s.rect.bottom == rect.bottom);
  };
  // The first fitting slot wins; with none, the lowest sequence is replaced. Sequences 7, 5, 9
  // choose slot 1, and 7, 5, 3 choose slot 2.
  const uint32_t older = C.field[0].sequence <= C.field[1].sequence ? 0 : 1;
  const uint32_t k = fits(0)                                                       ? 0
                     : fits(1)                                                     ? 1
                     : fits(2) || C.field[2].sequence < C.field[older].sequence ? 2
                                                                                   : older;
  SemanticComposition& slot = C.field[k];
  if (slot.occupied) {
    // The old references must be released while the slot's list still names them, before the copy
    // overwrites it.
    release_resources(slot);
    ++C.counters.slot_replacements;
  }
  copy_composition(slot, b);  // the references move with it
  slot.occupied = 1;
  slot.rect = rect;
  slot.source[0] = source_word;
  slot.source[1] = source_word2;
  slot.sequence = next_sequence(C.field_sequence);
  // Zeroed without a release, since the slot now owns the references; clear_composition would give
  // them away.
  std::memset(&b, 0, offsetof(SemanticComposition, passes));
  C.building_open = 0;
  // A changed operations count stops a transaction begun earlier from rolling back over this
  // submission.
  ++C.counters.operations;
  ++C.counters.field_submissions;
  // Points into static storage, and the lock ends with this return; a later submission or a reset
  // can overwrite the slot.
  return &slot;
}

// Holds two compositions by value with references of their own, so the saved resources stay
// referenced whatever the live state releases meanwhile.
struct SemanticCompositorTransaction {
  SemanticComposition building, retained;
  uint8_t building_open, retained_present;
  ResourceSnapshotRef rebind_old, rebind_new;
  SemanticCompositorDiagnostics counters;
};

namespace {

// A rebind may change the retained composition, so a transaction keeps it
// beside the building one; the other compositions change only with
// operations, after which nothing is restored.
void release_copy(const SemanticCompositorTransaction& t) {
  if (t.building_open) release_resources(t.building);
  if (t.retained_present) release_resources(t.retained);
}

}  // namespace

int od_render_semantic_compositor_transaction_begin(SemanticCompositorTransaction** out) {
  if (!out) return 1;
  *out = nullptr;
  // Allocated before the lock is taken, so others do not spin while the allocator works.
  auto* t = static_cast<SemanticCompositorTransaction*>(std::malloc(sizeof(SemanticCompositorTransaction)));
  if (!t) return 5;
  SpinGuard guard(C.lock);
  if (C.boundary_open) {
    std::free(t);
    return 7;
  }
  // The saved copy must not keep a pointer to a base that may change before a rollback.
  settle_draws(C.building);
  t->building_open = C.building_open;
  t->retained_present = C.retained_present;
  if (t->building_open) copy_composition(t->building, C.building);
  if (t->retained_present) copy_composition(t->retained, C.retained);
  t->rebind_old = C.rebind_old;
  t->rebind_new = C.rebind_new;
  t->counters = C.counters;
  if (t->building_open && !reference_resources(t->building)) {
    std::free(t);
    return 4;
  }
  // The building copy already has its references by now, so a failure here has to give them back
  // before the memory is freed.
  if (t->retained_present && !reference_resources(t->retained)) {
    if (t->building_open) release_resources(t->building);
    std::free(t);
    return 4;
  }
  *out = t;
  return 0;
}

void od_render_semantic_compositor_transaction_commit(SemanticCompositorTransaction* t) {
  if (!t) return;
  {
    SpinGuard guard(C.lock);
    // Commit keeps the live state as it is and releases just the references held by the saved
    // copies.
    release_copy(*t);
  }
  std::free(t);
}

int od_render_semantic_compositor_transaction_rollback(SemanticCompositorTransaction* t) {
  if (!t) return 0;
  int restored = 0;
  {
    SpinGuard guard(C.lock);
    // Upserts, removes and rebinds leave operations unchanged and can be undone. Submissions,
    // invalidations and resets raise it, so the live state then stays and the saved copy is
    // discarded.
    if (!C.boundary_open && C.counters.operations == t->counters.operations) {
      // The live lists are about to be overwritten, so their references go first. The saved
      // copies' references then move into the live state, which is why release_copy is not called
      // on this path.
      if (C.building_open) release_resources(C.building);
      if (C.retained_present) release_resources(C.retained);
      C.building_open = t->building_open;
      C.retained_present = t->retained_present;
      if (t->building_open)
        copy_composition(C.building, t->building);
      else
        std::memset(&C.building, 0, offsetof(SemanticComposition, passes));
      if (t->retained_present) copy_composition(C.retained, t->retained);
      C.rebind_old = t->rebind_old;
      C.rebind_new = t->rebind_new;
      // The counters go back as well, so upserts and refusals made since begin disappear from the
      // diagnostics.
      C.counters = t->counters;
      restored = 1;
    } else {
      release_copy(*t);
    }
  }
  std::free(t);
  return restored;
}

void od_render_semantic_compositor_invalidate_building(void) {
  SpinGuard guard(C.lock);
  // While a boundary is open the call has no effect and is not counted.
  if (C.boundary_open) return;
  // Zeroing the head also lifts the poison flag. The retained composition and the field slots are
  // left in place.
  clear_composition(C.building);
  C.building_open = 0;
  clear_composition(C.field_target);
  C.target_set = 0;
  ++C.counters.operations;
  ++C.counters.invalidations;
}

// Works even with a boundary open, and closes it. The counters and the field sequence carry on, so
// sequences given out after a reset do not restart.
void od_render_semantic_compositor_reset(void) {
  SpinGuard guard(C.lock);
  clear_composition(C.building);
  clear_composition(C.retained);
  for (SemanticComposition& s : C.field) clear_composition(s);
  for (SemanticComposition& s : C.pending) clear_composition(s);
  clear_composition(C.field_target);
  C.building_open = C.retained_present = C.boundary_open = C.target_set = 0;
  C.rebind_old = C.rebind_new = ResourceSnapshotRef{};
  ++C.counters.operations;
  ++C.counters.resets;
}

void od_render_semantic_compositor_diagnostics(SemanticCompositorDiagnostics* out) {
  if (!out) return;
  SpinGuard guard(C.lock);
  *out = C.counters;
  out->building_passes = C.building_open ? C.building.pass_count : 0;
  // Adds borrowed and new draws, which gives the count settle_draws would produce without doing
  // the copy.
  out->building_draws = C.building_open ? C.building.base_live + C.building.draw_count : 0;
  out->building_resources = C.building_open ? C.building.resource_count : 0;
  out->retained_resources = C.retained_present ? C.retained.resource_count : 0;
  out->occupied_field_slots = 0;
  for (const SemanticComposition& s : C.field) out->occupied_field_slots += s.occupied;
  out->building_open = C.building_open;
  // Reported even when nothing is open, because a refusal can poison the building composition
  // before it opens.
  out->building_poisoned = C.building.poisoned;
  out->retained_present = C.retained_present;
  out->boundary_open = C.boundary_open;
}

int od_render_semantic_compositor_draw_copy(uint32_t composition, uint32_t index, SourceCommitDraw* out,
                                            uint32_t* out_owner) {
  SpinGuard guard(C.lock);
  // Without this, index 0 would be the first newly appended draw instead of the first inherited
  // one.
  settle_draws(C.building);
  const SemanticComposition* c = composition_of(composition);
  if (!c || !out || index >= c->draw_count) return 1;
  std::memcpy(out, &c->draws[index].draw, sizeof *out);
  if (out_owner) *out_owner = c->draws[index].owner;
  return 0;
}

// Resources are copied when the building composition opens, so nothing needs settling here. The
// caller gets the key and digest but no reference.
int od_render_semantic_compositor_resource_copy(uint32_t composition, uint32_t index, ResourceSnapshotRef* out,
                                                uint64_t* out_owners) {
  SpinGuard guard(C.lock);
  const SemanticComposition* c = composition_of(composition);
  if (!c || !out || index >= c->resource_count) return 1;
  *out = c->resources[index].ref;
  if (out_owners) *out_owners = c->resources[index].owners;
  return 0;
}

// Hashes the content but leaves out the sequence, rectangle and source words, so a field
// submission has the digest its building composition had just before. Returns 0 for a composition
// that is not present.
uint64_t od_render_semantic_compositor_digest(uint32_t composition) {
  SpinGuard guard(C.lock);
  settle_draws(C.building);
  const SemanticComposition* c = composition_of(composition);
  if (!c) return 0;
  uint64_t h = 0xCBF29CE484222325ull;
  mix(h, &c->descriptor, sizeof c->descriptor);
  // Walks every entry, used or not, and widens the fields to 64 bits so that padding stays out.
  // The last word is 0x101 for an active entry and 1 for a removed one.
  for (const FragmentEntry& e : c->entries) {
    const uint64_t words[] = {e.key.kind,  e.key.fragment_class,       e.key.words[0], e.key.words[1],
                              e.binding.scene_generation, e.binding.words[0], e.binding.words[1],
                              uint64_t(e.in_use) | uint64_t(e.active) << 8};
    mix(h, words, sizeof words);
  }
  // Hashing the list lengths keeps apart compositions whose records would otherwise run together
  // in the same order.
  const uint64_t head[] = {c->contributing, c->field_content, c->poisoned, c->pass_count, c->draw_count,
                           c->resource_count, c->edge_count, c->node_count, c->run_count, c->placement_count};
  mix(h, head, sizeof head);
  for (uint32_t i = 0; i < c->pass_count; ++i) {
    const SourceCommitPass& p = c->passes[i].pass;
    const uint64_t w[] = {p.pass_id, p.target.identity_id, p.target.generation, p.dependency_mask, p.x, p.y,
                          p.width,   p.height,             p.load_op,           p.stored_target,   p.final_pass,
                          c->passes[i].owners};
    mix(h, w, sizeof w);
  }
  for (uint32_t i = 0; i < c->resource_count; ++i) {
    const OwnedResource& r = c->resources[i];
    const uint64_t w[] = {r.ref.ref.identity_id, r.ref.ref.generation, r.ref.digest, r.owners};
    mix(h, w, sizeof w);
  }
  // The records below are stored by memcpy of the producer's bytes, so
  // their bytes are what the producer handed in.
  for (uint32_t i = 0; i < c->draw_count; ++i) {
    mix(h, &c->draws[i].draw, sizeof c->draws[i].draw);
    const uint64_t w[] = {c->draws[i].owner, c->draws[i].tag};
    mix(h, w, sizeof w);
  }
  for (uint32_t i = 0; i < c->edge_count; ++i) {
    mix(h, &c->edges[i].edge, sizeof c->edges[i].edge);
    mix(h, &c->edges[i].owners, 8);
  }
  // The record and its owner are hashed separately, so padding between the two does not enter the
  // digest.
  const auto owned = [&h](const auto& o) {
    mix(h, &o.record, sizeof o.record);
    mix(h, &o.owner, sizeof o.owner);
  };
  for (uint32_t i = 0; i < c->node_count; ++i) owned(c->nodes[i]);
  for (uint32_t i = 0; i < c->run_count; ++i) owned(c->runs[i]);
  for (uint32_t i = 0; i < c->placement_count; ++i) owned(c->placements[i]);
  return h;
}
