// Target recipes: when a recipe begins (from a clear colour or from a
// snapshot of the target), when it survives a VRAM operation and how its
// derived content follows copies (see native_recipe.h).
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/compile/native_work_item.h"

// Starts, shares and retires the recipes attached to render targets. Both ways of starting go
// through begin, which retires the old recipe and fills in a new one. Around a VRAM operation the
// caller saves references to all recipes, lets native_recipe_transfer retire those of overwritten
// targets and pick replacements, then releases the saved references. A recipe can be shared by
// several targets, so it is made private before its derived bitmap changes.
void* native_recipe_alloc(uint64_t bytes);

namespace {

// Bounds are inclusive and clamped to the VRAM edge: x 704 with width 320 ends at column 1023.
void set_own_rect(NativeRecipe* r, const NativeTarget& t) {
  native_dirty_bitmap_mark(&r->derived, t.x, t.y, std::min(t.x + t.w - 1, 1023), std::min(t.y + t.h - 1, 511));
}

// Whether a wrapping rectangle meets the target.
bool overlaps(const NativeTarget& t, const NativeVramRect* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i].x < uint32_t(t.x) + t.w && uint32_t(t.x) < p[i].x + p[i].w && p[i].y < uint32_t(t.y) + t.h &&
        uint32_t(t.y) < p[i].y + p[i].h)
      return true;
  return false;
}

// When the allocation fails, no new recipe is attached, which is why native_recipe_begin_snapshot
// tests t.recipe afterwards.
void begin(NativeHistory* h, uint32_t ti, uint32_t value, const char* reason) {
  NativeTarget& t = h->targets[ti];
  native_recipe_failure_set(reason, 0);
  native_slot_retire_commit(&t, __LINE__, "native_recipe_begin");
  auto* r = static_cast<NativeRecipe*>(native_recipe_alloc(sizeof(NativeRecipe)));
  if (!r) return;
  if (t.capacity_hint) {
    // Takes the smallest power of two from 16 up that holds the hint plus a quarter: a hint of 100
    // asks for 125 and gets 128. If this allocation fails, the recipe goes on with capacity 0.
    uint64_t c = 16;
    while (c < uint64_t(t.capacity_hint) + t.capacity_hint / 4) c *= 2;
    r->draws = static_cast<NativeRecipeDraw*>(native_recipe_alloc(c * sizeof(NativeRecipeDraw)));
    r->draw_capacity = r->draws ? uint32_t(c) : 0;
  }
  r->references = 1;
  r->kind = value;
  r->snapshot_target = -1;
  r->registry = h->temporal_registry;
  if (r->registry) ++r->registry->references;
  r->width = t.w, r->height = t.h;
  r->full_width = native_target_full_width(h, t.w) ? h->wide_width : 0;
  r->wide_height = h->wide_height, r->margin = h->margin;
  r->x = t.x, r->y = t.y;
  set_own_rect(r, t);
  t.recipe = r;
  t.motion_flag = 0;
}

}  // namespace

void native_recipe_begin_clear(NativeHistory* h, uint32_t target, uint32_t clear_value) {
  begin(h, target, clear_value, "clear_begin");
}

void native_recipe_begin_snapshot(NativeHistory* h, uint32_t ti) {
  NativeTarget& t = h->targets[ti];
  const int s = native_surface_find_or_add(h, t.x, t.w);
  if (s < 0) return;
  // Checked before begin, so a target that cannot be snapshotted keeps its present recipe.
  if (!h->work_item || !native_target_full_width(h, t.w) || ti >= 64) return;
  begin(h, ti, 0, "snapshot_begin");
  if (!t.recipe) return;
  NativeWorkOp* op = native_work_push_op(h->work_item, NATIVE_OP_SNAPSHOT_TARGET);
  // Without the queued op the snapshot would not exist, so the recipe just begun is retired again.
  if (!op) {
    native_recipe_failure_set("snapshot_begin", 0);
    native_slot_retire_commit(&t, __LINE__, "native_recipe_begin_snapshot");
    return;
  }
  op->target = uint32_t(s) + 1;
  op->source = ti;  // the snapshot slot
  t.recipe->snapshot_id = native_recipe_next_snapshot_id();
  t.recipe->snapshot_target = int32_t(ti);
  t.motion_flag = 0;
  // Slot ti is about to hold a new picture. Another target may carry an older recipe naming the
  // same slot, for instance one shared by a copy, and that recipe would now start from the wrong
  // pixels.
  for (uint32_t i = 0; i < h->target_count; ++i) {
    NativeTarget& o = h->targets[i];
    if (o.recipe && o.recipe != t.recipe && o.recipe->snapshot_id != 0 && o.recipe->snapshot_target == int32_t(ti)) {
      native_recipe_failure_set("snapshot_begin", 0);
      native_slot_retire_commit(&o, __LINE__, "native_recipe_begin_snapshot");
    }
  }
}

void native_target_snapshot_for_draw(NativeHistory* h, const SourceCommitDraw& d) {
  const RenderMaterial& m = d.primitive.material;
  if (m.area_right < m.area_left || m.area_bottom < m.area_top) return;
  const uint32_t w = uint32_t(m.area_right - m.area_left) + 1;
  const int ti = native_target_find_for_rect(h, h->target_count, m.area_left, m.area_top, w,
                                             uint32_t(m.area_bottom - m.area_top) + 1);
  if (ti < 0 || !h->targets[ti].motion_flag) return;
  NativeTarget& t = h->targets[ti];
  // A recipe begun from a clear has snapshot_id 0 and is kept. The draw area must also span the
  // target's exact columns.
  if ((t.recipe && t.recipe->snapshot_id == 0) || m.area_left != t.x || w != t.w) return;
  native_recipe_begin_snapshot(h, uint32_t(ti));
  if (t.recipe) h->current_target = ti;
}

bool native_recipe_transfer_save(NativeHistory* h, NativeRecipeSaved* saved) {
  saved->count = h->target_count;
  for (uint32_t i = 0; i < h->target_count; ++i) {
    saved->recipes[i] = h->targets[i].recipe;
    // The extra reference keeps a recipe alive when native_recipe_transfer retires it from its
    // target.
    native_recipe_retain(saved->recipes[i]);
  }
  return true;
}

void native_recipe_transfer_release(NativeRecipeSaved* saved) {
  for (uint32_t i = 0; i < saved->count; ++i) native_recipe_free(saved->recipes[i]);
  saved->count = 0;
}

// Works in two passes: the first replaces the recipes of overwritten targets, the second moves
// derived marks in every recipe, including those just assigned.
void native_recipe_transfer(NativeHistory* h, const SourceCommitNativeOperation& op, const NativeRecipeSaved* saved) {
  const bool copy = op.kind == OD_RENDER_NATIVE_VRAM_COPY, fill = op.kind == OD_RENDER_NATIVE_VRAM_FILL;
  const uint32_t W = op.width, H = op.height;
  NativeVramRect pieces[4];
  const uint32_t n = native_rect_split(op.x, op.y, W, H, pieces);
  for (uint32_t i = 0; i < h->target_count; ++i) {
    NativeTarget& t = h->targets[i];
    if (!overlaps(t, pieces, n)) continue;
    native_recipe_failure_set(copy ? "target_copy" : "target_write", 0);
    native_slot_retire_commit(&t, __LINE__, "native_recipe_transfer");
    const uint32_t relx = (uint32_t(t.x) - op.x) & 1023u, rely = (uint32_t(t.y) - op.y) & 511u;
    const bool covers = (W == 1024 || relx + t.w <= W) && (H == 512 || rely + t.h <= H);
    if (covers) {
      if (fill && !op.check_mask) {
        const uint32_t c = op.fill;
        // Each 5-bit channel is shifted up by 3 and bit 15 or set_mask fills the top byte: 0x801F
        // becomes 0xFF0000F8.
        const uint32_t value = ((c & 31u) << 3) | (((c >> 5) & 31u) << 3) << 8 | (((c >> 10) & 31u) << 3) << 16 |
                               ((c & 0x8000u) || op.set_mask ? 0xFF000000u : 0u);
        native_recipe_begin_clear(h, i, value);
      } else if (copy && !op.set_mask && !op.check_mask && saved) {
        const uint32_t sx = (relx + op.source_x) & 1023u, sy = (rely + op.source_y) & 511u;
        for (uint32_t k = 0; k < saved->count; ++k) {
          // Pairs saved recipe k with the target now at index k, so indices must not shift between
          // save and transfer.
          const NativeTarget& s = h->targets[k];
          if (s.x != sx || s.y != sy || s.w != t.w || s.h != t.h || !saved->recipes[k]) continue;
          t.recipe = saved->recipes[k];
          native_recipe_retain(t.recipe);
          break;
        }
      }
    } else if (fill && !op.check_mask) {
      // A partial fill leaves a mixed picture that no single clear value describes, so the recipe
      // restarts from a snapshot.
      native_recipe_begin_snapshot(h, i);
    }
  }
  for (uint32_t i = 0; i < h->target_count; ++i) {
    NativeTarget& t = h->targets[i];
    if (!t.recipe) continue;
    const bool reads = copy && native_rect_in_bitmap(&t.recipe->derived, op.source_x, op.source_y, W, H);
    if (!reads && (op.check_mask || !native_rect_in_bitmap(&t.recipe->derived, op.x, op.y, W, H))) continue;
    if (!native_recipe_make_private(h, i)) continue;
    NativeRecipe* r = t.recipe;
    static thread_local NativeDirtyBitmap before;
    // Source marks are read from this copy, because clearing the destination may erase them when
    // the rectangles overlap.
    if (reads) before = r->derived;
    if (!op.check_mask) native_bitmap_clear_wrapped(&r->derived, op.x, op.y, W, H);
    if (reads)
      for (uint32_t y = 0; y < H; ++y) {
        const uint32_t sy = (op.source_y + y) & 511u, dy = (op.y + y) & 511u;
        for (uint32_t x = 0; x < W; ++x) {
          if (!native_bitmap_test(&before, op.source_x + x, sy)) continue;
          const uint32_t dx = (op.x + x) & 1023u;
          uint64_t& word = r->derived.rows[dy][dx >> 6];
          // Counts a word only as it turns nonzero, so the test must precede the OR. Column 130 is
          // bit 2 of word 2.
          if (!word) ++r->derived.nonzero_words;
          word |= 1ull << (dx & 63);
        }
      }
    // Clearing the destination may have removed the target's own area, so it is marked again.
    set_own_rect(r, t);
    native_recipe_cache_reset(r);
  }
}
