// The semantic compositor at the source boundary: preparation chooses the
// frame's source (the building composition, a pending field composition,
// or the retained composition rebuilt for a moved display) and links it
// into the source frame; finishing makes an accepted source the retained
// composition (a replaced field composition set aside into a pending slot)
// and releases a refused one.
//
// Linking resolves every record's pass reference, which is the pass's
// number inside its fragment: the n-th pass that the record's entry owns,
// else the pass of that number. Frame passes are numbered by their place
// in the composition's list.
#include <cstddef>
#include <cstring>

#include "game/native_render/frame/semantic_compositor_internal.h"
#include "game/native_render/frame/source_frame.h"

using namespace od_render_compositor;
using od_render::SpinGuard;

namespace {

Compositor& C = g_compositor;

// The linked lists, kept out of the stack (the compositor's lock is held).
struct Linked {
  SourceCommitPass passes[OD_RENDER_COMPOSITOR_PASSES];
  ResourceSnapshotRef resources[OD_RENDER_COMPOSITOR_RESOURCES];
  SurfaceEdge edges[OD_RENDER_COMPOSITOR_EDGES];
  UiNode nodes[OD_RENDER_COMPOSITOR_UI_NODES];
  UiGlyphRun runs[OD_RENDER_COMPOSITOR_GLYPH_RUNS];
  SourceCommitUiGlyphPlacement placements[OD_RENDER_COMPOSITOR_GLYPH_PLACEMENTS];
  SourceCommitDraw draws[OD_RENDER_COMPOSITOR_DRAWS];
};
Linked g_linked;

uint32_t first_owner(uint64_t owners) { return owners ? uint32_t(__builtin_ctzll(owners)) : 0; }

// The frame pass of fragment pass n of entry e, or -1.
int resolve(const SemanticComposition& c, uint32_t e, uint32_t n) {
  uint32_t seen = 0;
  for (uint32_t i = 0; i < c.pass_count; ++i)
    if (c.passes[i].owners >> e & 1) {
      if (seen == n) return int(i);
      ++seen;
    }
  for (uint32_t i = 0; i < c.pass_count; ++i)
    if (c.passes[i].pass.pass_id == n) return int(i);
  return -1;
}

bool same_ref(const ResourceRef& a, const ResourceRef& b) {
  return a.identity_id == b.identity_id && a.generation == b.generation;
}

// 0, 4 a resource no longer viewable with its snapshot word, 6 a reference
// that does not resolve or a source frame that refuses.
int link(const SemanticComposition& c) {
  Linked& l = g_linked;
  for (uint32_t i = 0; i < c.resource_count; ++i) {
    const ResourceSnapshotRef& r = c.resources[i].ref;
    ResourceView v{};
    if (od_render_resource_view(r.ref.identity_id, r.ref.generation, &v) || v.digest != r.digest) return 4;
    l.resources[i] = r;
  }
  for (uint32_t i = 0; i < c.pass_count; ++i) {
    SourceCommitPass p = c.passes[i].pass;
    const uint32_t e = first_owner(c.passes[i].owners);
    uint32_t mask = 0;
    for (uint32_t n = 0; n < 32; ++n) {
      if (!(p.dependency_mask >> n & 1)) continue;
      const int j = resolve(c, e, n);
      if (j < 0 || uint32_t(j) >= i) return 6;
      mask |= 1u << j;
    }
    p.pass_id = i;
    p.dependency_mask = mask;
    l.passes[i] = p;
  }
  for (uint32_t i = 0; i < c.draw_count; ++i) {
    std::memcpy(&l.draws[i], &c.draws[i].draw, sizeof l.draws[i]);
    const int j = resolve(c, c.draws[i].owner, c.draws[i].draw.order.pass_id);
    if (j < 0) return 6;
    l.draws[i].order.pass_id = uint32_t(j);
  }
  for (uint32_t i = 0; i < c.edge_count; ++i) {
    SurfaceEdge e = c.edges[i].edge;
    int j = resolve(c, first_owner(c.edges[i].owners), e.pass_id);
    if (j < 0) {
      for (uint32_t k = 0; k < c.pass_count; ++k)
        if (same_ref(c.passes[k].pass.target, e.source)) {
          if (j >= 0) return 6;  // not a single pass
          j = int(k);
        }
      if (j < 0) return 6;
    }
    e.pass_id = uint32_t(j);
    l.edges[i] = e;
  }
  for (uint32_t i = 0; i < c.node_count; ++i) {
    l.nodes[i] = c.nodes[i].record;
    const int j = resolve(c, c.nodes[i].owner, l.nodes[i].order.pass_id);
    if (j < 0) return 6;
    l.nodes[i].order.pass_id = uint32_t(j);
  }
  uint32_t placed = 0;
  for (uint32_t i = 0; i < c.run_count; ++i) {
    UiGlyphRun r = c.runs[i].record;
    const uint32_t e = c.runs[i].owner;
    const int j = resolve(c, e, r.order.pass_id);
    if (j < 0) return 6;
    r.order.pass_id = uint32_t(j);
    r.first_placement = placed;
    uint32_t found = 0;
    for (uint32_t k = 0; k < c.placement_count; ++k)
      if (c.placements[k].owner == e && c.placements[k].record.run_id == r.id) {
        if (found == r.placement_count) return 6;
        l.placements[placed + found++] = c.placements[k].record;
      }
    if (found != r.placement_count) return 6;
    placed += found;
    l.runs[i] = r;
  }
  FragmentContents f{};
  f.passes = l.passes;
  f.pass_count = c.pass_count;
  f.draws = l.draws;
  f.draw_count = c.draw_count;
  f.resources = l.resources;
  f.resource_count = c.resource_count;
  f.surface_edges = l.edges;
  f.surface_edge_count = c.edge_count;
  f.ui_nodes = l.nodes;
  f.ui_node_count = c.node_count;
  f.glyph_runs = l.runs;
  f.glyph_run_count = c.run_count;
  f.glyph_placements = l.placements;
  f.glyph_placement_count = placed;
  if (od_render_source_frame_begin(&c.descriptor) || od_render_source_frame_append_fragment(&c.descriptor, &f, nullptr) ||
      od_render_source_frame_complete())
    return 6;
  return 0;
}

// Whether two descriptors show the same display (scales of 0 counted as 1).
bool same_display(const SourceFrameDescriptor& a, const SourceFrameDescriptor& b) {
  SourceFrameDescriptor x = b;
  x.display = a.display;
  return od_render_frame::descriptors_equal(x, b);
}

SemanticComposition* matching_pending(const SourceFrameDescriptor& d) {
  SemanticComposition* best = nullptr;
  for (SemanticComposition& s : C.pending)
    if (s.occupied && od_render_frame::descriptors_equal(s.descriptor, d) && (!best || s.sequence > best->sequence))
      best = &s;
  return best;
}

// The retained composition rebuilt onto the field-target storage for a
// display that moved; false when its references cannot be taken.
bool rebuild_retained(const SourceFrameDescriptor& d) {
  copy_composition(C.field_target, C.retained);
  if (!reference_resources(C.field_target)) {
    std::memset(&C.field_target, 0, offsetof(SemanticComposition, passes));
    return false;
  }
  std::memcpy(&C.field_target.descriptor, &d, sizeof d);
  C.field_target.occupied = 0;
  return true;
}

// The display's area in VRAM as an inclusive rectangle.
Rect display_area(const SourceFrameDescriptor& d) {
  const SemanticDisplayDescriptor& v = d.display;
  return Rect{v.vram_x, v.vram_y, uint16_t(v.vram_x + (v.width ? v.width - 1 : 0)),
              uint16_t(v.vram_y + (v.height ? v.height - 1 : 0))};
}

uint64_t overlap(const Rect& a, const Rect& b) {
  const uint32_t l = a.left > b.left ? a.left : b.left, r = a.right < b.right ? a.right : b.right;
  const uint32_t t = a.top > b.top ? a.top : b.top, bo = a.bottom < b.bottom ? a.bottom : b.bottom;
  return l <= r && t <= bo ? uint64_t(r - l + 1) * (bo - t + 1) : 0;
}

// A published surface at the display's VRAM position and size, viewable
// with its snapshot word.
bool target_fits(const ResourceSnapshotRef& r, const SourceFrameDescriptor& d) {
  ResourceView v{};
  return od_render_resource_view(r.ref.identity_id, r.ref.generation, &v) == 0 && v.digest == r.digest &&
         v.kind == OD_RENDER_RESOURCE_SURFACE && v.state == OD_RENDER_RESOURCE_PUBLISHED &&
         v.descriptor.vram_x == d.display.vram_x && v.descriptor.vram_y == d.display.vram_y &&
         v.descriptor.vram_width == d.display.width && v.descriptor.vram_height == d.display.height;
}

bool target_among(const SemanticComposition& c, const SourceFrameDescriptor& d, ResourceSnapshotRef* out) {
  for (uint32_t i = 0; i < c.resource_count; ++i)
    if (target_fits(c.resources[i].ref, d)) return *out = c.resources[i].ref, true;
  return false;
}

// The target lookup: the explicit target, then the candidate's resources,
// the field submissions of the identity, the building and the retained
// compositions.
bool find_target(const SourceFrameDescriptor& d, const SemanticComposition* candidate, ResourceSnapshotRef* out) {
  if (C.target_set && od_render_frame::descriptors_equal(C.target_descriptor, d) && target_fits(C.target, d))
    return *out = C.target, true;
  if (candidate && target_among(*candidate, d, out)) return true;
  for (const SemanticComposition& s : C.field)
    if (s.occupied && od_render_frame::same_identity(s.descriptor, d) && target_among(s, d, out)) return true;
  if (C.building_open && target_among(C.building, d, out)) return true;
  return C.retained_present && target_among(C.retained, d, out);
}

// The field submission of the identity that covers most of the display
// (ties to the newer), or null without overlap.
SemanticComposition* chosen_field(const SourceFrameDescriptor& d) {
  SemanticComposition* best = nullptr;
  uint64_t best_area = 0;
  const Rect area = display_area(d);
  for (SemanticComposition& s : C.field) {
    if (!s.occupied || !od_render_frame::same_identity(s.descriptor, d)) continue;
    const uint64_t a = overlap(s.rect, area);
    if (a && (a > best_area || (a == best_area && s.sequence > best->sequence))) best = &s, best_area = a;
  }
  return best;
}

bool field_of_identity(const SourceFrameDescriptor& d) {
  for (const SemanticComposition& s : C.field)
    if (s.occupied && od_render_frame::same_identity(s.descriptor, d)) return true;
  return false;
}

// The retained field composition can be rebuilt onto the moved display:
// same identity, another display, every resource still viewable with its
// snapshot word and its covered rectangle over the display.
bool retained_qualifies(const SourceFrameDescriptor& d) {
  const SemanticComposition& r = C.retained;
  if (!C.retained_present || r.descriptor.source_key.kind != 1 || !od_render_frame::same_identity(r.descriptor, d) ||
      same_display(r.descriptor, d) || !overlap(r.rect, display_area(d)))
    return false;
  for (uint32_t i = 0; i < r.resource_count; ++i) {
    ResourceView v{};
    if (od_render_resource_view(r.resources[i].ref.ref.identity_id, r.resources[i].ref.ref.generation, &v) ||
        v.digest != r.resources[i].ref.digest)
      return false;
  }
  return true;
}

bool reads(const SemanticComposition& c, const ResourceRef& r) {
  for (uint32_t i = 0; i < c.draw_count; ++i)
    if (same_ref(c.draws[i].draw.texture, r) || same_ref(c.draws[i].draw.palette, r)) return true;
  for (uint32_t i = 0; i < c.node_count; ++i)
    if (same_ref(c.nodes[i].record.image, r) || same_ref(c.nodes[i].record.palette, r) ||
        same_ref(c.nodes[i].record.mask, r))
      return true;
  for (uint32_t i = 0; i < c.run_count; ++i)
    if (same_ref(c.runs[i].record.font, r)) return true;
  for (uint32_t i = 0; i < c.edge_count; ++i)
    if (same_ref(c.edges[i].edge.source, r) || same_ref(c.edges[i].edge.auxiliary, r)) return true;
  return false;
}

// Step 3 of preparation: the source's field-layer draws (those with a
// binding) write to one listed resource that nothing reads; it gives way
// to the target, and their passes cover the display. 0, or 6.
int retarget(SemanticComposition& c, const ResourceSnapshotRef& target, const SourceFrameDescriptor& d) {
  ResourceRef layer{};
  for (uint32_t i = 0; i < c.draw_count; ++i) {
    if (!c.draws[i].draw.has_binding) continue;
    const int p = resolve(c, c.draws[i].owner, c.draws[i].draw.order.pass_id);
    if (p < 0) return 6;
    const ResourceRef& written = c.passes[p].pass.target;
    if (layer.identity_id && !same_ref(layer, written)) return 6;
    layer = written;
  }
  if (!layer.identity_id) return 0;
  int listed = -1;
  for (uint32_t i = 0; i < c.resource_count; ++i)
    if (same_ref(c.resources[i].ref.ref, layer)) listed = int(i);
  if (listed < 0 || reads(c, layer)) return 6;
  if (!same_ref(layer, target.ref)) {
    if (od_render_resource_acquire_current(target.ref.identity_id, target.ref.generation, target.digest, nullptr))
      return 6;
    od_render_resource_release(layer.identity_id, layer.generation);
    c.resources[listed].ref = target;
    for (uint32_t i = 0; i < c.edge_count; ++i) {
      if (same_ref(c.edges[i].edge.source, layer)) c.edges[i].edge.source = target.ref;
      if (same_ref(c.edges[i].edge.destination, layer)) c.edges[i].edge.destination = target.ref;
    }
    for (uint32_t i = 0; i < c.pass_count; ++i)
      if (same_ref(c.passes[i].pass.target, layer)) c.passes[i].pass.target = target.ref;
  }
  for (uint32_t i = 0; i < c.draw_count; ++i) {
    if (!c.draws[i].draw.has_binding) continue;
    SourceCommitPass& p = c.passes[resolve(c, c.draws[i].owner, c.draws[i].draw.order.pass_id)].pass;
    p.x = p.y = 0;
    p.width = d.display.width;
    p.height = d.display.height;
  }
  return 0;
}

// Step 2 of preparation: the source and its state (0 nothing, 1 building,
// 2 field submission, 3 pending slot, 4 retained rebuild).
SemanticComposition* choose(const SourceFrameDescriptor* d, uint32_t* state) {
  *state = 0;
  const bool building_plain = C.building_open && C.building.descriptor.source_key.kind != 1;
  if (!d || d->source_key.kind != 1) {
    if (building_plain) return *state = 1, &C.building;
    if (d && !C.building_open && C.retained_present && od_render_frame::same_identity(C.retained.descriptor, *d) &&
        !same_display(C.retained.descriptor, *d) && rebuild_retained(*d))
      return *state = 4, &C.field_target;
    return nullptr;
  }
  const SemanticComposition& b = C.building;
  if (C.building_open && od_render_frame::same_identity(b.descriptor, *d) && !b.field_content && b.contributing)
    return *state = 1, &C.building;
  if (SemanticComposition* f = chosen_field(*d)) return *state = 2, f;
  if (SemanticComposition* p = matching_pending(*d)) return *state = 3, p;
  if (C.building_open && od_render_frame::same_identity(b.descriptor, *d) && b.field_content) return nullptr;
  if (!field_of_identity(*d) && retained_qualifies(*d) && rebuild_retained(*d)) return *state = 4, &C.field_target;
  return nullptr;
}

// A kept slot for a composition set aside: free or holding an equal
// descriptor, else the oldest as the field slots choose.
SemanticComposition& pending_slot_for(const SourceFrameDescriptor& d) {
  const auto fits = [&](uint32_t k) {
    return !C.pending[k].occupied || od_render_frame::descriptors_equal(C.pending[k].descriptor, d);
  };
  const uint32_t older = C.pending[0].sequence <= C.pending[1].sequence ? 0 : 1;
  const uint32_t k = fits(0)   ? 0
                     : fits(1) ? 1
                     : fits(2) || C.pending[2].sequence < C.pending[older].sequence ? 2
                                                                                     : older;
  return C.pending[k];
}

uint64_t next_sequence(uint64_t& counter) {
  if (counter == 0 || counter == UINT64_MAX) counter = 1;
  return counter++;
}

}  // namespace

int od_render_semantic_compositor_prepare_boundary(const SourceFrameDescriptor* descriptor, uint32_t* out_class) {
  SpinGuard guard(C.lock);
  settle_draws(C.building);
  if (C.boundary_open) {
    if (out_class) *out_class = C.prepared_class;
    return C.prepared_class == 0 ? 1 : C.prepared_class == 3 ? 6 : 0;
  }
  uint32_t state = 0;
  SemanticComposition* source = choose(descriptor, &state);
  int retargeted = 0;
  if (source && descriptor && descriptor->source_key.kind == 1 && (state == 2 || state == 4)) {
    ResourceSnapshotRef target{};
    if (!find_target(*descriptor, source, &target)) {
      if (state == 4) clear_composition(C.field_target);
      source = nullptr;
      state = 0;
    } else {
      retargeted = retarget(*source, target, *descriptor);
      std::memcpy(&source->descriptor, descriptor, sizeof *descriptor);
    }
  }
  C.source = source;
  C.source_state = state;
  C.boundary_open = 1;
  ++C.counters.operations;
  C.counters.occupied_field_slots = 0;
  for (const SemanticComposition& s : C.field) C.counters.occupied_field_slots += s.occupied;
  int result = 0;
  if (!source) {
    C.prepared_class = 0;
    ++C.counters.prepared_empty;
    result = 1;
  } else {
    const int code = retargeted ? retargeted : source->poisoned ? 7 : link(*source);
    if (code) {
      C.prepared_class = 3;
      C.counters.last_reason = uint32_t(code);
      ++C.counters.prepared_rejected;
      result = 6;
    } else {
      C.prepared_class = state == 4 ? 2 : 1;
      ++(state == 4 ? C.counters.prepared_rebuilt : C.counters.prepared_compositions);
    }
  }
  if (out_class) *out_class = C.prepared_class;
  return result;
}

void od_render_semantic_compositor_finish_boundary(uint8_t accepted) {
  SpinGuard guard(C.lock);
  settle_draws(C.building);
  if (!C.boundary_open) return;
  SemanticComposition* source = C.source;
  const bool from_building = source == &C.building;
  if (C.prepared_class == 1 || C.prepared_class == 2) {
    if (!accepted) {
      clear_composition(*source);
      ++C.counters.finished_refused;
    } else {
      if (C.source_state == 3) {
        copy_composition(C.field_target, *source);
        std::memset(source, 0, offsetof(SemanticComposition, passes));
        source = &C.field_target;
      }
      const bool both_field = C.retained_present && C.retained.descriptor.source_key.kind == 1 &&
                              source->descriptor.source_key.kind == 1;
      if (both_field) {
        SemanticComposition& slot = pending_slot_for(C.retained.descriptor);
        if (slot.occupied) release_resources(slot);
        copy_composition(slot, C.retained);
        slot.occupied = 1;
        slot.sequence = next_sequence(C.pending_sequence);
      } else if (C.retained_present) {
        release_resources(C.retained);
      }
      copy_composition(C.retained, *source);  // the references move with it
      if (C.source_state == 1) C.retained.rect = display_area(C.retained.descriptor);  // what it covers
      C.retained.occupied = 0;
      C.retained_present = 1;
      std::memset(source, 0, offsetof(SemanticComposition, passes));
      ++C.counters.finished_accepted;
    }
    if (from_building) C.building_open = 0;
  } else if (C.prepared_class == 3) {
    clear_composition(*source);
    if (from_building) C.building_open = 0;
  }
  C.source = nullptr;
  C.source_state = 0;
  C.prepared_class = 0;
  C.boundary_open = 0;
  C.target_set = 0;
  ++C.counters.operations;
}

int od_render_semantic_compositor_field_boundary_target_required(const SourceFrameDescriptor* d) {
  if (!d || d->source_key.kind != 1) return 0;
  SpinGuard guard(C.lock);
  settle_draws(C.building);
  ResourceSnapshotRef target{};
  if (const SemanticComposition* f = chosen_field(*d)) return !find_target(*d, f, &target);
  if (!matching_pending(*d) && !C.building_open && retained_qualifies(*d)) return !find_target(*d, &C.retained, &target);
  return 0;
}

int od_render_semantic_compositor_set_field_boundary_target(const SourceFrameDescriptor* d, ResourceSnapshotRef target) {
  if (!d) return 0;
  SpinGuard guard(C.lock);
  if (!target_fits(target, *d)) return 0;
  std::memcpy(&C.target_descriptor, d, sizeof *d);
  C.target = target;
  C.target_set = 1;
  return 1;
}
