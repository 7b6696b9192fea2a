// Native recipes: ownership, copy on write, the dependency bitmaps and their
// tests, batches and the recipe comparison (see native_recipe.h).
#include "render/native_gpu/compile/native_recipe.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "game/native_render/resources/resource_repository.h"
#include "render/native_gpu/compile/native_wave.h"

namespace {

// State shared by the whole module, without a lock: the allocations still to be failed on purpose,
// the last snapshot id handed out, and the thread that the debug check is bound to.
struct Module {
  uint32_t fail_next = 0;
  uint64_t snapshot_ids = 0;
  std::thread::id compile_thread;
};
Module s_module;
// Counters for diagnostics. Relaxed order is enough because no other data is published through
// them.
std::atomic<uint64_t> s_released{0}, s_release_failed{0};

// Recipe counts are plain integers: every change must come from the one
// thread that compiles.
void assert_compile_thread() {
#ifndef NDEBUG
  // A default id means that no thread is bound yet, so the first caller becomes the compile
  // thread. With NDEBUG the check vanishes and the rule rests on the callers alone.
  if (s_module.compile_thread == std::thread::id()) s_module.compile_thread = std::this_thread::get_id();
  assert(s_module.compile_thread == std::this_thread::get_id());
#endif
}

void* seam_alloc(uint64_t bytes) {
  // Each request uses up one forced failure: after native_recipe_fail_allocations(2) the next two
  // requests return null and the third reaches the heap.
  if (s_module.fail_next) {
    --s_module.fail_next;
    return nullptr;
  }
  // A size of zero asks for one byte, so a null result means failure and not an empty block.
  return calloc(1, bytes ? bytes : 1);
}

// realloc through the same seam: null, the block untouched, when it fails.
void* seam_realloc(void* block, uint64_t bytes) {
  if (s_module.fail_next) {
    --s_module.fail_next;
    return nullptr;
  }
  return realloc(block, bytes ? bytes : 1);
}

void release_resource(uint64_t id, uint64_t generation) {
  // A failed release is counted but not reported to the caller, which carries on with its teardown
  // either way.
  if (od_render_resource_release(id, generation) == 0) s_released.fetch_add(1, std::memory_order_relaxed);
  else s_release_failed.fetch_add(1, std::memory_order_relaxed);
}

void snapshot_drop(NativeVramSnapshot* s) {
  if (s && --s->references == 0) free(s);
}

void batch_drop(NativeBatch* b) {
  // The batch owns its three arrays, so they go with the last reference. Recipes that share a
  // batch each hold a reference per draw.
  if (!b || --b->references > 0) return;
  free(b->entries);
  free(b->states);
  free(b->materials);
  free(b);
}

// The smallest power of two that covers the need, from 16 up: 0 gives 16 and 17 gives 32. The sum
// is done in 64 bits because a need of 0x80000001 doubles up to 2^32, which is then clamped to
// 0xFFFFFFFF rather than wrapping to 0.
uint32_t pow2_cover(uint64_t needed) {
  uint64_t cap = 16;
  while (cap < needed) cap *= 2;
  return cap > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(cap);
}

}  // namespace

// On failure the result is null, *capacity is unchanged and the old block still belongs to the
// caller, so the caller must keep its old pointer until it has checked the result. Elements past
// the old capacity hold garbage.
void* native_array_reserve_unfilled(void* array, uint32_t element_size, uint32_t* capacity, uint32_t needed) {
  if (*capacity >= needed) return array;
  const uint32_t cap = pow2_cover(needed);
  // Grown in place where the heap allows.
  void* grown = seam_realloc(array, uint64_t(cap) * element_size);
  if (!grown) return nullptr;
  *capacity = cap;
  return grown;
}

void* native_array_reserve(void* array, uint32_t element_size, uint32_t* capacity, uint32_t needed) {
  if (*capacity >= needed) return array;
  // Measured before the call below, which overwrites *capacity. Going from 16 to 32 elements of 24
  // bytes keeps the first 384 bytes and clears the other 384. A null array keeps nothing and is
  // cleared whole.
  const uint64_t kept = array ? uint64_t(*capacity) * element_size : 0;
  void* grown = native_array_reserve_unfilled(array, element_size, capacity, needed);
  // Only the new elements are zeroed.
  if (grown) memset(static_cast<uint8_t*>(grown) + kept, 0, uint64_t(*capacity) * element_size - kept);
  return grown;
}

void native_batch_release(NativeBatch* b) { batch_drop(b); }

void native_recipe_retain(NativeRecipe* r) {
  assert_compile_thread();
  if (r) ++r->references;
}

// Drops one reference, and tears the recipe down when that was the last. Everything the recipe
// points to is counted separately, so a snapshot or batch shared with a private copy outlives this
// one.
void native_recipe_free(NativeRecipe* r) {
  assert_compile_thread();
  if (!r || --r->references > 0) return;
  native_temporal_registry_release(r->registry);
  snapshot_drop(r->vram);
  // Each counted entry gives back one repository reference, so motion_count and temporal_count
  // must cover just the entries that were really acquired. native_recipe_make_private raises them
  // one by one for this reason.
  for (uint32_t i = 0; i < r->motion_count; ++i) release_resource(r->motion[i].resource_id, r->motion[i].version);
  for (uint32_t i = 0; i < r->temporal_count; ++i)
    release_resource(r->temporal[i].coverage.ref.identity_id, r->temporal[i].coverage.ref.generation);
  for (uint32_t i = 0; i < r->draw_count; ++i) {
    snapshot_drop(r->draws[i].snapshot);
    batch_drop(r->draws[i].batch);
  }
  native_wave_record_release(r->wave);
  free(r->motion);
  free(r->temporal);
  free(r->draws);
  free(r);
}

// Replaces any failures still pending, so 0 switches the forced failures off.
void native_recipe_fail_allocations(uint32_t n) { s_module.fail_next = n; }

// Unbinds the debug check; the next checked call binds it to its own thread.
void native_recipe_thread_release(void) { s_module.compile_thread = std::thread::id(); }

void native_recipe_release_counts(uint64_t* released, uint64_t* failed) {
  // Either pointer may be null. The two counters are loaded one after the other, so the pair need
  // not belong to a single moment.
  if (released) *released = s_released.load(std::memory_order_relaxed);
  if (failed) *failed = s_release_failed.load(std::memory_order_relaxed);
}

uint64_t native_recipe_next_snapshot_id(void) {
  // Ids start at 1 and wrap from the largest value back to 1, so 0 is not handed out.
  s_module.snapshot_ids = s_module.snapshot_ids == ~0ull ? 1 : s_module.snapshot_ids + 1;
  return s_module.snapshot_ids;
}

void* native_recipe_alloc(uint64_t bytes) { return seam_alloc(bytes); }

NativeVramSnapshot* native_vram_snapshot_alloc(void) {
  if (s_module.fail_next) {
    --s_module.fail_next;
    return nullptr;
  }
  // Not zeroed: the caller writes every field, the texels whole.
  return static_cast<NativeVramSnapshot*>(malloc(sizeof(NativeVramSnapshot)));
}

// The write half of copy on write. Returns 1 when the target's recipe has no other holder and may
// be changed. Returns 0 when the target has no recipe, or when copying failed, in which case the
// target's recipe has been retired. Pointers into the old recipe must be fetched again after a
// call, since t.recipe may have been replaced.
int native_recipe_make_private(NativeHistory* h, uint32_t index) {
  assert_compile_thread();
  NativeTarget& t = h->targets[index];
  NativeRecipe* old = t.recipe;
  if (!old) return 0;
  if (old->references == 1) return 1;
  auto* copy = static_cast<NativeRecipe*>(seam_alloc(sizeof(NativeRecipe)));
  NativeRecipeDraw* draws = nullptr;
  NativeMotionBindingEntry* motion = nullptr;
  NativeTemporalBindingEntry* temporal = nullptr;
  const uint32_t dc = pow2_cover(old->draw_count), mc = pow2_cover(old->motion_count),
                 tc = pow2_cover(old->temporal_count);
  if (copy) {
    draws = static_cast<NativeRecipeDraw*>(seam_alloc(uint64_t(dc) * sizeof(NativeRecipeDraw)));
    // Each allocation is tried only if the one before it succeeded, so a single test of temporal
    // covers all four, and the cleanup may free pointers that are still null.
    motion = draws ? static_cast<NativeMotionBindingEntry*>(seam_alloc(uint64_t(mc) * sizeof(*motion))) : nullptr;
    temporal = motion ? static_cast<NativeTemporalBindingEntry*>(seam_alloc(uint64_t(tc) * sizeof(*temporal))) : nullptr;
  }
  if (!temporal) {
    free(copy), free(draws), free(motion);
    // The reason has to be set before the retirement, which records the last one set. The shared
    // recipe is still in t.recipe here, so that is the one retired.
    native_recipe_failure_set("recipe_allocation", 0);
    native_slot_retire_commit(&t, __LINE__, "native_recipe_private");
    return 0;
  }
  // A shallow copy: until the lines below have run, it holds the old recipe's arrays and uncounted
  // pointers, and freeing it would damage the old one.
  memcpy(copy, old, sizeof(NativeRecipe));
  if (old->draw_count) memcpy(draws, old->draws, uint64_t(old->draw_count) * sizeof(NativeRecipeDraw));
  copy->draws = draws, copy->draw_capacity = dc;
  // The binding counts restart at zero and grow with each acquired reference, so the copy can be
  // freed correctly at any point in the loops below.
  copy->motion = motion, copy->motion_capacity = mc, copy->motion_count = 0;
  copy->temporal = temporal, copy->temporal_capacity = tc, copy->temporal_count = 0;
  copy->references = 1;
  // The copy shares the registry, the VRAM snapshot, the wave record and each draw's snapshot and
  // batch, and takes its own reference to each of them.
  if (copy->registry) ++copy->registry->references;
  if (copy->vram) ++copy->vram->references;
  native_wave_record_retain(copy->wave);
  for (uint32_t i = 0; i < copy->draw_count; ++i) {
    if (draws[i].snapshot) ++draws[i].snapshot->references;
    if (draws[i].batch) ++draws[i].batch->references;
  }
  for (uint32_t i = 0; i < old->motion_count; ++i) {
    const NativeMotionBindingEntry& m = old->motion[i];
    if (od_render_resource_acquire_snapshot(m.resource_id, m.version, 0) != 0) {
      // The half-filled copy goes to the target before the retirement, so the retirement gives
      // back what was acquired so far. If the third of five entries fails, motion_count is 2 and
      // two references are released.
      t.recipe = copy;
      native_recipe_free(old);
      native_recipe_failure_set("motion_retain", 0);
      native_slot_retire_commit(&t, __LINE__, "native_recipe_private");
      return 0;
    }
    motion[copy->motion_count++] = m;
  }
  for (uint32_t i = 0; i < old->temporal_count; ++i) {
    const NativeTemporalBindingEntry& e = old->temporal[i];
    // The same handover as for motion: by now all motion entries are held, plus the temporal ones
    // counted so far.
    if (od_render_resource_acquire_snapshot(e.coverage.ref.identity_id, e.coverage.ref.generation,
                                            e.coverage.digest) != 0) {
      t.recipe = copy;
      native_recipe_free(old);
      native_recipe_failure_set("none", 0);
      native_slot_retire_commit(&t, __LINE__, "native_recipe_private");
      return 0;
    }
    temporal[copy->temporal_count++] = e;
  }
  // Other holders remain, as the test for a single reference above showed, so this gives up the
  // target's share and does not destroy the old recipe.
  native_recipe_free(old);
  t.recipe = copy;
  return 1;
}

void native_recipe_cache_reset(NativeRecipe* r) { r->cache_fill = 0; }

// Keeps up to four answers of the bitmap test on r->derived; a rectangle that matches a kept one
// skips that test.
int native_recipe_rect_cached(NativeRecipe* r, int64_t x, int64_t y, int64_t w, int64_t h) {
  for (uint32_t i = 0; i < r->cache_fill; ++i) {
    const NativeRectCacheEntry& e = r->cache[i];
    if (e.x == uint16_t(x) && e.y == uint16_t(y) && e.w == uint16_t(w) && e.h == uint16_t(h)) return e.result;
  }
  const int result = native_rect_in_bitmap(&r->derived, x, y, w, h);
  // The slots are used in turn, so a fifth new rectangle overwrites the first.
  r->cache[r->cache_next % 4] = {uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h), uint8_t(result)};
  ++r->cache_next;
  if (r->cache_fill < 4) ++r->cache_fill;
  return result;
}

// Returns 1 when the recipe's VRAM snapshot can still stand for the rectangle: it does not touch
// the target itself, the derived bitmap does not report it, and none of its spans was written
// after the snapshot. The cheap tests come before the walk over the spans.
int native_recipe_snapshot_current(NativeRecipe* r, const NativeTarget* t, const NativeHistory* h, int64_t x,
                                   int64_t y, int64_t w, int64_t hh) {
  // A rectangle without width has no spans to compare, so the bitmap alone decides, even when
  // there is no snapshot.
  if (w <= 0) return !native_recipe_rect_cached(r, x, y, w, hh);
  if (!r->vram) return 0;
  NativeVramRect p[4];
  const uint32_t n = native_rect_split(x, y, w, hh, p);
  // Edges are half open, so touching is not overlap: a piece at x 256 with width 64 ends at 320
  // and misses a target that starts at x 320.
  for (uint32_t i = 0; i < n; ++i)
    if (p[i].x < uint32_t(t->x) + t->w && uint32_t(t->x) < p[i].x + p[i].w && p[i].y < uint32_t(t->y) + t->h &&
        uint32_t(t->y) < p[i].y + p[i].h)
      return 0;
  if (native_recipe_rect_cached(r, x, y, w, hh)) return 0;
  const uint64_t seq = r->vram->sequence;
  // Spans are 64 texels wide and bands 256 rows high. A piece at x 100 with width 60 covers spans
  // 1 and 2, as its last texel is 159; one at y 250 with height 10 covers bands 0 and 1.
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t s = p[i].x >> 6; s <= (p[i].x + p[i].w - 1) >> 6; ++s)
      for (uint32_t band = p[i].y >> 8; band <= (p[i].y + p[i].h - 1) >> 8; ++band) {
        // Skips up to 256 row tests at once. This is right only while a band's version is at least
        // as new as every span version within it, so code that stamps a span must raise its band
        // too.
        if (h->band_version[band][s] <= seq) continue;
        // Clips the piece to this band: rows 250 to 259 become 250 to 255 in band 0 and 256 to 259
        // in band 1. A span stamped with exactly the snapshot's sequence still counts as current.
        const uint32_t r0 = p[i].y > band * 256 ? p[i].y : band * 256;
        const uint32_t r1 = p[i].y + p[i].h < (band + 1) * 256 ? p[i].y + p[i].h : (band + 1) * 256;
        for (uint32_t row = r0; row < r1; ++row)
          if (h->span_version[row][s] > seq) return 0;
      }
  return 1;
}

// Starts a batch from the draw's own triangles. On failure it returns 0 and leaves the draw
// unchanged. On success d->batch is overwritten without a release, so the draw must not hold a
// batch beforehand.
int native_recipe_batch_make(NativeRecipeDraw* d) {
  assert_compile_thread();
  auto* b = static_cast<NativeBatch*>(seam_alloc(sizeof(NativeBatch)));
  auto* e = static_cast<NativeBatchEntry*>(b ? seam_alloc(16 * sizeof(NativeBatchEntry)) : nullptr);
  auto* s = static_cast<NativeBatchState*>(e ? seam_alloc(16 * sizeof(NativeBatchState)) : nullptr);
  auto* m = static_cast<NativeBatchMaterial*>(s ? seam_alloc(16 * sizeof(NativeBatchMaterial)) : nullptr);
  if (!m) {
    free(b), free(e), free(s);
    return 0;
  }
  b->references = 1, b->capacity = 16, b->mergeable = 1;
  b->entries = e, b->states = s, b->materials = m;
  const GpuSemanticDraw& sd = d->semantic;
  // Entries, states and materials are parallel arrays: index i in each describes the same
  // triangle.
  for (uint32_t k = 0; k < sd.triangle_count && k < 2; ++k) {
    NativeBatchEntry& entry = e[b->length];
    entry.triangle = sd.triangles[k];
    // Any nonzero flag becomes 1, so that vertices_equal does not tell apart two corners whose
    // flags differ only in their nonzero value.
    for (GpuSemanticVertex& v : entry.triangle.v) v.projective = v.projective ? 1 : 0;
    s[b->length] = {sd.texpage, uint16_t(sd.page_x), uint16_t(sd.page_y), uint16_t(sd.clut_x), uint16_t(sd.clut_y),
                    uint8_t(sd.depth), {sd.textured, sd.raw_texture, sd.semi_transparent, uint8_t(sd.semi_mode)}, 0};
    m[b->length] = {nullptr, d->motion_index, d->motion.binding.entry_index, 0, 0, {}};
    ++b->length;
  }
  d->batch = b;
  return 1;
}

namespace {

// Field by field: copies of one draw need not agree in their padding.
bool vertices_equal(const GpuSemanticVertex& a, const GpuSemanticVertex& b) {
  return a.x == b.x && a.y == b.y && a.u == b.u && a.v == b.v && a.r == b.r && a.g == b.g && a.b == b.b &&
         a.projective_payload[0] == b.projective_payload[0] && a.projective_payload[1] == b.projective_payload[1] &&
         a.projective == b.projective && a.native_value == b.native_value && a.view_x == b.view_x &&
         a.view_y == b.view_y && a.view_z == b.view_z && a.ofx == b.ofx && a.ofy == b.ofy &&
         a.wide_shift_x == b.wide_shift_x && a.reserved == b.reserved && a.h == b.h && a.in_range == b.in_range &&
         a.sz == b.sz && a.sz_nonzero == b.sz_nonzero && a.corner_id == b.corner_id &&
         a.corner_number == b.corner_number && a.corner_identity_set == b.corner_identity_set;
}

bool triangles_equal(const GpuSemanticTriangle& a, const GpuSemanticTriangle& b) {
  return a.index == b.index && a.count == b.count && vertices_equal(a.v[0], b.v[0]) &&
         vertices_equal(a.v[1], b.v[1]) && vertices_equal(a.v[2], b.v[2]);
}

// The triangle and line counts are compared with the other fields first, so the loops at the end
// can use the count of a for both draws. Corners beyond the counts are not looked at.
bool semantic_equal(const GpuSemanticDraw& a, const GpuSemanticDraw& b) {
  if (a.texpage != b.texpage || a.page_x != b.page_x || a.page_y != b.page_y || a.clut_x != b.clut_x ||
      a.clut_y != b.clut_y || a.draw_left != b.draw_left || a.draw_top != b.draw_top ||
      a.draw_right != b.draw_right || a.draw_bottom != b.draw_bottom || a.offset_x != b.offset_x ||
      a.offset_y != b.offset_y || a.depth != b.depth || a.window_mask_x != b.window_mask_x ||
      a.window_mask_y != b.window_mask_y || a.window_offset_x != b.window_offset_x ||
      a.window_offset_y != b.window_offset_y || a.gouraud != b.gouraud || a.textured != b.textured ||
      a.raw_texture != b.raw_texture || a.semi_transparent != b.semi_transparent || a.semi_mode != b.semi_mode ||
      a.dither != b.dither || a.set_mask != b.set_mask || a.check_mask != b.check_mask || a.kind != b.kind ||
      a.classification != b.classification || a.field_wave != b.field_wave ||
      a.field_wave_column != b.field_wave_column || a.native_tag != b.native_tag || a.sprite != b.sprite ||
      a.triangle_count != b.triangle_count || a.line_count != b.line_count ||
      a.interpolation_scene != b.interpolation_scene || a.interpolation_id != b.interpolation_id ||
      a.interpolation_index != b.interpolation_index ||
      a.interpolation_identity_set != b.interpolation_identity_set || a.guest_source != b.guest_source)
    return false;
  for (uint32_t k = 0; k < a.triangle_count && k < 2; ++k)
    if (!triangles_equal(a.triangles[k], b.triangles[k])) return false;
  for (uint32_t k = 0; k < a.line_count && k < 2; ++k)
    if (!vertices_equal(a.lines[k].v[0], b.lines[k].v[0]) || !vertices_equal(a.lines[k].v[1], b.lines[k].v[1]))
      return false;
  return true;
}

bool motion_equal(const MotionCommand& a, const MotionCommand& b) {
  return memcmp(&a.binding.motion, &b.binding.motion, sizeof(ResourceSnapshotRef)) == 0 &&
         a.binding.entry_index == b.binding.entry_index && a.binding.triangle_count == b.binding.triangle_count &&
         a.exact_only == b.exact_only && memcmp(a.model_vertices, b.model_vertices, sizeof(a.model_vertices)) == 0 &&
         memcmp(a.vertex_numbers, b.vertex_numbers, sizeof(a.vertex_numbers)) == 0;
}

bool draws_equal(const NativeRecipeDraw& a, const NativeRecipeDraw& b) {
  // Recipes copied by native_recipe_make_private share the snapshot pointer, which spares the
  // comparison of the texels. Separate snapshots must agree in sequence and in every texel.
  const bool same_snapshot =
      a.snapshot == b.snapshot || (a.snapshot && b.snapshot && a.snapshot->sequence == b.snapshot->sequence &&
                                   memcmp(a.snapshot->texels, b.snapshot->texels, sizeof(a.snapshot->texels)) == 0);
  if (!semantic_equal(a.semantic, b.semantic) || !same_snapshot || !motion_equal(a.motion, b.motion) || a.translation[0] != b.translation[0] ||
      a.translation[1] != b.translation[1] || a.motion_index != b.motion_index ||
      a.temporal_index != b.temporal_index || a.temporal_key != b.temporal_key || a.display_copy != b.display_copy ||
      a.spare != b.spare || a.target_flags != b.target_flags || a.target_y != b.target_y ||
      memcmp(a.binding_tail, b.binding_tail, sizeof(a.binding_tail)) != 0 || a.words[0] != b.words[0] ||
      a.words[1] != b.words[1])
    return false;
  // With at least one batch missing, the draws are equal only if both are missing.
  if (!a.batch || !b.batch) return a.batch == b.batch;
  if (a.batch == b.batch) return true;
  const NativeBatch &x = *a.batch, &y = *b.batch;
  if (x.length != y.length) return false;
  // Only the used length is compared. The capacity, the mergeable flag and the materials do not
  // take part.
  for (uint32_t i = 0; i < x.length; ++i) {
    const NativeBatchEntry &p = x.entries[i], &q = y.entries[i];
    const NativeBatchState &s = x.states[i], &t = y.states[i];
    if (!triangles_equal(p.triangle, q.triangle) || memcmp(p.motion_payload, q.motion_payload, 24) != 0 ||
        memcmp(p.material_ref, q.material_ref, 12) != 0 || p.flag != q.flag || s.texpage != t.texpage ||
        s.page_x != t.page_x || s.page_y != t.page_y || s.clut_x != t.clut_x || s.clut_y != t.clut_y ||
        s.depth != t.depth || memcmp(s.flags, t.flags, 4) != 0)
      return false;
  }
  return true;
}

}  // namespace

// Compares what the recipes would draw and the resources they name, in order: the same draws in
// another order are not equal. References, capacities, the rectangle cache and the derived bitmap
// are left out. Two null recipes are equal, one null is not.
bool native_recipe_equal(const NativeRecipe* a, const NativeRecipe* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (a->kind != b->kind || a->snapshot_id != b->snapshot_id || a->snapshot_target != b->snapshot_target ||
      a->draw_count != b->draw_count || a->width != b->width || a->height != b->height ||
      a->full_width != b->full_width || a->x != b->x || a->y != b->y || a->motion_count != b->motion_count ||
      a->temporal_count != b->temporal_count || a->wave_draw_count != b->wave_draw_count ||
      !native_wave_record_equal(a->wave, b->wave))
    return false;
  // The counts were found equal above, so one index serves both lists.
  for (uint32_t i = 0; i < a->motion_count; ++i)
    if (a->motion[i].resource_id != b->motion[i].resource_id || a->motion[i].version != b->motion[i].version)
      return false;
  for (uint32_t i = 0; i < a->temporal_count; ++i)
    if (memcmp(&a->temporal[i].coverage, &b->temporal[i].coverage, sizeof(ResourceSnapshotRef)) != 0) return false;
  for (uint32_t i = 0; i < a->draw_count; ++i)
    if (!draws_equal(a->draws[i], b->draws[i])) return false;
  return true;
}

void native_wave_record_release(NativeWaveRecord* w) {
  assert_compile_thread();
  // The record is a single block, so the last reference frees it whole. Null is accepted, but the
  // thread check runs first even then.
  if (w && --w->references == 0) free(w);
}

void native_wave_record_retain(NativeWaveRecord* w) {
  if (w) ++w->references;
}

bool native_wave_record_equal(const NativeWaveRecord* a, const NativeWaveRecord* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // Skips the leading 32-bit reference count, which differs between holders, so it must remain the
  // record's first member. The rest is compared byte for byte, padding included, so records should
  // be allocated zeroed.
  return memcmp(reinterpret_cast<const uint8_t*>(a) + sizeof(int32_t), reinterpret_cast<const uint8_t*>(b) + sizeof(int32_t),
                sizeof(NativeWaveRecord) - sizeof(int32_t)) == 0;
}
