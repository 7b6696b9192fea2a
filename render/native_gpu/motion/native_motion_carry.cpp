// Carry-over: published draws of the previous frame that moved off the
// target are copied into the current recipe at their re-anchored position,
// so that the phases show them sliding out.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "render/native_gpu/motion/native_motion_carry.h"
#include "render/native_gpu/motion/native_motion_entities.h"

namespace {

// Inserts into the current recipe those cached draws that have no identified counterpart there and
// whose re-anchored corners fall outside the target. The cached draws are walked from last to
// first, and a sorted index of the current draws both finds counterparts and supplies the place to
// insert. A candidate must pass the coverage, component, anchor and motion checks before the
// recipe is touched. The first one accepted swaps the shared recipe for a private copy, which
// later insertions reuse.
struct Indexed {
  uint64_t id;
  uint32_t group, index;
  uint32_t position;
};

// The position is left out of the order, so a probe with position 0 still compares equal to the
// entry it looks for.
bool identity_less(const Indexed& a, const Indexed& b) {
  if (a.id != b.id) return a.id < b.id;
  if (a.group != b.group) return a.group < b.group;
  return a.index < b.index;
}

// The current binding of coverage id d: {coverage, previous coverage}; the
// index among the current bindings or NATIVE_NO_INDEX when it comes from
// the registry. False when none or several.
bool current_binding(const NativeRecipe* r, uint32_t d, ResourceSnapshotRef* coverage, ResourceSnapshotRef* previous,
                     uint32_t* index) {
  // Only the first match is stored, while the count goes on so that an ambiguous id can be
  // refused.
  uint32_t hits = 0;
  for (uint32_t i = 0; i < r->temporal_count; ++i)
    if (native_temporal_binding_coverage_id(r, i) == d && hits++ == 0) *coverage = r->temporal[i].coverage, *index = i;
  if (hits > 1) return false;
  const NativeTemporalRegistry* reg = r->registry;
  const NativeTemporalEntry* entry = nullptr;
  // When a binding was found, the registry entry must also name the same coverage; otherwise the
  // first entry with this id is taken.
  for (uint32_t e = 0; reg && e < reg->count && !entry; ++e)
    if (uint32_t(reg->entries[e].current.view[0]) == d &&
        (hits == 0 || native_snapshot_ref_equal(native_temporal_half_ref(reg->entries[e].current), *coverage)))
      entry = &reg->entries[e];
  if (hits == 0) {
    if (!entry) return false;
    *coverage = native_temporal_half_ref(entry->current);
    *index = NATIVE_NO_INDEX;
  }
  *previous = entry ? native_temporal_half_ref(entry->previous) : ResourceSnapshotRef{};
  return true;
}

// A copy of the recipe of its own (one reference), made as a target's
// recipe is made private; null on failure.
NativeRecipe* private_copy(NativeRecipe* r) {
  struct Free {
    void operator()(NativeHistory* h) const { free(h); }
  };
  // Making a recipe private works on a history's target slot, so a zeroed temporary history
  // supplies one.
  std::unique_ptr<NativeHistory, Free> scratch(static_cast<NativeHistory*>(calloc(1, sizeof(NativeHistory))));
  if (!scratch) return nullptr;
  scratch->targets[0].recipe = r;
  // The slot gets a reference of its own, which keeps the caller's out of the exchange; the
  // failure paths below drop it again.
  native_recipe_retain(r);
  if (!native_recipe_make_private(scratch.get(), 0)) {
    if (scratch->targets[0].recipe) native_recipe_free(scratch->targets[0].recipe);
    return nullptr;
  }
  NativeRecipe* own = scratch->targets[0].recipe;
  if (own == r) {  // it was already private to the scratch: the caller's recipe had no other holder
    native_recipe_free(r);
    return nullptr;
  }
  return own;
}

// Sums are formed in 64 bits and tested before narrowing: 2147483647 + 1 is refused instead of
// wrapping.
inline bool in32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Re-anchors every identified corner of the copy in the current coverage.
bool reanchor(NativeRecipeDraw& d, const TemporalCoverageView& coverage) {
  for (uint32_t t = 0; t < d.semantic.triangle_count && t < 2; ++t)
    for (GpuSemanticVertex& v : d.semantic.triangles[t].v) {
      // Corners without an identity keep the position they had in the cached frame.
      if (!v.corner_identity_set) continue;
      const TemporalCoverageAnchor* a =
          native_coverage_anchor_find(&coverage, d.temporal_key, int32_t(v.corner_id), int32_t(v.corner_number));
      // One unusable anchor refuses the whole draw. Corners already moved don't matter then,
      // because the caller passes a local copy and discards it.
      if (!a || !a->position_valid || !a->present || int32_t(a->weight) <= 0) return false;
      const int64_t x = int64_t(d.translation[0]) + a->position[0], y = int64_t(d.translation[1]) + a->position[1];
      if (!in32(x) || !in32(y)) return false;
      v.x = int32_t(x), v.y = int32_t(y);
      // The two tag bits are independent: a tag of 3 fills both the projective payload and the
      // view values, and a tag of 0 moves just x and y.
      if (a->tag & 1u) {
        const int64_t wx = int64_t(d.translation[0]) + a->position[2], wy = int64_t(d.translation[1]) + a->position[3];
        if (!in32(wx) || !in32(wy)) return false;
        v.projective_payload[0] = int32_t(wx), v.projective_payload[1] = int32_t(wy), v.projective = 1;
      }
      if (a->tag & 2u) {
        const int64_t tx = int64_t(d.translation[0]) + a->third_x, ty = int64_t(d.translation[1]) + a->third_y;
        if (!in32(tx) || !in32(ty)) return false;
        v.ofx = int32_t(tx), v.ofy = int32_t(ty);
        v.view_x = int32_t(a->value[0]), v.view_y = int32_t(a->value[1]);
        v.sz = int32_t(a->weight), v.h = int16_t(a->depth), v.in_range = 1;
      }
    }
  return true;
}

// The current motion binding whose record is the same entity as the
// draw's; false when none.
bool rebind_motion(const NativeRecipe* r, NativeRecipeDraw& d) {
  const MotionRecord* rec = nullptr;
  if (!od_render_motion_view(&rec, d.motion.binding.motion)) return false;
  std::vector<MotionTriple> triples(r->motion_count);
  native_recipe_motion_triples(r, triples.data());
  for (uint32_t i = 0; i < r->motion_count; ++i) {
    const MotionRecord* other = nullptr;
    const ResourceSnapshotRef ref{{triples[i].words[0], triples[i].words[1]}, triples[i].words[2]};
    if (!od_render_motion_view(&other, ref)) continue;
    if (other->entity_key != rec->entity_key) continue;
    // The reference and the index change together, since the old index counted in the cached
    // recipe's motion list.
    d.motion.binding.motion = ref;
    d.motion_index = i;
    return true;
  }
  return false;
}

}  // namespace

int native_motion_carry_over(const NativeRecipe* cached, NativeRecipe** current, uint32_t* carried) {
  NativeRecipe* cur = *current;
  if (carried) *carried = 0;
  // A missing recipe or registry counts as success with nothing carried.
  if (!cached || !cur || !cached->registry || !cur->registry) return 1;
  std::vector<Indexed> index;
  for (uint32_t i = 0; i < cur->draw_count; ++i) {
    const GpuSemanticDraw& s = cur->draws[i].semantic;
    if (s.interpolation_identity_set) index.push_back({s.interpolation_scene, s.interpolation_id, s.interpolation_index, i});
  }
  std::sort(index.begin(), index.end(), identity_less);
  bool made_private = false;
  // Until a counterpart is found, insertions go to the end of the list.
  uint32_t position = cur->draw_count;
  // Going backwards keeps the drawing order. With cached A, X, Y, B and current A, B, the match of
  // B sets position 1; Y is inserted there, then X at the same place, which gives A, X, Y, B.
  for (uint32_t k = cached->draw_count; k-- > 0;) {
    const NativeRecipeDraw& old = cached->draws[k];
    const GpuSemanticDraw& s = old.semantic;
    if (s.interpolation_identity_set) {
      const Indexed probe{s.interpolation_scene, s.interpolation_id, s.interpolation_index, 0};
      auto at = std::lower_bound(index.begin(), index.end(), probe, identity_less);
      if (at != index.end() && !identity_less(probe, *at)) {
        position = at->position;
        continue;
      }
    }
    // The draw must have been on the target in the cached frame, as one already outside has
    // nothing to slide out from.
    if (!old.temporal_key || old.temporal_index >= cached->temporal_count || native_draw_host_operation(old) ||
        native_draw_outside_target(cached, &old))
      continue;
    const uint32_t d = native_temporal_binding_coverage_id(cached, old.temporal_index);
    const ResourceSnapshotRef& cached_ref = cached->temporal[old.temporal_index].coverage;
    ResourceSnapshotRef coverage{}, previous{};
    uint32_t binding = NATIVE_NO_INDEX;
    // The current coverage must directly follow the one the cached draw used; otherwise its
    // anchors don't continue the same motion.
    if (!current_binding(cur, d, &coverage, &previous, &binding) || !native_snapshot_ref_equal(previous, cached_ref)) continue;
    TemporalCoverageView cv{}, nv{};
    if (!od_render_temporal_coverage_view(&cv, cached_ref) || !od_render_temporal_coverage_view(&nv, coverage)) continue;
    const TemporalCoverageComponent* a = native_coverage_component_find(cv, old.temporal_key);
    const TemporalCoverageComponent* b = native_coverage_component_find(nv, old.temporal_key);
    if (!a || !b || !od_render_temporal_components_compatible(cv.header, a, nv.header, b)) continue;
    NativeRecipeDraw copy = old;
    if (!reanchor(copy, nv)) continue;
    copy.spare = 1;
    // A draw whose new place still touches the target vanished for another reason than moving off,
    // so it is not carried.
    if (!native_draw_outside_target(cur, &copy)) continue;
    if (native_draw_has_motion(copy) && !rebind_motion(cur, copy)) continue;
    // The current recipe becomes this call's own before its first change.
    if (!made_private) {
      // From here on *current is the private copy even if a later step returns 0, so the caller
      // has to drop it on failure too.
      NativeRecipe* own = private_copy(cur);
      if (!own) return 0;
      *current = cur = own;
      made_private = true;
    }
    // The coverage came from the registry alone, so the private copy needs a binding entry that
    // the draw can point to.
    if (binding == NATIVE_NO_INDEX) {
      auto* grown = static_cast<NativeTemporalBindingEntry*>(native_array_reserve(
          cur->temporal, sizeof(NativeTemporalBindingEntry), &cur->temporal_capacity, cur->temporal_count + 1));
      if (!grown) return 0;
      cur->temporal = grown;
      // The reference is acquired before the count grows, so a failure leaves no entry without
      // one.
      if (od_render_resource_acquire_snapshot(coverage.ref.identity_id, coverage.ref.generation, coverage.digest))
        return 0;
      grown[cur->temporal_count] = {coverage, old.temporal_key, {0, 0}};
      binding = cur->temporal_count++;
    }
    copy.temporal_index = binding;
    auto* draws = static_cast<NativeRecipeDraw*>(
        native_array_reserve(cur->draws, sizeof(NativeRecipeDraw), &cur->draw_capacity, cur->draw_count + 1));
    if (!draws) return 0;
    cur->draws = draws;
    // The ranges overlap, hence memmove: with 5 draws and position 2, draws 2 to 4 move to 3 to 5.
    memmove(draws + position + 1, draws + position, size_t(cur->draw_count - position) * sizeof(NativeRecipeDraw));
    draws[position] = copy;
    // The struct copy shares these pointers with the cached draw, so each gains a reference for
    // the new holder.
    if (copy.snapshot) ++copy.snapshot->references;
    if (copy.batch) ++copy.batch->references;
    ++cur->draw_count;
    // Keeps the index valid for the remaining lookups; the counterpart at this very position moves
    // up as well.
    for (Indexed& e : index)
      if (e.position >= position) ++e.position;
    // The wave's draw count follows the longer list, also when it equals the position: 5 becomes 6
    // for an insertion at 5.
    if (cur->wave && cur->wave_draw_count >= position) ++cur->wave_draw_count;
    if (carried) ++*carried;
  }
  return 1;
}
