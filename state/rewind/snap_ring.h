// The snapshot ring: a small fixed-capacity store of encoded savestate
// images (opaque heap blobs the ring owns and frees) keyed by a 32-bit
// frame tick, one entry per tick. When it is full a new tick replaces the
// one with the smallest tick. Ticks compare as unsigned 32-bit numbers
// everywhere. Rewind keeps its history in it. Single-threaded: its owner
// calls it from one thread.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct RbeSnapRingEntry {
  uint32_t used;  // 0 or 1; a free entry has no blob and size 0
  uint32_t tick;
  void* blob;
  uint64_t size;
} RbeSnapRingEntry;

typedef struct RbeSnapRing {
  RbeSnapRingEntry* entries;
  uint32_t capacity;  // 1..512 (0 asked gives 40)
  uint32_t used;
  uint32_t next;      // where the search for a free entry starts
} RbeSnapRing;

// Store and load through callbacks: save hands over a heap blob (non-zero
// on success); the ring returns load's result.
typedef struct RbeSnapRingCodec {
  void* user;
  int (*save)(void* user, uint32_t tick, void** blob, uint64_t* size);
  int (*load)(void* user, uint32_t tick, const void* blob, uint64_t size);
} RbeSnapRingCodec;

PSX_API RbeSnapRing* rbe_snap_ring_create(uint32_t capacity);  // null when memory runs out
PSX_API void rbe_snap_ring_destroy(RbeSnapRing* ring);          // null is ignored
PSX_API void rbe_snap_ring_clear(RbeSnapRing* ring);
PSX_API uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring);  // the capacity; 0 for null
PSX_API uint32_t rbe_snap_ring_count(const RbeSnapRing* ring);  // used entries; 0 for null
PSX_API int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick);
// 1 when stored (the ring then owns blob); 0 for a null ring or blob or a
// size of 0, the blob staying the caller's.
PSX_API int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, void* blob, uint64_t size);
// The tick's blob, still the ring's, or null (size 0).
PSX_API const void* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* size);
PSX_API int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapRingCodec* codec);
PSX_API int rbe_snap_ring_load(const RbeSnapRing* ring, uint32_t tick, const RbeSnapRingCodec* codec);
PSX_API int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick);
// Frees every entry with a tick above tick; the number freed.
PSX_API uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick);
PSX_API uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring);  // 0 when empty
PSX_API uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring);  // 0 when empty
