// The guest render bridge: the scene/state/producer ledger, its statuses
// and fallback reasons, the owner thread and the hash sets' generations.
#include "game/native_render/bridge/guest_render_bridge.h"

#include <gtest/gtest.h>

#include <thread>

#include "game/native_render/bridge/guest_render_bridge_seam.h"

namespace {

using Handle = GuestRenderBridgeProducerHandle;

// Fixture over the bridge's process-wide state. It is reset before and after each test, so neither
// a recorded fallback nor a lowered limit reaches the next one. The provenance stays zeroed, a
// form the bridge accepts; the ids and the producer handle are filled in by open() or by the test
// itself.
struct Bridge : ::testing::Test {
  GuestRenderBridgeIdPair ids{};
  Handle producer{};
  GuestRenderBridgeProvenance provenance{};

  void SetUp() override { guest_render_bridge_seam_reset(); }
  void TearDown() override { guest_render_bridge_seam_reset(); }

  // Takes the three steps in the order the bridge demands: scene, then state, then a producer that
  // names both ids. Mode 1 is shadow and mode 2 native. A failed ASSERT leaves this helper but not
  // the calling test, which then runs on with the old ids or handle.
  void open(uint32_t mode) {
    ASSERT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
    ASSERT_EQ(guest_render_bridge_begin_state(&ids), 0u);
    ASSERT_EQ(guest_render_bridge_producer_begin(ids.scene_id, ids.state_id, &provenance, &producer), 0u);
  }
  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. If
  // the call fails, the caller still gets a snapshot.
  GuestRenderBridgeSnapshot snap() {
    GuestRenderBridgeSnapshot s{};
    EXPECT_EQ(guest_render_bridge_snapshot(&s), 0u);
    return s;
  }
};

}  // namespace

TEST_F(Bridge, IdsStartAtSceneOneAndStateZero) {
  uint32_t mode = 2;
  // Scene ids go on from 1 to 2 while state ids restart at 0 in each scene. The first pass leaves
  // state 1 open, and the next scene begins all the same.
  for (uint64_t scene = 1; scene <= 2; ++scene) {
    ASSERT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
    ASSERT_EQ(guest_render_bridge_begin_state(&ids), 0u);
    EXPECT_EQ(ids.scene_id, scene);
    EXPECT_EQ(ids.state_id, 0u);
    GuestRenderBridgeStateKey key{};
    // The state has to be finalized before the next one begins; a second begin_state on an open
    // state returns 2.
    ASSERT_EQ(guest_render_bridge_finalize_state(ids.scene_id, ids.state_id, &key), 0u);
    ASSERT_EQ(guest_render_bridge_begin_state(&ids), 0u);
    EXPECT_EQ(ids.state_id, 1u);
  }
  // A mode above 2 and a null mode pointer are both invalid arguments, status 1.
  mode = 3;
  EXPECT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 1u);
  EXPECT_EQ(guest_render_bridge_begin_scene(nullptr, 0, 0, 0), 1u);
}

// Each case binds in a fresh native-mode producer after a first binding of
// physical word 0x1000 with primitive 1.
TEST_F(Bridge, BindingEdgeCases) {
  // The status is what the second bind returns, the reason what the scene then records.
  // 0x80001000, 0xA0001000 and 0x00001000 all name physical word 0x1000, so the latter two are
  // duplicates (9, 13) even with a new primitive. A repeated primitive gives 10 and 14, an
  // unusable address 1 and 12. The upper bound is exact: 0x801FFFFC is physical 0x1FFFFC, whose
  // four bytes end at 2 MiB.
  struct Case {
    const char* what;
    uint32_t address, primitive;
    uint32_t status, reason;
  } cases[] = {
      {"other word", 0x80001004, 2, 0, 0},
      {"KSEG1 form of the bound word", 0xA0001000, 2, 9, 13},
      {"KUSEG form of the bound word", 0x00001000, 2, 9, 13},
      {"same primitive", 0x80001004, 1, 10, 14},
      {"last word of RAM", 0x801FFFFC, 2, 0, 0},
      {"first word past 2 MiB", 0x80200000, 2, 1, 12},
      {"unaligned", 0x80001002, 2, 1, 12},
      {"KSEG2", 0xC0001000, 2, 1, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh scene, because the first fallback reason of a scene stands and would
    // hide the next case's.
    guest_render_bridge_seam_reset();
    open(2);
    ASSERT_EQ(guest_render_bridge_bind_packet(0x80001000, 1, producer), 0u);
    EXPECT_EQ(guest_render_bridge_bind_packet(c.address, c.primitive, producer), c.status);
    const GuestRenderBridgeSnapshot s = snap();
    EXPECT_EQ(s.scene_fallback_reason, c.reason);
    EXPECT_EQ(s.producer_binding_count, c.status ? 0u : 2u);  // a failure drops every binding
  }
}

TEST_F(Bridge, ProducersBindingsAndTheCompletedState) {
  open(1);
  ASSERT_EQ(guest_render_bridge_bind_packet(0x80001000, 7, producer), 0u);
  GuestRenderBridgeProducerRecord first{};
  ASSERT_EQ(guest_render_bridge_producer_end(&first, producer), 0u);
  EXPECT_EQ(first.binding_count, 1u);
  Handle second{};
  ASSERT_EQ(guest_render_bridge_producer_begin(ids.scene_id, ids.state_id, &provenance, &second), 0u);
  // An ended producer keeps its slot, so the second one gets slot 1 and not 0 again.
  EXPECT_EQ(second.slot, 1u);
  // Primitive indices have to be unique within one producer, not within the state. The same repeat
  // inside a single producer returns 10.
  EXPECT_EQ(guest_render_bridge_bind_packet(0x80002000, 7, second), 0u);  // primitive 7 again, other producer
  // The first producer has ended, so its handle can no longer bind, although the address and the
  // primitive are both new.
  EXPECT_EQ(guest_render_bridge_bind_packet(0x80002004, 8, producer), 5u);  // stale handle
  EXPECT_EQ(snap().scene_fallback_reason, uint32_t(GUEST_RENDER_FALLBACK_STALE_HANDLE));
  EXPECT_EQ(snap().effective_render_mode, 0u);  // shadow falls back to original

  // A clean state: two producers, three bindings, finalized and looked up.
  guest_render_bridge_seam_reset();
  open(2);
  // This state holds one producer with two bindings, at physical words 0x1000 and 0x1010. The
  // counts, indices and lookups below rest on that.
  ASSERT_EQ(guest_render_bridge_bind_packet(0x80001000, 0, producer), 0u);
  ASSERT_EQ(guest_render_bridge_bind_packet(0x80001010, 1, producer), 0u);
  GuestRenderBridgeProducerRecord rec{};
  GuestRenderBridgeStateKey key{};
  // Unlike a failed bind, this refusal keeps the ledger. The reason is recorded, but the producer
  // can still be ended, its two bindings remain and the second finalize succeeds.
  EXPECT_EQ(guest_render_bridge_finalize_state(ids.scene_id, ids.state_id, &key), 2u);  // producer open
  EXPECT_EQ(snap().scene_fallback_reason, uint32_t(GUEST_RENDER_FALLBACK_ACTIVE_PRODUCER));
  ASSERT_EQ(guest_render_bridge_producer_end(&rec, producer), 0u);
  // The handle of an ended producer still reads its record, though it no longer binds.
  ASSERT_EQ(guest_render_bridge_get_slot(&rec, producer), 0u);
  EXPECT_EQ(rec.first_binding, 0u);
  EXPECT_EQ(rec.binding_count, 2u);
  // Nothing can be presented before a state is finalized.
  EXPECT_EQ(guest_render_bridge_present(&key), 3u);
  ASSERT_EQ(guest_render_bridge_finalize_state(ids.scene_id, ids.state_id, &key), 0u);
  EXPECT_EQ(key.producer_count, 1u);
  EXPECT_EQ(key.binding_count, 2u);
  GuestRenderBridgeBinding binding{};
  // The lookup reduces the address to its physical word first, so the KSEG1 form finds what was
  // bound through KSEG0. The stored address is the physical one, 0x1010.
  ASSERT_EQ(guest_render_bridge_find_completed_binding(0xA0001010, &binding, key), 0u);
  EXPECT_EQ(binding.packet_address, 0x1010u);
  EXPECT_EQ(binding.primitive_index, 1u);
  // The status tells a miss from a bad argument: an aligned word without a binding gives 12, an
  // unaligned address 1.
  EXPECT_EQ(guest_render_bridge_find_completed_binding(0x80001020, &binding, key), 12u);
  EXPECT_EQ(guest_render_bridge_find_completed_binding(0x80001011, &binding, key), 1u);
  // Two bindings have the indices 0 and 1, so 2 is the first index out of range.
  EXPECT_EQ(guest_render_bridge_get_completed_binding(2, &binding, key), 12u);
  // The counts are part of the key's identity. With binding_count 3 instead of 2 the key matches
  // no completed state, even though index 0 exists.
  GuestRenderBridgeStateKey other = key;
  ++other.binding_count;
  EXPECT_EQ(guest_render_bridge_get_completed_binding(0, &binding, other), 3u);

  // Abort: nothing to present, the last completed scene stays.
  GuestRenderBridgeStateKey presented{};
  ASSERT_EQ(guest_render_bridge_present(&presented), 0u);
  guest_render_bridge_abort_scene(0);
  EXPECT_EQ(guest_render_bridge_present(&presented), 3u);
  GuestRenderBridgeSnapshot done{};
  GuestRenderBridgeStateKey done_key{};
  ASSERT_EQ(guest_render_bridge_last_completed(&done, &done_key), 0u);
  EXPECT_EQ(done_key.binding_count, 2u);
  EXPECT_EQ(done.producer_binding_count, 2u);
  EXPECT_EQ(done.scene_flags[0], 0);
}

TEST_F(Bridge, ProducerRefusals) {
  struct Case {
    const char* what;
    // The kind and the flag go into the provenance. The nested case opens a valid producer first
    // and is refused for that, with status 2 and not the 6 of a bad provenance.
    uint32_t kind;
    uint8_t flag;
    bool nested;
    uint32_t status, reason;
  } cases[] = {
      {"kind 2", 2, 0, false, 6, 8},
      {"flag byte", 0, 1, false, 6, 8},
      {"nested", 1, 0, true, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    guest_render_bridge_seam_reset();
    uint32_t mode = 2;
    ASSERT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
    ASSERT_EQ(guest_render_bridge_begin_state(&ids), 0u);
    Handle h{};
    if (c.nested) {
      ASSERT_EQ(guest_render_bridge_producer_begin(ids.scene_id, ids.state_id, &provenance, &h), 0u);
    }
    GuestRenderBridgeProvenance p{};
    p.source_kind = c.kind;
    // A single nonzero byte at index 15 is enough for a refusal, even with an accepted kind.
    p.flags[15] = c.flag;
    EXPECT_EQ(guest_render_bridge_producer_begin(ids.scene_id, ids.state_id, &p, &h), c.status);
    EXPECT_EQ(snap().scene_fallback_reason, c.reason);
  }
  // The 65th producer of a state, and a producer outside the current state.
  guest_render_bridge_seam_reset();
  uint32_t mode = 2;
  ASSERT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
  ASSERT_EQ(guest_render_bridge_begin_state(&ids), 0u);
  Handle h{};
  // The state after the open one does not exist yet, so its id is refused as the wrong state.
  EXPECT_EQ(guest_render_bridge_producer_begin(ids.scene_id, ids.state_id + 1, &provenance, &h), 2u);
  EXPECT_EQ(snap().scene_fallback_reason, uint32_t(GUEST_RENDER_FALLBACK_WRONG_STATE));
  // The scene has to be dropped here, or WRONG_STATE would stand as its first reason and hide
  // SLOT_CAPACITY below.
  guest_render_bridge_reset_scene();
  ASSERT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
  ASSERT_EQ(guest_render_bridge_begin_state(&ids), 0u);
  GuestRenderBridgeProducerRecord rec{};
  // Each producer is ended before the next begins, since two cannot be open at once. Ended ones
  // still hold their slots, so 64 of them fill the state.
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(guest_render_bridge_producer_begin(ids.scene_id, ids.state_id, &provenance, &h), 0u);
    ASSERT_EQ(guest_render_bridge_producer_end(&rec, h), 0u);
  }
  EXPECT_EQ(guest_render_bridge_producer_begin(ids.scene_id, ids.state_id, &provenance, &h), 4u);
  EXPECT_EQ(snap().scene_fallback_reason, uint32_t(GUEST_RENDER_FALLBACK_SLOT_CAPACITY));
  // The capacity failure also drops the 64 producers already recorded.
  EXPECT_EQ(snap().producer_count, 0u);
}

TEST_F(Bridge, FallbackRecording) {
  struct Case {
    // first and second are forced one after the other. The count is 1 at most, because a scene
    // counts its first reason and not the later one. Native mode records reason 17 yet stays
    // effective at 2, while modes 0 and 1 end at 0.
    uint32_t mode, first, second;
    uint32_t reason, effective, count;
  } cases[] = {
      {2, 0, 0, 0, 2, 0},     // forced original is ignored in native mode
      {1, 0, 0, 1, 0, 1},     // and falls back in shadow mode
      {0, 16, 17, 16, 0, 1},  // the first reason of a scene stands
      {2, 17, 16, 17, 2, 1},
      {1, 30, 0, 2, 0, 1},    // an unknown reason is an invalid argument
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 100 + c.first);
    guest_render_bridge_seam_reset();
    uint32_t mode = c.mode;
    ASSERT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
    guest_render_bridge_force_original(c.first);
    guest_render_bridge_force_original(c.second);
    const GuestRenderBridgeSnapshot s = snap();
    EXPECT_EQ(s.scene_fallback_reason, c.reason);
    EXPECT_EQ(s.last_fallback_reason, c.reason);
    EXPECT_EQ(s.effective_render_mode, c.effective);
    EXPECT_EQ(s.fallback_count, c.count);
    // The reset leaves one scene per case, so the scene's delta equals the total.
    EXPECT_EQ(s.scene_fallback_count_delta, c.count);
  }
  // A scene left with a state open is reset by the next one.
  guest_render_bridge_seam_reset();
  uint32_t mode = 0;
  ASSERT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
  ASSERT_EQ(guest_render_bridge_begin_state(&ids), 0u);
  // The begin itself succeeds; it is the new scene that carries the reset as its fallback reason,
  // and it can still open a state.
  ASSERT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
  EXPECT_EQ(snap().scene_fallback_reason, uint32_t(GUEST_RENDER_FALLBACK_SCENE_RESET));
  EXPECT_EQ(guest_render_bridge_begin_state(&ids), 0u);
  EXPECT_EQ(guest_render_bridge_begin_state(&ids), 2u);
}

TEST_F(Bridge, CounterLimits) {
  // The fallback limit: the second reason is recorded as exhaustion and no
  // further scene begins.
  guest_render_bridge_seam_set_process({0, 0, UINT64_MAX, UINT64_MAX, 1});
  // The last value set above is the fallback limit, here 1, so one fallback may be counted.
  uint32_t mode = 0;
  ASSERT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
  guest_render_bridge_force_original(16);
  // Without this reset the first reason would stand and the second call would never reach the
  // limit.
  guest_render_bridge_reset_scene();
  guest_render_bridge_force_original(16);
  GuestRenderBridgeSnapshot s = snap();
  EXPECT_EQ(s.scene_fallback_reason, uint32_t(GUEST_RENDER_FALLBACK_COUNTER_EXHAUSTED));
  EXPECT_EQ(s.fallback_count_overflowed, 1);
  EXPECT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 7u);

  // The scene limit: the scene whose id equals it is the last.
  guest_render_bridge_seam_reset();
  // The third value is the scene limit and the fourth the state limit. Scenes 1 and 2 may begin,
  // and in each of them state 0 alone.
  guest_render_bridge_seam_set_process({0, 0, 2, 0, UINT64_MAX});
  EXPECT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
  ASSERT_EQ(guest_render_bridge_begin_state(&ids), 0u);  // state 0 is the last of its scene
  GuestRenderBridgeStateKey key{};
  ASSERT_EQ(guest_render_bridge_finalize_state(ids.scene_id, ids.state_id, &key), 0u);
  EXPECT_EQ(guest_render_bridge_begin_state(&ids), 7u);
  // A scene out of states does not block the next scene; that one has id 2 and is the last.
  EXPECT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
  EXPECT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 7u);
  // The refused third begin leaves the counter at 2.
  EXPECT_EQ(guest_render_bridge_process_owner()->scene_counter, 2u);
}

TEST_F(Bridge, ASecondThreadIsRefusedAndReportedToTheOwner) {
  open(1);
  ASSERT_EQ(guest_render_bridge_bind_packet(0x80001000, 0, producer), 0u);
  uint32_t status = 0;
  GuestRenderBridgeSnapshot other{};
  // The join comes before status is read, so the two threads never touch it at the same time.
  std::thread([&] { status = guest_render_bridge_snapshot(&other); }).join();
  EXPECT_EQ(status, 8u);
  // The other thread got just a status. The owner learns of the call here: its own snapshot
  // succeeds, shows the reason and has lost the binding made above.
  const GuestRenderBridgeSnapshot s = snap();
  EXPECT_EQ(s.scene_fallback_reason, uint32_t(GUEST_RENDER_FALLBACK_WRONG_THREAD));
  EXPECT_EQ(s.producer_binding_count, 0u);
  EXPECT_STREQ(guest_render_bridge_fallback_reason_name(11), "wrong_thread");
  EXPECT_STREQ(guest_render_bridge_fallback_reason_name(17), "backend_failure");
  EXPECT_STREQ(guest_render_bridge_fallback_reason_name(18), "unknown");
}

// A generation that wraps zeroes its table: slots written in the first
// cycle of the generations must not look live in the second.
TEST_F(Bridge, AWrappingGenerationZeroesItsTable) {
  // Opened first because the generations are then set by hand under a live producer, so that its
  // binding is written with exactly those values.
  open(2);
  // The generations the next open reaches after wrapping: scene and state
  // reset both sets (1, 2), the producer renews the primitive set (3).
  guest_render_bridge_seam_set_generations(2, 3);
  ASSERT_EQ(guest_render_bridge_bind_packet(0x80001000, 5, producer), 0u);
  GuestRenderBridgeProducerRecord rec{};
  ASSERT_EQ(guest_render_bridge_producer_end(&rec, producer), 0u);
  // One step before the wrap: the next open ends at generations 2 and 3 again, the very values the
  // slots above were written with.
  guest_render_bridge_seam_set_generations(UINT32_MAX, UINT32_MAX);
  open(2);
  // Tests the address set: a leftover slot for word 0x1000 would make this a duplicate with status
  // 9.
  EXPECT_EQ(guest_render_bridge_bind_packet(0x80001000, 6, producer), 0u);
  // Tests the primitive set in the same way: a leftover slot for primitive 5 would give status 10.
  // The address is new, so it cannot be the cause.
  EXPECT_EQ(guest_render_bridge_bind_packet(0x80002000, 5, producer), 0u);
}
