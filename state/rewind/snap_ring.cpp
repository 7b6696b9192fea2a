// The snapshot ring (see snap_ring.h). Lookups scan the entries in index
// order; a store first replaces the entry of the same tick, then fills a
// free entry found circularly from the next index, and otherwise replaces
// the entry with the smallest tick (the last such in index order).
#include "state/rewind/snap_ring.h"

#include <stdlib.h>

namespace {

constexpr uint32_t kDefaultCapacity = 40;
constexpr uint32_t kMaxCapacity = 512;

// Ticks are unique among used entries, because a store replaces an equal tick in place, so the
// first match is the only one.
RbeSnapRingEntry* find(const RbeSnapRing* ring, uint32_t tick) {
  if (!ring) return nullptr;
  for (uint32_t i = 0; i < ring->capacity; ++i)
    if (ring->entries[i].used && ring->entries[i].tick == tick) return &ring->entries[i];
  return nullptr;
}

// Frees the blob and zeroes the entry, which also marks it unused. The ring's used count is left
// to the caller.
void release(RbeSnapRingEntry& e) {
  free(e.blob);
  e = RbeSnapRingEntry{};
}

// Overwrites the entry without freeing its old blob, so a caller reusing an occupied entry must
// free that first. The next index wraps: with 40 entries, placing at 39 sets it to 0.
void place(RbeSnapRing* ring, uint32_t index, uint32_t tick, void* blob, uint64_t size) {
  ring->entries[index] = RbeSnapRingEntry{1, tick, blob, size};
  ring->next = (index + 1) % ring->capacity;
}

}  // namespace

RbeSnapRing* rbe_snap_ring_create(uint32_t capacity) {
  // The capacity ends up between 1 and 512 (0 gives 40, 1000 gives 512), so the modulo by capacity
  // never divides by zero.
  if (capacity == 0) capacity = kDefaultCapacity;
  if (capacity > kMaxCapacity) capacity = kMaxCapacity;
  auto* ring = static_cast<RbeSnapRing*>(calloc(1, sizeof(RbeSnapRing)));
  if (!ring) return nullptr;
  ring->entries = static_cast<RbeSnapRingEntry*>(calloc(capacity, sizeof(RbeSnapRingEntry)));
  if (!ring->entries) {
    free(ring);
    return nullptr;
  }
  ring->capacity = capacity;
  return ring;
}

void rbe_snap_ring_destroy(RbeSnapRing* ring) {
  if (!ring) return;
  rbe_snap_ring_clear(ring);
  free(ring->entries);
  free(ring);
}

void rbe_snap_ring_clear(RbeSnapRing* ring) {
  if (!ring) return;
  for (uint32_t i = 0; i < ring->capacity; ++i) release(ring->entries[i]);
  ring->used = 0;
  ring->next = 0;
}

uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring) { return ring ? ring->capacity : 0; }
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring) { return ring ? ring->used : 0; }
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick) { return find(ring, tick) != nullptr; }

// On 1 the ring owns the blob and later releases it with free(), so it must come from malloc or a
// relative. On 0 nothing was stored and the blob stays the caller's.
int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, void* blob, uint64_t size) {
  if (!ring || !blob || size == 0) return 0;
  if (RbeSnapRingEntry* same = find(ring, tick)) {
    free(same->blob);
    same->blob = blob;
    same->size = size;
    return 1;
  }
  if (ring->used < ring->capacity) {
    for (uint32_t k = 0; k < ring->capacity; ++k) {
      // Drops can leave holes anywhere, so the search covers the whole ring: with capacity 4 and
      // next 3 it tries 3, 0, 1, 2.
      const uint32_t i = (ring->next + k) % ring->capacity;
      if (ring->entries[i].used) continue;
      place(ring, i, tick, blob, size);
      ++ring->used;
      return 1;
    }
  }
  // Every entry is used here, so ticks are compared without a check. Ticks 30, 10, 20 give index
  // 1, and the used count stays at capacity. The new tick goes in even if it is smaller than all
  // those held.
  uint32_t oldest = 0;
  for (uint32_t i = 1; i < ring->capacity; ++i)
    if (ring->entries[i].tick <= ring->entries[oldest].tick) oldest = i;
  free(ring->entries[oldest].blob);
  place(ring, oldest, tick, blob, size);
  return 1;
}

// The pointer is valid only until that entry is replaced, dropped or cleared. A miss sets the size
// to 0.
const void* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* size) {
  const RbeSnapRingEntry* e = find(ring, tick);
  if (size) *size = e ? e->size : 0;
  return e ? e->blob : nullptr;
}

int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapRingCodec* codec) {
  if (!ring || !codec || !codec->save) return 0;
  void* blob = nullptr;
  uint64_t size = 0;
  if (!codec->save(codec->user, tick, &blob, &size)) return 0;
  if (rbe_snap_ring_store(ring, tick, blob, size)) return 1;
  // The store refused a null blob or a zero size, so ownership never passed to the ring; free()
  // accepts null.
  free(blob);
  return 0;
}

int rbe_snap_ring_load(const RbeSnapRing* ring, uint32_t tick, const RbeSnapRingCodec* codec) {
  if (!ring || !codec || !codec->load) return 0;
  const RbeSnapRingEntry* e = find(ring, tick);
  if (!e || !e->blob || e->size == 0) return 0;
  return codec->load(codec->user, tick, e->blob, e->size);
}

int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick) {
  RbeSnapRingEntry* e = find(ring, tick);
  if (!e) return 0;
  release(*e);
  --ring->used;
  return 1;
}

// The given tick itself is kept: with 10, 20 and 30 held, dropping after 20 removes only 30 and
// returns 1.
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick) {
  if (!ring) return 0;
  uint32_t dropped = 0;
  for (uint32_t i = 0; i < ring->capacity; ++i) {
    RbeSnapRingEntry& e = ring->entries[i];
    if (!e.used || e.tick <= tick) continue;
    release(e);
    --ring->used;
    ++dropped;
  }
  return dropped;
}

// 0 can mean an empty ring or a real tick 0; the count tells them apart.
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring) {
  if (!ring || !ring->used) return 0;
  uint32_t oldest = UINT32_MAX;
  for (uint32_t i = 0; i < ring->capacity; ++i)
    if (ring->entries[i].used && ring->entries[i].tick < oldest) oldest = ring->entries[i].tick;
  return oldest;
}

uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring) {
  if (!ring) return 0;
  uint32_t newest = 0;
  for (uint32_t i = 0; i < ring->capacity; ++i)
    if (ring->entries[i].used && ring->entries[i].tick > newest) newest = ring->entries[i].tick;
  return newest;
}
