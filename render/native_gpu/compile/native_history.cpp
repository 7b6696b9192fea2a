// Compile history targets and surfaces (see native_history.h). Surfaces are
// shared with the previous history until a compile writes one: making it
// private copies it once (one bit per surface per compile) and re-points
// every target of its column.
#include "render/native_gpu/compile/native_history.h"

#include <stdlib.h>
#include <string.h>

#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/raster/native_reference_pool.h"

namespace {

// The ring holds the latest retirements and overwrites the oldest. The reason and detail wait here
// until the next retirement takes them.
struct Module {
  NativeRetireRecord ring[NATIVE_RETIRE_RING];
  uint64_t counter;
  const char* reason = "none";
  uint64_t detail;
};
Module s_module;


// Sums are taken in 64 bits, so a large x + w cannot wrap and pass as contained. Touching edges
// count as inside.
bool contains(const NativeTarget& t, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  return x >= t.x && y >= t.y && uint64_t(x) + w <= uint64_t(t.x) + t.w && uint64_t(y) + h <= uint64_t(t.y) + t.h;
}

// An exact match returns at once; otherwise the enclosing target with the highest sequence wins.
// Given 320x240 with sequence 5 and 640x480 with sequence 9, both at the origin, a 50x50 query
// inside both finds the second and a 320x240 query at the origin the first.
int search_containment(const NativeHistory* h, uint32_t count, uint32_t x, uint32_t y, uint32_t w, uint32_t hh) {
  int best = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const NativeTarget& t = h->targets[i];
    if (!contains(t, x, y, w, hh)) continue;
    if (t.x == x && t.y == y && t.w == w && t.h == hh) return int(i);
    if (best < 0 || t.sequence > h->targets[best].sequence) best = int(i);
  }
  return best;
}

// Same choice as search_containment, but x and width must be equal; only the rows may be a part of
// the target.
int search_column(const NativeHistory* h, uint32_t count, uint32_t x, uint32_t y, uint32_t w, uint32_t hh) {
  int best = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const NativeTarget& t = h->targets[i];
    if (t.x != x || t.w != w || y < t.y || uint64_t(y) + hh > uint64_t(t.y) + t.h) continue;
    if (t.y == y && t.h == hh) return int(i);
    if (best < 0 || t.sequence > h->targets[best].sequence) best = int(i);
  }
  return best;
}

// 512 rows of 4-byte pixels, doubled when a depth plane follows the colour plane. A width of 400
// gives 819200 bytes, or 1638400 with depth.
uint64_t surface_bytes(const NativeHistory* h) {
  return uint64_t(h->wide_width) * 512u * 4u * (h->depth_plane ? 2u : 1u);
}


}  // namespace

// Surfaces are keyed by x and width alone, so targets that differ only in rows share one. A new
// surface has no pixels and no rows present; -1 means the table is full.
int native_surface_find_or_add(NativeHistory* h, uint16_t x, uint16_t w) {
  for (uint32_t s = 0; s < h->surface_count; ++s)
    if (h->surfaces[s].x == x && h->surfaces[s].w == w) return int(s);
  if (h->surface_count >= NATIVE_HISTORY_SURFACES) return -1;
  NativeTargetSurface& s = h->surfaces[h->surface_count];
  memset(&s, 0, sizeof(s));
  s.x = x, s.w = w;
  return int(h->surface_count++);
}

int native_target_find_or_add(NativeHistory* h, uint32_t x, uint32_t y, uint32_t w, uint32_t hh) {
  // Written as subtractions after x and y are checked, so neither side can wrap. At x 1023 only
  // width 1 passes.
  if (w == 0 || hh == 0 || x > 1023 || y > 511 || w > 1024 - x || hh > 512 - y) return -1;
  // In a wide history an enclosing full-width target that is strictly wider takes the rectangle,
  // even if a target of the exact size exists.
  if (h->wide_width) {
    int best = -1;
    for (uint32_t i = 0; i < h->target_count; ++i) {
      const NativeTarget& t = h->targets[i];
      if (!native_target_full_width(h, t.w) || t.w <= w || !contains(t, x, y, w, hh)) continue;
      if (best < 0 || t.sequence > h->targets[best].sequence) best = int(i);
    }
    if (best >= 0) return best;
  }
  for (uint32_t i = 0; i < h->target_count; ++i) {
    const NativeTarget& t = h->targets[i];
    if (t.x == x && t.y == y && t.w == w && t.h == hh) return int(i);
  }
  if (h->target_count >= NATIVE_HISTORY_TARGETS) return -1;
  NativeTarget& t = h->targets[h->target_count];
  memset(&t, 0, sizeof(t));
  t.x = uint16_t(x), t.y = uint16_t(y), t.w = uint16_t(w), t.h = uint16_t(hh);
  t.sequence = ++h->target_sequence;
  return int(h->target_count++);
}

int native_target_find_for_rect(const NativeHistory* h, uint32_t count, uint32_t x, uint32_t y, uint32_t w,
                                uint32_t hh) {
  const bool full = native_target_full_width(h, w);
  const int c = h->current_target;
  // The current target is tried first and wins over a newer or exact match elsewhere. Full-width
  // rectangles must match its column; narrower ones only have to lie inside it.
  if (c >= 0 && uint32_t(c) < count) {
    const NativeTarget& t = h->targets[c];
    if (full) {
      if (t.x == x && t.w == w && y >= t.y && uint64_t(t.y) + t.h >= uint64_t(y) + hh) return c;
      return search_column(h, count, x, y, w, hh);
    }
    if (x >= t.x && y >= t.y && contains(t, x, y, w, hh)) return c;
    return search_containment(h, count, x, y, w, hh);
  }
  if (count == 0) return -1;
  return full ? search_column(h, count, x, y, w, hh) : search_containment(h, count, x, y, w, hh);
}

// Returns 1 on success and 0 on a bad index or failed allocation. With out_previous a new buffer
// is made even if the surface is already private, and the old private buffer passes to the caller.
// A shared buffer is not handed over: the caller gets null.
int native_vram_bank_make_private(NativeHistory* h, uint32_t s, uint32_t** out_previous) {
  if (s >= h->surface_count) return 0;
  // One bit per surface in a 64-bit mask, so surface indices must stay below 64.
  const uint64_t bit = 1ull << s;
  if ((h->private_surfaces & bit) && !out_previous) return 1;
  NativeTargetSurface& surface = h->surfaces[s];
  const uint64_t bytes = surface_bytes(h);
  auto* buffer = static_cast<uint32_t*>(malloc(bytes ? bytes : 1));
  if (!buffer) return 0;
  if (surface.pixels) memcpy(buffer, surface.pixels, bytes);
  else memset(buffer, 0, bytes);
  if (out_previous) *out_previous = (h->private_surfaces & bit) ? surface.pixels : nullptr;
  else if (h->private_surfaces & bit) free(surface.pixels);
  surface.pixels = buffer;
  h->private_surfaces |= bit;
  // Targets point into the surface buffer and would keep reading the old one. With width 400, a
  // target at y 240 starts 96000 pixels in. Targets without pixels stay that way.
  for (uint32_t i = 0; i < h->target_count; ++i) {
    NativeTarget& t = h->targets[i];
    if (t.pixels && t.x == surface.x && t.w == surface.w) t.pixels = buffer + uint64_t(t.y) * h->wide_width;
  }
  return 1;
}

int native_texture_rows_acquire(NativeHistory* h, uint32_t index, const uint32_t* vram32) {
  if (index >= h->target_count) return 0;
  NativeTarget& t = h->targets[index];
  // Success without pixels: narrow targets and histories that are not wide have no surface rows.
  if (!h->wide_width || !native_target_full_width(h, t.w)) return 1;
  const int s = native_surface_find_or_add(h, t.x, t.w);
  if (s < 0) return 0;
  if (!native_vram_bank_make_private(h, uint32_t(s), nullptr)) return 0;
  if (t.pixels) return 1;
  // The rows come from the VRAM image, which queued draws may still write.
  const bool inside = uint32_t(t.x) + t.w <= 1024 && uint32_t(t.y) + t.h <= 512;
  // The wait takes inclusive corners, hence the minus one.
  if (inside) native_reference_pool_wait_vram_writes(t.x, t.y, t.x + t.w - 1, t.y + t.h - 1);
  else native_reference_pool_wait_vram_writes(0, 0, 1023, 511);
  NativeTargetSurface& surface = h->surfaces[s];
  const uint64_t W = h->wide_width;
  uint32_t* depth = h->depth_plane ? surface.pixels + W * 512u : nullptr;
  NativeWorkItem* item = h->work_item;
  // Work item targets are numbered one above the surface index.
  const uint32_t pass = uint32_t(s) + 1;
  for (uint32_t r = t.y; r < uint32_t(t.y) + t.h; ++r) {
    // Targets of one column share these rows, so a row already present may hold drawn pixels and
    // must not be overwritten from VRAM.
    if (surface.row_present[r]) continue;
    uint32_t* row = surface.pixels + uint64_t(r) * W + h->margin;
    memcpy(row, vram32 + uint64_t(r) * 1024u + t.x, uint64_t(t.w) * 4u);
    if (depth) memset(depth + uint64_t(r) * W + h->margin, 0, uint64_t(t.w) * 4u);
    // A surface the item already knows gets its new rows one by one; a surface new to it is left
    // to native_work_stage_vram_rows below, which runs after the rows are filled.
    if (item && item->native_width[pass] != 0) {
      NativeWorkOp* op = native_work_push_op(item, NATIVE_OP_WRITE_IMAGE);
      if (!op) return 0;
      op->target = pass;
      op->x = h->margin;
      op->y = int32_t(r);
      op->w = t.w;
      op->h = 1;
      if (!native_byte_buffer_append(item, row, uint64_t(t.w) * 4u, &op->byte_offset)) return 0;
    }
    surface.row_present[r] = 1;
  }
  if (!native_work_stage_vram_rows(item, pass, uint32_t(W), surface.pixels, depth)) return 0;
  t.pixels = surface.pixels + uint64_t(t.y) * W;
  return 1;
}

int native_work_stage_vram_rows(NativeWorkItem* item, uint32_t s, uint32_t width, const uint32_t* pixels,
                                uint32_t* depth_plane) {
  if (!item) return 1;
  if (s >= NATIVE_WORK_TARGETS || width == 0 || width > 0xFFFF) return 0;
  // A nonzero width marks the surface as staged in this item, so the full upload is considered
  // once.
  if (item->native_width[s] != 0) return 1;
  item->native_width[s] = uint16_t(width);
  item->native_rows[s] = 512;
  if (native_work_item_holds(item, s, width, 512)) return 1;
  NativeWorkOp* op = native_work_push_op(item, NATIVE_OP_WRITE_IMAGE);
  if (!op) return 0;
  op->target = s;
  op->w = int32_t(width);
  op->h = 512;
  // The depth plane starts empty; only the colour plane is uploaded.
  if (depth_plane) memset(depth_plane, 0, uint64_t(width) * 2048u);
  // 2048 is 512 rows times 4 bytes, the size of the colour plane per pixel of width.
  return native_byte_buffer_append(item, pixels, uint64_t(width) * 2048u, &op->byte_offset) ? 1 : 0;
}

// Keeps the pointer, not the text, and the ring record takes it over, so the string must outlive
// both.
void native_recipe_failure_set(const char* reason, uint64_t detail) {
  s_module.reason = reason ? reason : "none";
  s_module.detail = detail;
}

void native_slot_retire_commit(NativeTarget* target, int32_t line, const char* site) {
  NativeRecipe* r = target->recipe;
  if (!r) return;
  const uint32_t count = r->draw_count, hint = target->capacity_hint;
  // The hint rises at once and falls by a quarter of the gap: from 100, a count of 150 gives 150
  // and a count of 20 gives 80. A gap below 4 leaves it unchanged.
  target->capacity_hint = count > hint ? count : hint - (hint - count) / 4;
  NativeRetireRecord& rec = s_module.ring[s_module.counter++ % NATIVE_RETIRE_RING];
  rec = NativeRetireRecord{};
  rec.site = site, rec.line = line;
  rec.draws = count, rec.motion_bindings = r->motion_count, rec.snapshots = r->snapshot_count;
  rec.x = target->x, rec.y = target->y, rec.w = target->w, rec.h = target->h;
  rec.reason = s_module.reason, rec.detail = s_module.detail;
  // The last draw is saved for the record before the recipe is freed below.
  if (count) memcpy(rec.draw_words, &r->draws[count - 1].semantic, sizeof(rec.draw_words));
  target->recipe = nullptr;
  native_recipe_free(r);
  s_module.reason = "none", s_module.detail = 0;
}

// Hands out the live ring, not a copy. Once something was retired, the newest record is at
// (counter - 1) modulo the ring size.
const NativeRetireRecord* native_retire_ring(uint64_t* counter) {
  if (counter) *counter = s_module.counter;
  return s_module.ring;
}

// The entries go with the last reference; null is accepted.
void native_temporal_registry_release(NativeTemporalRegistry* r) {
  if (!r || --r->references > 0) return;
  free(r->entries);
  free(r);
}

// Frees only surfaces this history made private; the others are shared with another history. The
// history struct itself stays with the caller.
void native_history_release(NativeHistory* h) {
  for (uint32_t s = 0; s < h->surface_count; ++s)
    if (h->private_surfaces & (1ull << s)) {
      free(h->surfaces[s].pixels);
      h->surfaces[s].pixels = nullptr;
    }
  h->private_surfaces = 0;
  for (uint32_t i = 0; i < h->target_count; ++i) {
    native_recipe_free(h->targets[i].recipe);
    h->targets[i].recipe = nullptr;
  }
  native_temporal_registry_release(h->temporal_registry);
  h->temporal_registry = nullptr;
}
