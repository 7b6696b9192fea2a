// The snapshot ring: capacities, replacement of the smallest tick when
// full, one entry per tick, drop-after, the tick queries, and store and
// load through a codec.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "state/rewind/snap_ring.h"

namespace {

// The storage comes from malloc because a successful store hands the pointer to the ring, which
// later frees it. Each byte holds the fill value, so a blob can be told from another by its
// content.
void* blob(uint8_t fill, size_t n = 8) {
  void* p = malloc(n);
  memset(p, fill, n);
  return p;
}

// Reads the entries directly instead of through the ring's queries, so the tests check the real
// contents. Slots are reused on replacement and their order says nothing about ticks, hence the
// sort; expected lists must be ascending as unsigned numbers.
std::vector<uint32_t> ticks(const RbeSnapRing* ring) {
  std::vector<uint32_t> t;
  for (uint32_t i = 0; i < ring->capacity; ++i)
    if (ring->entries[i].used) t.push_back(ring->entries[i].tick);
  std::sort(t.begin(), t.end());
  return t;
}

// Every store must answer 1, including one that replaces an entry. The caller destroys the ring.
RbeSnapRing* ring_with(uint32_t capacity, std::vector<uint32_t> stored) {
  RbeSnapRing* r = rbe_snap_ring_create(capacity);
  for (uint32_t t : stored) EXPECT_EQ(rbe_snap_ring_store(r, t, blob(uint8_t(t)), 8), 1);
  return r;
}

}  // namespace

TEST(SnapRing, CapacityIsFortyByDefaultAndAtMost512) {
  struct Case {
    // Asking for 0 selects the default of 40, and 1000 is cut to 512.
    uint32_t asked, depth;
  } cases[] = {{0, 40}, {1, 1}, {7, 7}, {512, 512}, {1000, 512}};
  for (const Case& c : cases) {
    RbeSnapRing* r = rbe_snap_ring_create(c.asked);
    EXPECT_EQ(rbe_snap_ring_depth(r), c.depth) << c.asked;
    EXPECT_EQ(rbe_snap_ring_count(r), 0u);
    rbe_snap_ring_destroy(r);
  }
  // A null ring counts as empty with no capacity, and destroying it does nothing.
  EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
  EXPECT_EQ(rbe_snap_ring_count(nullptr), 0u);
  rbe_snap_ring_destroy(nullptr);
}

TEST(SnapRing, StoresReplaceTheSameTickThenTheSmallestWhenFull) {
  struct Case {
    const char* name;
    uint32_t capacity;
    // Kept is in the sorted order that ticks() returns. With 0xFFFFFFF0 and 5 in a ring of two,
    // storing 6 evicts 5; a signed comparison would take 0xFFFFFFF0 for -16 and evict that
    // instead. With 30 and 40 stored, 10 pushes out 30, since only entries already stored are
    // candidates.
    std::vector<uint32_t> stored, kept;
  } cases[] = {
      {"10, 20, 30 in two", 2, {10, 20, 30}, {20, 30}},
      {"a tick stored twice is one entry", 3, {20, 20, 5}, {5, 20}},
      {"ticks compare unsigned", 2, {0xFFFFFFF0u, 5, 6}, {6, 0xFFFFFFF0u}},
      {"the smallest goes even when newest", 2, {30, 40, 10}, {10, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RbeSnapRing* r = ring_with(c.capacity, c.stored);
    EXPECT_EQ(ticks(r), c.kept);
    EXPECT_EQ(rbe_snap_ring_count(r), uint32_t(c.kept.size()));
    rbe_snap_ring_destroy(r);
  }
}

TEST(SnapRing, SecondStoreOfATickKeepsTheSecondBlob) {
  RbeSnapRing* r = rbe_snap_ring_create(4);
  // The pointer is remembered so the peek below can prove that the ring keeps the caller's buffer
  // itself and not a copy.
  void* second = blob(2, 16);
  ASSERT_EQ(rbe_snap_ring_store(r, 20, blob(1), 8), 1);
  ASSERT_EQ(rbe_snap_ring_store(r, 20, second, 16), 1);  // the first is freed (the sanitizers see a leak otherwise)
  uint64_t size = 0;
  EXPECT_EQ(rbe_snap_ring_peek(r, 20, &size), second);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(rbe_snap_ring_count(r), 1u);
  // A stale value of 9 shows that a miss writes 0 to the size as well as returning null.
  size = 9;
  EXPECT_EQ(rbe_snap_ring_peek(r, 21, &size), nullptr);
  EXPECT_EQ(size, 0u);

  // One blob serves the refused stores: null data, zero size and a null ring. A refusal takes no
  // ownership, so it is freed exactly once here.
  void* kept = blob(3);
  EXPECT_EQ(rbe_snap_ring_store(r, 1, nullptr, 8), 0);
  EXPECT_EQ(rbe_snap_ring_store(r, 1, kept, 0), 0);
  EXPECT_EQ(rbe_snap_ring_store(nullptr, 1, kept, 8), 0);
  free(kept);  // still the caller's
  rbe_snap_ring_destroy(r);
}

TEST(SnapRing, DropsAndTickQueries) {
  RbeSnapRing* r = ring_with(8, {10, 20, 30, 40});
  EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 10u);
  EXPECT_EQ(rbe_snap_ring_newest_tick(r), 40u);
  // The bound is exclusive: 20 itself stays, 30 and 40 go, and the result is the number dropped.
  EXPECT_EQ(rbe_snap_ring_drop_after(r, 20), 2u);
  EXPECT_EQ(ticks(r), (std::vector<uint32_t>{10, 20}));
  EXPECT_EQ(rbe_snap_ring_drop_tick(r, 10), 1);
  EXPECT_EQ(rbe_snap_ring_drop_tick(r, 10), 0);
  EXPECT_TRUE(rbe_snap_ring_has(r, 20));
  EXPECT_FALSE(rbe_snap_ring_has(r, 10));
  EXPECT_EQ(rbe_snap_ring_count(r), 1u);
  rbe_snap_ring_clear(r);
  EXPECT_EQ(rbe_snap_ring_count(r), 0u);
  // An empty ring answers 0 for both ends, the same as for a stored tick 0, so the count is what
  // tells them apart.
  EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 0u);
  EXPECT_EQ(rbe_snap_ring_newest_tick(r), 0u);
  EXPECT_EQ(r->next, 0u);
  rbe_snap_ring_destroy(r);
}

TEST(SnapRing, CodecSavesAndLoadsByTick) {
  struct Calls {
    int saves, loads;
    uint32_t last_tick;
  } calls{};
  // The callbacks capture nothing, so they reach the counters through the user pointer, the
  // codec's first field.
  RbeSnapRingCodec codec{&calls,
                         [](void* u, uint32_t tick, void** out, uint64_t* size) {
                           ++static_cast<Calls*>(u)->saves;
                           *out = blob(uint8_t(tick), 4);
                           *size = 4;
                           return 1;
                         },
                         [](void* u, uint32_t tick, const void* data, uint64_t size) {
                           auto* c = static_cast<Calls*>(u);
                           ++c->loads;
                           c->last_tick = tick;
                           // The odd result 7 shows that the ring passes on the codec's own return
                           // value and does not turn it into 1.
                           return size == 4 && *static_cast<const uint8_t*>(data) == uint8_t(tick) ? 7 : 0;
                         }};
  RbeSnapRing* r = rbe_snap_ring_create(4);
  ASSERT_EQ(rbe_snap_ring_save(r, 9, &codec), 1);
  EXPECT_EQ(rbe_snap_ring_load(r, 9, &codec), 7);
  EXPECT_EQ(calls.last_tick, 9u);
  EXPECT_EQ(rbe_snap_ring_load(r, 8, &codec), 0);  // absent
  RbeSnapRingCodec no_load = codec;
  no_load.load = nullptr;
  EXPECT_EQ(rbe_snap_ring_load(r, 9, &no_load), 0);
  EXPECT_EQ(rbe_snap_ring_load(r, 9, nullptr), 0);
  // Only the first load reached the callback; the absent tick, the codec without a load function
  // and the null codec were all turned down before it.
  EXPECT_EQ(calls.loads, 1);
  rbe_snap_ring_destroy(r);
}
