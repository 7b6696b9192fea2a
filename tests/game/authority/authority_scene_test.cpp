// The authority scene on the real guest render bridge and render IR, with
// the fixture build's profile.
#include <gtest/gtest.h>

#include <cstring>

#include "game/authority/proofs/authority_scene.h"
#include "game/authority/proofs/authority_scene_internal.h"
#include "game/authority/proofs/static_auth.h"
#include "game/native_render/geometry_fixture.h"

namespace {

// Drives one authority scene on the live guest render bridge: a scene is begun with a profile,
// then hook events, packet bindings and insertions are fed in, and the snapshot, trace and native
// items are read back. The bridge must be opened first, because the ids it hands out are what the
// scene is begun with. The tests damage one part of a good profile or event, or break the order of
// calls, and compare status, recorded reason and aborted flag. In these tables status 0 means
// accepted, 1 a bad argument, 2 a call refused in the present state and 3 an aborted scene.
struct SceneFixture : ::testing::Test {
  AuthScene* scene = nullptr;
  GuestRenderBridgeIdPair ids{};

  // The fixture borrows the scene and never frees it. A failed assertion here keeps the test body
  // from running, so no test uses a null scene.
  void SetUp() override {
    ASSERT_EQ(od_render_auth_process_owner(&scene), 0);
    ASSERT_EQ(od_render_auth_scene_reset(scene), 0);
  }

  // A fresh bridge scene and state in the given mode (0 original, 1 shadow, 2 native).
  void open_bridge(uint32_t mode) {
    guest_render_bridge_reset_scene();
    ASSERT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
    // Fills ids, which begin() then passes on as the scene's identity.
    ASSERT_EQ(guest_render_bridge_begin_state(&ids), 0u);
  }

  // Returned by value, so a test can damage its own copy and the next call starts from a good one.
  static StaticAuthProfile profile() {
    StaticAuthProfile p;
    od_render_static_auth_profile_from_metadata(&p);
    od_render_static_auth_cache_identity(p.identity_pair);
    return p;
  }

  static StaticAuthExecution event(uint32_t kind) {
    StaticAuthExecution e;
    od_render_static_auth_execution_for(&e, kind);
    // Entry, call and return must all carry the same source, so one fixed value serves a whole
    // run; EdgeCases changes it to provoke aborts.
    e.hook_source = 2;
    od_render_static_auth_cache_identity(e.identity_pair);
    return e;
  }

  // Every call opens a new bridge scene first, so the id differs from that of a scene aborted
  // earlier.
  int begin(uint32_t mode = 2, const StaticAuthProfile& p = profile()) {
    open_bridge(mode);
    return od_render_auth_scene_begin(scene, ids.scene_id, ids.state_id, &p);
  }

  int observe(const StaticAuthExecution& e, AuthHookResult* out = nullptr) {
    AuthHookResult local;
    return od_render_auth_observe_hook(scene, &e, out ? out : &local);
  }

  AuthSceneSnapshot snapshot() {
    AuthSceneSnapshot s;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(od_render_auth_snapshot(scene, &s), 0);
    return s;
  }

  // Entry, call, two bound packets, one insertion, return.
  void full_run(uint32_t mode, AuthHookResult* out) {
    ASSERT_EQ(begin(mode), 0);
    ASSERT_EQ(observe(event(OD_RENDER_HOOK_ENTRY)), 0);
    ASSERT_EQ(observe(event(OD_RENDER_HOOK_CALL)), 0);
    // Plain binding is open only after the call hook; after the entry alone it is refused with 2.
    ASSERT_EQ(od_render_auth_bind_packet(scene, 0x00010000u, 0), 0);
    ASSERT_EQ(od_render_auth_bind_packet(scene, 0x00010040u, 1), 0);
    const RenderPrimitive p = geometry_test::built(geometry_test::rect_quad(10, 20, 16, 90, 80, 70));
    // The address must be new to the scene, as a second binding of one address aborts it. The 2
    // follows the 0 and 1 of the packets above, and the 7 comes back as the record's order_key.
    ASSERT_EQ(od_render_auth_append_native_insertion(scene, 0x00010080u, 2, 7, 1, &p, false), 0);
    ASSERT_EQ(observe(event(OD_RENDER_HOOK_RETURN), out), 0);
  }
};

TEST_F(SceneFixture, BeginChecksTheProfile) {
  struct Row {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*breaks)(StaticAuthProfile&);
    uint32_t reason;
  };
  // Reason 1 covers the game and producer identities, 2 the record ids, version, PCs and contract,
  // and 3 the cache identity pair. That pair is two 32-byte halves, so offset 32 starts the
  // manifest half and byte 40 lies inside it.
  const Row rows[] = {
      {"producer record id", [](StaticAuthProfile& p) { p.producer_record_id = 0; }, 2},
      {"call-site record id", [](StaticAuthProfile& p) { p.call_site_record_id = 0; }, 2},
      {"first version", [](StaticAuthProfile& p) { p.version[0] = 0; }, 2},
      {"second version 7", [](StaticAuthProfile& p) { p.version[1] = 7; }, 2},
      {"entry PC", [](StaticAuthProfile& p) { p.producer_entry_pc = 0; }, 2},
      {"game identity zero", [](StaticAuthProfile& p) { std::memset(p.game.sha256, 0, 32); }, 1},
      {"producer identity zero", [](StaticAuthProfile& p) { std::memset(p.producer.sha256, 0, 32); }, 1},
      {"producer is the game", [](StaticAuthProfile& p) { std::memcpy(p.producer.sha256, p.game.sha256, 32); }, 1},
      {"contract format", [](StaticAuthProfile& p) { p.contract.format = 0; }, 2},
      {"window digest", [](StaticAuthProfile& p) { std::memset(p.contract.call_window_digest, 0, 32); }, 2},
      {"window start unaligned", [](StaticAuthProfile& p) { p.contract.call_window_start += 2; }, 2},
      {"window of 4 bytes", [](StaticAuthProfile& p) { p.contract.call_window_length = 4; }, 2},
      {"call outside the window", [](StaticAuthProfile& p) { p.contract.call_window_length = 8; }, 2},
      {"opcode", [](StaticAuthProfile& p) { p.contract.call_opcode = 2; }, 2},
      {"callee", [](StaticAuthProfile& p) { p.contract.expected_callee += 4; }, 2},
      {"call count", [](StaticAuthProfile& p) { p.contract.call_count = 2; }, 2},
      {"not present", [](StaticAuthProfile& p) { p.contract.present = 0; }, 2},
      {"branch in the delay slot", [](StaticAuthProfile& p) { p.contract.delay_slot_branch = 1; }, 2},
      {"return PC", [](StaticAuthProfile& p) { p.contract.return_pc += 4; }, 2},
      {"contract manifest zero", [](StaticAuthProfile& p) { std::memset(p.contract.manifest_sha256, 0, 32); }, 2},
      {"cache identity zero", [](StaticAuthProfile& p) { std::memset(p.identity_pair, 0, 32); }, 3},
      {"manifest half zero", [](StaticAuthProfile& p) { std::memset(p.identity_pair + 32, 0, 32); }, 3},
      {"manifest half differs", [](StaticAuthProfile& p) { p.identity_pair[40] ^= 1; }, 3},
  };
  for (const Row& row : rows) {
    StaticAuthProfile p = profile();
    row.breaks(p);
    // No reset is needed between rows: an aborted scene accepts a begin under a new bridge id.
    EXPECT_EQ(begin(2, p), 3) << row.what;
    const AuthSceneSnapshot s = snapshot();
    EXPECT_EQ(s.reason, row.reason) << row.what;
    EXPECT_TRUE(s.aborted) << row.what;
    EXPECT_EQ(s.disposition, 2u) << row.what;  // a native bridge scene
  }
  // The undamaged profile passes on the same scene, so the refusals above came from the damage
  // alone.
  EXPECT_EQ(begin(2), 0);
  // A scene is open by now, yet the answer is 1 and not 2: bad arguments are turned down before
  // the state is looked at.
  EXPECT_EQ(od_render_auth_scene_begin(scene, 0, 0, nullptr), 1);
  EXPECT_EQ(od_render_auth_scene_begin(nullptr, ids.scene_id + 1, 0, nullptr), 1);
}

TEST_F(SceneFixture, EdgeCases) {
  struct Row {
    const char* what;
    // Takes the fixture as a parameter because a function pointer cannot capture it; event() and
    // profile() are static and need no object.
    int (*run)(SceneFixture&);  // the last call's result
    int result;
    uint32_t reason;
    bool aborted;
  };
  const Row rows[] = {
      {"begin again with the aborted scene's id",
       [](SceneFixture& f) {
         f.begin();
         od_render_auth_abort(f.scene, 1);
         const StaticAuthProfile p = profile();
         // The id is the one just aborted, so the begin is refused and the first abort's reason 1
         // stays.
         return od_render_auth_scene_begin(f.scene, f.ids.scene_id, f.ids.state_id, &p);
       },
       2, 1, true},
      {"return while entered",
       [](SceneFixture& f) {
         f.begin();
         f.observe(event(OD_RENDER_HOOK_ENTRY));
         // The call hook was skipped, and a return is valid only after it.
         return f.observe(event(OD_RENDER_HOOK_RETURN));
       },
       3, 4, true},
      {"call before entry",
       [](SceneFixture& f) {
         f.begin();
         return f.observe(event(OD_RENDER_HOOK_CALL));
       },
       3, 4, true},
      {"another hook source after the entry",
       [](SceneFixture& f) {
         f.begin();
         f.observe(event(OD_RENDER_HOOK_ENTRY));
         StaticAuthExecution e = event(OD_RENDER_HOOK_CALL);
         // The source is legal in itself, but the entry came from 2 and the scene holds on to
         // that.
         e.hook_source = 1;
         return f.observe(e);
       },
       3, 4, true},
      {"hook source 3",
       [](SceneFixture& f) {
         f.begin();
         StaticAuthExecution e = event(OD_RENDER_HOOK_ENTRY);
         // Sent with the first event, before a source is fixed, so the value itself is what is
         // refused.
         e.hook_source = 3;
         return f.observe(e);
       },
       3, 4, true},
      {"foreign interior while begun",
       [](SceneFixture& f) {
         f.begin();
         return f.observe(event(OD_RENDER_HOOK_FOREIGN_INTERIOR));
       },
       3, 6, true},
      {"foreign interior while idle",
       [](SceneFixture& f) { return f.observe(event(OD_RENDER_HOOK_FOREIGN_INTERIOR)); }, 2, 0, false},
      {"entry at another PC",
       [](SceneFixture& f) {
         f.begin();
         StaticAuthExecution e = event(OD_RENDER_HOOK_ENTRY);
         e.producer_entry_pc += 4;
         return f.observe(e);
       },
       3, 2, true},
      {"observed game identity differs",
       [](SceneFixture& f) {
         f.begin();
         StaticAuthExecution e = event(OD_RENDER_HOOK_ENTRY);
         // One flipped bit in the observed digest is enough to abort with the identity reason.
         e.game_observed.sha256[3] ^= 1;
         return f.observe(e);
       },
       3, 1, true},
      {"CRC-32 words are not compared",
       [](SceneFixture& f) {
         f.begin();
         StaticAuthExecution e = event(OD_RENDER_HOOK_ENTRY);
         // Both CRC words are changed and the entry is still accepted, so a mismatch there must
         // not be relied on to stop a scene.
         e.game_observed.namespace_crc32 ^= 1;
         e.producer.namespace_crc32 ^= 1;
         return f.observe(e);
       },
       0, 0, false},
      {"cache identity differs",
       [](SceneFixture& f) {
         f.begin();
         StaticAuthExecution e = event(OD_RENDER_HOOK_ENTRY);
         e.identity_pair[8] ^= 1;
         return f.observe(e);
       },
       3, 3, true},
      {"call contract differs",
       [](SceneFixture& f) {
         f.begin();
         f.observe(event(OD_RENDER_HOOK_ENTRY));
         StaticAuthExecution e = event(OD_RENDER_HOOK_CALL);
         // The entry was accepted, so this shows that the contract is compared again at the call.
         e.contract.call_window_digest[0] ^= 1;
         return f.observe(e);
       },
       3, 2, true},
      {"code-page mutation after an identity abort",
       [](SceneFixture& f) {
         f.begin();
         od_render_auth_abort(f.scene, 1);
         // A mutation would record reason 5, as the next row shows, but the first abort's reason
         // is kept. The status is still 3.
         return od_render_auth_note_code_page_mutation(f.scene, 1, 2);
       },
       3, 1, true},
      {"code-page mutation while entered",
       [](SceneFixture& f) {
         f.begin();
         f.observe(event(OD_RENDER_HOOK_ENTRY));
         return od_render_auth_note_code_page_mutation(f.scene, 1, 2);
       },
       3, 5, true},
      {"unchanged code page",
       [](SceneFixture& f) {
         f.begin();
         // Equal values mean nothing changed, so the scene goes on; the rows above pass 1 and 2.
         return od_render_auth_note_code_page_mutation(f.scene, 7, 7);
       },
       0, 0, false},
      {"binding while entered",
       [](SceneFixture& f) {
         f.begin();
         f.observe(event(OD_RENDER_HOOK_ENTRY));
         // Refused without an abort: the scene stays usable and no reason is recorded.
         return od_render_auth_bind_packet(f.scene, 0x1000, 0);
       },
       2, 0, false},
      {"provisional binding while entered",
       [](SceneFixture& f) {
         f.begin();
         f.observe(event(OD_RENDER_HOOK_ENTRY));
         // The provisional form is accepted in the very state where the plain one is refused.
         return od_render_auth_bind_provisional_packet(f.scene, 0x1000, 0);
       },
       0, 0, false},
      {"a packet bound twice",
       [](SceneFixture& f) {
         f.begin();
         f.observe(event(OD_RENDER_HOOK_ENTRY));
         f.observe(event(OD_RENDER_HOOK_CALL));
         od_render_auth_bind_packet(f.scene, 0x1000, 0);
         // The second number differs, so the repeated address alone causes the abort.
         return od_render_auth_bind_packet(f.scene, 0x1000, 1);
       },
       3, 7, true},
      {"insertion without a payload",
       [](SceneFixture& f) {
         f.begin();
         f.observe(event(OD_RENDER_HOOK_ENTRY));
         f.observe(event(OD_RENDER_HOOK_CALL));
         // A null payload counts as a bad argument and leaves the scene running, unlike a payload
         // that the IR refuses.
         return od_render_auth_append_native_insertion(f.scene, 0x1000, 0, 0, 1, nullptr, false);
       },
       1, 0, false},
      {"insertion the IR refuses",
       [](SceneFixture& f) {
         f.begin();
         f.observe(event(OD_RENDER_HOOK_ENTRY));
         f.observe(event(OD_RENDER_HOOK_CALL));
         RenderPrimitive p = geometry_test::built(geometry_test::rect_quad(0, 0, 8, 1, 2, 3));
         // A built quad has two triangles; claiming three makes the IR refuse it, and that failure
         // aborts the scene with reason 7.
         p.triangle_count = 3;
         return od_render_auth_append_native_insertion(f.scene, 0x1000, 0, 0, 1, &p, false);
       },
       3, 7, true},
      {"abort with reason 8", [](SceneFixture& f) {
         f.begin();
         // Reasons end at 7, so 8 is a bad argument and the scene is not aborted.
         return od_render_auth_abort(f.scene, 8);
       },
       1, 0, false},
      {"abort while idle", [](SceneFixture& f) { return od_render_auth_abort(f.scene, 2); }, 2, 0, false},
  };
  for (const Row& row : rows) {
    // Rows leave the scene begun, entered or aborted, and the idle rows depend on starting from
    // idle.
    ASSERT_EQ(od_render_auth_scene_reset(scene), 0);
    EXPECT_EQ(row.run(*this), row.result) << row.what;
    const AuthSceneSnapshot s = snapshot();
    EXPECT_EQ(s.reason, row.reason) << row.what;
    EXPECT_EQ(s.aborted, row.aborted) << row.what;
  }
  EXPECT_STREQ(od_render_auth_reason_name(4), "hook_sequence");
  EXPECT_STREQ(od_render_auth_reason_name(7), "transaction_failure");
  EXPECT_STREQ(od_render_auth_reason_name(8), "unknown");
}

TEST_F(SceneFixture, AFullRunCompletesByBridgeMode) {
  struct Row {
    uint32_t mode;
    uint32_t disposition;
    uint8_t native_bound;
  };
  // The disposition equals the bridge mode in all three rows, but only mode 2 binds the native
  // result.
  for (const Row& row : {Row{2, 2, 1}, Row{1, 1, 0}, Row{0, 0, 0}}) {
    ASSERT_EQ(od_render_auth_scene_reset(scene), 0);
    AuthHookResult out{};
    full_run(row.mode, &out);
    EXPECT_EQ(out.disposition, row.disposition) << row.mode;
    EXPECT_EQ(out.native_result_bound, row.native_bound) << row.mode;
    const AuthSceneSnapshot s = snapshot();
    EXPECT_TRUE(s.completed);
    EXPECT_FALSE(s.aborted);
    EXPECT_EQ(s.reason, 0u);
    // Only the three hooks count as events; bindings and the insertion do not.
    EXPECT_EQ(s.accepted_event_count, 3u);
    EXPECT_EQ(s.accepted_kinds[0], 0u);
    EXPECT_EQ(s.accepted_kinds[1], 1u);
    EXPECT_EQ(s.accepted_kinds[2], 2u);
    // Two bound packets plus the insertion, which counts as a bound packet too.
    EXPECT_EQ(s.bound_packet_count, 3u);
    EXPECT_EQ(s.producers_begun, 1u);
    EXPECT_NE(s.bridge_scene_id, 0u);
    // This is the next number to be given out, so three events leave at least 4. It is not
    // compared exactly because a scene reset does not restart the numbering.
    EXPECT_GT(s.trace_sequence, 3u);  // numbered from 1

    RenderIrNativeRecord item;
    ASSERT_EQ(od_render_auth_native_item_get(scene, 0, &item), 0);
    EXPECT_EQ(item.header.address, 0x00010080u);
    EXPECT_EQ(item.header.order_key, 7u);
    EXPECT_EQ(item.primitive.triangle_count, 2);
    // Only the insertion is a native item; the two bound packets are not listed, so index 1 is out
    // of range.
    EXPECT_EQ(od_render_auth_native_item_get(scene, 1, &item), 1);
  }
  // Complete: a new scene needs a reset first.
  const StaticAuthProfile p = profile();
  // The id is a different one, so the refusal comes from the completed state and not from a
  // repeated id.
  EXPECT_EQ(od_render_auth_scene_begin(scene, ids.scene_id + 100, 0, &p), 2);
}

TEST_F(SceneFixture, TraceKeepsTheNewest64OldestFirst) {
  int events = 0;
  // Three events fit in a scene, so 21 scenes give 63 and the 22nd adds an entry and a call. With
  // 65 events in 64 places, the oldest is dropped.
  while (events < 65) {
    ASSERT_EQ(od_render_auth_scene_reset(scene), 0);
    ASSERT_EQ(begin(), 0);
    for (uint32_t kind = 0; kind < 3 && events < 65; ++kind, ++events)
      ASSERT_EQ(observe(event(kind)), 0) << events;
  }
  AuthTraceSnapshot t;
  ASSERT_EQ(od_render_auth_trace_snapshot(scene, &t), 0);
  EXPECT_EQ(t.record_count, 64u);
  EXPECT_EQ(od_render_auth_trace_capacity(), 64u);
  EXPECT_EQ(t.records[63].sequence + 1, t.trace_sequence);
  // Steps of one across the scene resets show both the order and that no number was skipped. Only
  // differences are checked, so the starting number does not matter.
  for (int i = 1; i < 64; ++i) EXPECT_EQ(t.records[i].sequence, t.records[i - 1].sequence + 1);
  EXPECT_EQ(t.records[63].hook_kind, 1u);  // the 65th event: a call
  EXPECT_EQ(t.records[63].record_type, OD_RENDER_AUTH_TRACE_ACCEPTED);
}

TEST_F(SceneFixture, TraceFreezesAfterTheLastNumber) {
  // Leaves two numbers: the entry takes UINT64_MAX - 1 and the call UINT64_MAX. Beginning the
  // scene takes none.
  od_render_auth_trace_seed(UINT64_MAX - 1);
  ASSERT_EQ(begin(), 0);
  ASSERT_EQ(observe(event(OD_RENDER_HOOK_ENTRY)), 0);
  ASSERT_EQ(observe(event(OD_RENDER_HOOK_CALL)), 0);  // numbered all ones
  ASSERT_EQ(od_render_auth_abort(scene, 2), 3);          // not traced
  AuthTraceSnapshot t;
  ASSERT_EQ(od_render_auth_trace_snapshot(scene, &t), 0);
  const AuthTraceRecord& last = t.records[t.record_count - 1];
  EXPECT_EQ(last.sequence, UINT64_MAX);
  EXPECT_EQ(last.hook_kind, 1u);
  // The counter stays at the last number instead of wrapping to 0, so here it equals the last
  // record's sequence rather than being one above it.
  EXPECT_EQ(t.trace_sequence, UINT64_MAX);
  // The seed outlives this test's scene, so the numbering is put back for the tests that follow.
  od_render_auth_trace_seed(1);
}

}  // namespace
