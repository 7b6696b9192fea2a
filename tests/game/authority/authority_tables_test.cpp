// The instrumentation counters (sequence numbers, ignored results, the
// first flush failure, saturation) and the guest-word lookup table (keys,
// generations, removal).
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "game/authority/observation/lookup_table.h"
#include "game/authority/observation/render_instrumentation.h"

namespace {

// Exercises two separate pieces: process-wide counters read through a snapshot copy, and a slot
// table that the caller owns and passes in together with its generation. The counter tests begin
// with a reset because counts carry over from test to test, and variant and proof records draw
// their numbers from one shared sequence. The table tests store a value under a guest address,
// look it up below a limit, and retire entries singly or all at once by moving the generation on.
RenderInstrumentation snapshot() {
  RenderInstrumentation s{};
  od_render_instrumentation_snapshot(&s);
  return s;
}

TEST(RenderInstrumentation, SequenceStartsAtOneAfterAReset) {
  od_render_instrumentation_reset();
  EXPECT_EQ(snapshot().version, 2u);
  od_render_instrumentation_record_variant_progress(2, true);
  od_render_instrumentation_record_completed_proof();
  RenderInstrumentation s = snapshot();
  EXPECT_EQ(s.last_variant_sequence, 1u);
  EXPECT_EQ(s.last_proof_sequence, 2u);
  // Results count from 1 and the array from 0, so result 2 lands in variants[1].
  EXPECT_EQ(s.variants[1].count, 1u);
  EXPECT_EQ(s.variants[1].exact, 1u);
  od_render_instrumentation_record_variant_progress(4, false);
  s = snapshot();
  EXPECT_EQ(s.variants[3].count, 1u);
  EXPECT_EQ(s.variants[3].exact, 0u);
  EXPECT_EQ(s.last_variant_sequence, 3u);
}

TEST(RenderInstrumentation, OtherResultsRecordNothing) {
  od_render_instrumentation_reset();
  // Results 1 to 4 have a counter; these values lie just outside that range.
  for (uint32_t r : {0u, 5u, 6u}) od_render_instrumentation_record_variant_progress(r, true);
  od_render_instrumentation_record_completed_proof();
  const RenderInstrumentation s = snapshot();
  for (const auto& v : s.variants) EXPECT_EQ(v.count, 0u);
  EXPECT_EQ(s.last_variant_sequence, 0u);
  EXPECT_EQ(s.last_proof_sequence, 1u);  // the ignored results took no number
}

TEST(RenderInstrumentation, FirstFlushFailureIsKept) {
  od_render_instrumentation_reset();
  od_render_instrumentation_record_flush_attempt();
  od_render_instrumentation_record_flush_failure(5, 7, 0x1234, 0x99);
  // Raises the failure count to 2, but the first_failure fields keep the values of the call
  // before.
  od_render_instrumentation_record_flush_failure(3, 1, 0, 2);
  const RenderInstrumentation s = snapshot();
  EXPECT_EQ(s.flush_attempts, 1u);
  EXPECT_EQ(s.flush_failures, 2u);
  EXPECT_EQ(s.first_failure_stage, 5u);
  EXPECT_EQ(s.first_failure_item, 7u);
  EXPECT_EQ(s.first_failure_address, 0x1234u);
  EXPECT_EQ(s.first_failure_detail, 0x99u);
}

TEST(RenderInstrumentation, InvalidationKinds) {
  od_render_instrumentation_reset();
  // The expected values are running totals, since nothing is reset between cases: kind 1 adds a
  // scene reset, kind 5 a disarm reset, and kinds 2 and 0 add neither.
  const struct {
    uint32_t kind;
    uint64_t scene, disarm;
  } cases[] = {{1, 1, 0}, {5, 1, 1}, {2, 1, 1}, {0, 1, 1}, {1, 2, 1}};
  for (const auto& c : cases) {
    InvalidationEvent e{};
    e.kind = c.kind;
    od_render_instrumentation_handle_invalidation(&e);
    const RenderInstrumentation s = snapshot();
    EXPECT_EQ(s.scene_resets, c.scene) << "kind " << c.kind;
    EXPECT_EQ(s.disarm_resets, c.disarm) << "kind " << c.kind;
  }
  // Three of the five events were counted, and only those took a number.
  EXPECT_EQ(snapshot().last_reset_sequence, 3u);
  od_render_instrumentation_record_cold_hook();
  InvalidationEvent full{};
  // Kind 6 clears the counters, including the two scene resets from above, but the version stays
  // 2.
  full.kind = 6;
  od_render_instrumentation_handle_invalidation(&full);
  const RenderInstrumentation s = snapshot();
  EXPECT_EQ(s.cold_hooks, 0u);
  EXPECT_EQ(s.scene_resets, 0u);
  EXPECT_EQ(s.version, 2u);
  // A null event must be tolerated.
  od_render_instrumentation_handle_invalidation(nullptr);
}

TEST(RenderInstrumentation, RecordsFromManyThreadsAllCount) {
  od_render_instrumentation_reset();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) od_render_instrumentation_record_variant_progress(1, false);
    });
  for (auto& t : threads) t.join();
  const RenderInstrumentation s = snapshot();
  EXPECT_EQ(s.variants[0].count, 4000u);
  // The sequence must reach 4 x 1000 as well, so no number is lost or given out twice.
  EXPECT_EQ(s.last_variant_sequence, 4000u);
}

// The slots start zeroed with generation 0, so starting at 1 keeps an untouched slot from
// matching.
struct Table {
  std::unique_ptr<od_render_lookup_slot[]> slots{new od_render_lookup_slot[OD_RENDER_LOOKUP_SLOTS]()};
  uint16_t generation = 1;
};

TEST(LookupTable, Keys) {
  // The index is the word offset within 2 MiB: 0xA0010000 gives 0x10000 / 4 = 0x4000. An address
  // off a word boundary or at 0x80200000, just past the end, is refused.
  const struct {
    uint32_t address;
    bool valid;
    uint32_t index;
  } cases[] = {
      {0x80000000u, true, 0},        {0x801FFFFCu, true, 0x7FFFF}, {0xA0010000u, true, 0x4000},
      {0x00010004u, true, 0x4001},   {0x80010002u, false, 0},      {0x80200000u, false, 0},
      {0x1F800000u, false, 0},
  };
  for (const auto& c : cases) {
    // Preset to a value no case expects, so an index of 0 must really have been written.
    uint32_t index = 0xDEAD;
    EXPECT_EQ(od_render_lookup_key(c.address, &index), c.valid) << std::hex << c.address;
    if (c.valid) EXPECT_EQ(index, c.index) << std::hex << c.address;
  }
  EXPECT_FALSE(od_render_lookup_key(0x80000000u, nullptr));
}

TEST(LookupTable, FindPutRemoveAndReset) {
  Table t;
  od_render_lookup_put(t.slots.get(), t.generation, 0x80012340u, 5);
  EXPECT_EQ(od_render_lookup_find(t.slots.get(), t.generation, 0xA0012340u, 10), 5u);  // KSEG1 shares the slot
  // The limit is exclusive: the stored 5 is found below 10 but not below 5.
  EXPECT_EQ(od_render_lookup_find(t.slots.get(), t.generation, 0x80012340u, 5), OD_RENDER_LOOKUP_NONE);  // limit
  EXPECT_EQ(od_render_lookup_find(t.slots.get(), t.generation, 0x80012342u, 10), OD_RENDER_LOOKUP_NONE);
  EXPECT_EQ(od_render_lookup_find(t.slots.get(), t.generation, 0x80200000u, 10), OD_RENDER_LOOKUP_NONE);
  EXPECT_EQ(od_render_lookup_find(nullptr, t.generation, 0x80012340u, 10), OD_RENDER_LOOKUP_NONE);

  // Removal needs the stored value to match, so asking for 6 leaves the 5 in place.
  od_render_lookup_remove(t.slots.get(), t.generation, 0x80012340u, 6);  // another value
  EXPECT_EQ(od_render_lookup_find(t.slots.get(), t.generation, 0x80012340u, 10), 5u);
  od_render_lookup_remove(t.slots.get(), t.generation, 0x80012340u, 5);
  EXPECT_EQ(od_render_lookup_find(t.slots.get(), t.generation, 0x80012340u, 10), OD_RENDER_LOOKUP_NONE);

  od_render_lookup_put(t.slots.get(), t.generation, 0x80000100u, 3);
  // Only the generation needs to move on: the entry was stored under 1 and no longer matches under
  // 2.
  od_render_lookup_reset(t.slots.get(), &t.generation);
  EXPECT_EQ(t.generation, 2u);
  EXPECT_EQ(od_render_lookup_find(t.slots.get(), t.generation, 0x80000100u, 10), OD_RENDER_LOOKUP_NONE);
}

TEST(LookupTable, LastGenerationClearsTheTable) {
  Table t;
  // The last 16-bit generation. One more would wrap to 0, the mark of an empty slot, so the reset
  // clears the slots and starts again at 1.
  t.generation = 0xFFFF;
  od_render_lookup_put(t.slots.get(), t.generation, 0x80000100u, 3);
  od_render_lookup_reset(t.slots.get(), &t.generation);
  EXPECT_EQ(t.generation, 1u);
  // Address 0x80000100 has word offset 0x100 / 4 = 0x40.
  EXPECT_EQ(t.slots[0x40].value, 0u);
  EXPECT_EQ(t.slots[0x40].generation, 0u);
  // Without a table the generation stays as it is.
  od_render_lookup_reset(nullptr, &t.generation);
  EXPECT_EQ(t.generation, 1u);
}

}  // namespace
