// Staging and the pre-scene queue: replacement by key and sequence, the
// queue's capacity, a flush that stops at a refused binding and starts over,
// the stage codes, blocking, and the authenticated IR's first failure.
#include <cstring>

#include "game/authority/observation/render_instrumentation.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/submission_state.h"
#include "geometry_fixture.h"
#include "submission_fixture.h"

using namespace submission_test;

namespace {

// Zeroing leaves the item not identified, so it is keyed by its packet address. The command id it
// later answers to is that address plus 4: packet 0x12340 serves command 0x12344.
SubmissionPrimitive queued(uint32_t packet, int16_t x, uint32_t index = 1) {
  SubmissionPrimitive p;
  std::memset(&p, 0, sizeof p);
  p.primitive = geometry_test::built(geometry_test::rect_quad(x, 10, 16));
  p.packet_address = packet;
  p.primitive_index = index;
  return p;
}

using PreSceneTest = SubmissionTest;

TEST_F(PreSceneTest, SamePacketReplacesTheItemAndWinsOverAnOlderRegistration) {
  const GpuSemanticDraw old_draw = quad_draw(10, 10, 16);
  ASSERT_TRUE(od_render_submission_command_draw_register(&old_draw, 0x12344, 9, nullptr));
  SubmissionPrimitive first = queued(0x80012340u, 10, 1);
  ASSERT_TRUE(od_render_submission_pre_scene_stage(&first));
  // Both addresses mask to 0x12340, so the second item replaces the first instead of joining it.
  SubmissionPrimitive second = queued(0x00012340u, 10, 2);  // the same packet, another segment
  ASSERT_TRUE(od_render_submission_pre_scene_stage(&second));
  EXPECT_EQ(od_render_submission_pre_scene_count(), 1u);
  SubmissionPrimitive copy;
  ASSERT_TRUE(od_render_submission_pre_scene_item_copy(0, &copy));
  EXPECT_EQ(copy.primitive_index, 2u);
  EXPECT_FALSE(od_render_submission_pre_scene_item_copy(1, &copy));

  const GpuSemanticDraw guest = quad_draw(10, 10, 16);
  const NativeWorkDescription desc = description(7);
  ResolvedCommand r;
  // The registration and the queued item both fit this command. The item was staged later and has
  // the higher sequence, so index 2 wins over 9.
  ASSERT_TRUE(od_render_submission_resolve_command(&desc, 0x80012344u, &guest, &r));
  EXPECT_EQ(r.native, 1);
  EXPECT_EQ(r.primitive_index, 2u);  // the queued item, not the registration
  GpuSemanticDraw now;
  // Preset to 1 so that the 0 expected below must have been written by the call. Outside native
  // work mode, resolving does not consume the registration.
  uint8_t retired = 1;
  ASSERT_TRUE(od_render_submission_command_draw_find(0x12344, &now, &retired));
  EXPECT_EQ(retired, 0);
}

// An identified item is keyed by its two identity words and any other by its packet. So b replaces
// a despite a different packet, while c stays separate despite sharing a's packet, which leaves
// two items.
TEST_F(PreSceneTest, IdentifiedItemsAreKeyedByIdentity) {
  SubmissionPrimitive a = queued(0x1000, 0);
  a.identified = 1, a.identity_id = 5, a.identity_second_id = 1;
  SubmissionPrimitive b = a;
  b.packet_address = 0x2000;  // the same identity
  SubmissionPrimitive c = queued(0x1000, 0);  // the same packet, not identified
  ASSERT_TRUE(od_render_submission_pre_scene_stage(&a));
  ASSERT_TRUE(od_render_submission_pre_scene_stage(&b));
  ASSERT_TRUE(od_render_submission_pre_scene_stage(&c));
  EXPECT_EQ(od_render_submission_pre_scene_count(), 2u);
  // Discarding goes by the same key, so passing a removes the item that b left under that
  // identity. The second attempt finds nothing and returns false.
  EXPECT_TRUE(od_render_submission_pre_scene_discard(&a));
  EXPECT_FALSE(od_render_submission_pre_scene_discard(&a));
  SubmissionPrimitive left;
  ASSERT_TRUE(od_render_submission_pre_scene_item_copy(0, &left));
  EXPECT_EQ(left.identified, 0);
}

TEST_F(PreSceneTest, QueueHoldsFourThousandNinetySixItems) {
  for (uint32_t i = 0; i < OD_RENDER_PRE_SCENE_CAPACITY; ++i) {
    SubmissionPrimitive p = queued(4 * i, 0);
    ASSERT_TRUE(od_render_submission_pre_scene_stage(&p));
  }
  // Asking for no room succeeds even when the queue is full.
  EXPECT_TRUE(od_render_submission_pre_scene_available(0));
  EXPECT_FALSE(od_render_submission_pre_scene_available(1));
  SubmissionPrimitive extra = queued(0x100000, 0);
  // A refused item must not use up a sequence number, since those numbers decide which of two
  // draws for a command is the newer.
  const uint64_t sequence = od_render_submission::state().sequence;
  EXPECT_FALSE(od_render_submission_pre_scene_stage(&extra));
  EXPECT_EQ(od_render_submission::state().sequence, sequence);  // no number consumed
  // Address 8 is already queued as the third item, so staging it again needs no new place.
  SubmissionPrimitive again = queued(8, 0);
  EXPECT_TRUE(od_render_submission_pre_scene_stage(&again));  // a replacement still fits
  // In native work mode staging registers at once and does not wait in the queue, so a full queue
  // no longer counts against the request. A single request is still limited to 4096.
  od_render_submission_set_native_work_mode(true);
  EXPECT_TRUE(od_render_submission_pre_scene_available(1));
  EXPECT_FALSE(od_render_submission_pre_scene_available(4097));
}

// The flag decides whether an earlier reason survives: 5 with the flag leaves 3 in place, and 5
// without it overwrites. While blocked, the queue offers no room and takes no items; clearing
// lifts the block and the reason together.
TEST_F(PreSceneTest, BlockKeepsTheFirstReasonWhenAsked) {
  od_render_submission_pre_scene_block(3, false);
  od_render_submission_pre_scene_block(5, true);
  EXPECT_EQ(od_render_submission_pre_scene_blocker(), 3u);
  od_render_submission_pre_scene_block(5, false);
  EXPECT_EQ(od_render_submission_pre_scene_blocker(), 5u);
  EXPECT_TRUE(od_render_submission_pre_scene_blocked());
  EXPECT_FALSE(od_render_submission_pre_scene_available(1));
  SubmissionPrimitive p = queued(0x1000, 0);
  EXPECT_FALSE(od_render_submission_pre_scene_stage(&p));
  od_render_submission_pre_scene_clear();
  EXPECT_FALSE(od_render_submission_pre_scene_blocked());
  EXPECT_EQ(od_render_submission_pre_scene_blocker(), 0u);
}

TEST_F(PreSceneTest, FlushStopsAtARefusedBindingAndKeepsEveryItem) {
  // Queued outside native work mode (which would register at once), flushed
  // in it, where staging registers in the cache.
  for (uint32_t i = 0; i < 4; ++i) {
    SubmissionPrimitive p = queued(0x1000 + 0x100 * i, int16_t(i));
    ASSERT_TRUE(od_render_submission_pre_scene_stage(&p));
  }
  od_render_submission_set_native_work_mode(true);
  fake().refuse_bind_at = 3;
  fake().bind_reason = 4;
  EXPECT_FALSE(od_render_submission_pre_scene_flush());
  // A refused binding is reported as 11 plus the service's own reason, here 15. The two items
  // bound before the refusal stay queued as well, so a retry has the whole set.
  EXPECT_EQ(od_render_submission_pre_scene_blocker(), 11u + 4u);
  EXPECT_EQ(od_render_submission_pre_scene_count(), 4u);
  EXPECT_FALSE(od_render_submission_pre_scene_blocked());  // open, with its reason
  EXPECT_EQ(fake().bound, (std::vector<uint32_t>{0x1000, 0x1100, 0x1200}));

  fake().refuse_bind_at = 0;
  // The fake counts calls by the length of this log, so it is emptied to show only the second
  // flush.
  fake().bound.clear();
  ASSERT_TRUE(od_render_submission_pre_scene_flush());
  EXPECT_EQ(fake().bound, (std::vector<uint32_t>{0x1000, 0x1100, 0x1200, 0x1300}));  // from the first again
  EXPECT_EQ(od_render_submission_pre_scene_count(), 0u);
  // Packet 0x1300 is found under command id 0x1304, which shows that the flush moved the last item
  // into the cache.
  EXPECT_TRUE(od_render_submission_command_draw_find(0x1304, nullptr, nullptr));

  // Without a current scene the flush fails before giving anything up, and the item stays queued.
  fake().scene_current = false;
  SubmissionPrimitive p = queued(0x2000, 0);
  od_render_submission_set_native_work_mode(false);
  ASSERT_TRUE(od_render_submission_pre_scene_stage(&p));
  EXPECT_FALSE(od_render_submission_pre_scene_flush());
  EXPECT_EQ(od_render_submission_pre_scene_count(), 1u);
}

// The position in the table is the stream result and the value is the stage code. Results 1, 6 and
// 7 share code 4, so the code alone does not identify the result.
TEST(SubmissionStageCodes, NativeStreamResults) {
  const uint32_t expected[] = {0, 4, 3, 5, 10, 11, 4, 4};
  for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(od_render_submission::stage_code_of_stream(r), expected[r]) << r;
}

// Code 3 covers bad arguments: an id wider than 32 bits, one not on a word boundary, a null draw,
// or a draw with classification 3. Code 5 means the draw had no identity. The first id has zero in
// its low 32 bits, so cutting it short would turn it into the valid id 0. Native work mode is off
// here, so staging does not need it, unlike restaging by stamp.
TEST_F(PreSceneTest, NativeWorkStagingNeedsAWordIdAndADrawableDraw) {
  const GpuSemanticDraw d = quad_draw(0, 0, 8);
  const struct {
    uint64_t id;
    uint32_t code;
  } cases[] = {{0x100000000ull, 3}, {0x1002, 3}, {0x1004, 0}, {0x800000, 0}};
  for (const auto& c : cases) EXPECT_EQ(od_render_submission_native_work_stage(c.id, &d), c.code) << std::hex << c.id;
  EXPECT_EQ(od_render_submission_native_work_stage(0x1008, nullptr), 3u);
  GpuSemanticDraw classified = d;
  classified.classification = 3;
  EXPECT_EQ(od_render_submission_native_work_stage(0x1008, &classified), 3u);
  fake().token = 0;
  EXPECT_EQ(od_render_submission_native_work_stage(0x1008, &d), 5u);
}

// The header's count and the number of items are independent, so a header can promise more than
// can be read. With a count of 2 and one item, reading index 1 returns false.
struct FakeIr {
  AuthenticatedIrHeader header;
  std::vector<AuthenticatedIrItem> items;
  static bool describe(void* user, AuthenticatedIrHeader* out) {
    *out = static_cast<FakeIr*>(user)->header;
    return true;
  }
  static bool item(void* user, uint64_t i, AuthenticatedIrItem* out) {
    auto* ir = static_cast<FakeIr*>(user);
    if (i >= ir->items.size()) return false;
    *out = ir->items[i];
    return true;
  }
};

TEST(AuthenticatedIr, FirstFailureIsRecorded) {
  AuthenticatedIrItem good{};
  good.primitive = geometry_test::built(geometry_test::rect_quad(0, 0, 8));
  AuthenticatedIrItem bad = good;
  // Three triangles cannot be translated. The address in the head is there to be reported:
  // 0x80012340 is recorded in masked form as 0x12340.
  bad.primitive.triangle_count = 3;
  bad.head[2] = 0x80012340u;
  const struct {
    const char* name;
    uint32_t kind;
    std::vector<AuthenticatedIrItem> items;
    uint64_t count;
    bool ok;
    uint32_t stage;
    uint64_t item;
    uint32_t address, detail;
  } cases[] = {
      {"finalized", 2, {good, good}, 2, true, 0, 0, 0, 0},
      {"kind 1", 1, {good}, 1, false, 3, 0, 0, 1},
      {"second item unreadable", 2, {good}, 2, false, 4, 1, 0, 1},
      {"second item untranslatable", 2, {good, bad}, 2, false, 5, 1, 0x12340, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first failure is kept and the attempts add up, so without this reset a later case
    // would see an earlier case's record.
    od_render_instrumentation_reset();
    FakeIr fake_ir{{c.kind, c.count}, c.items};
    const AuthenticatedIr ir{FakeIr::describe, FakeIr::item, &fake_ir};
    EXPECT_EQ(od_render_submission_validate_authenticated_ir(&ir), c.ok);
    RenderInstrumentation s{};
    od_render_instrumentation_snapshot(&s);
    EXPECT_EQ(s.flush_attempts, 1u);
    EXPECT_EQ(s.flush_failures, c.ok ? 0u : 1u);
    EXPECT_EQ(s.first_failure_stage, c.stage);
    EXPECT_EQ(s.first_failure_item, c.item);
    EXPECT_EQ(s.first_failure_address, c.address);
    EXPECT_EQ(s.first_failure_detail, c.detail);
  }
  od_render_instrumentation_reset();
  // A null IR is also recorded as a failure, at stage 1, rather than just being refused.
  EXPECT_FALSE(od_render_submission_validate_authenticated_ir(nullptr));
  RenderInstrumentation s{};
  od_render_instrumentation_snapshot(&s);
  EXPECT_EQ(s.first_failure_stage, 1u);
}

}  // namespace

namespace {

// Kinds 1, 5 and 6 empty both the draw cache and the queue, while 0 and 2 leave both alone. The
// two stores get different addresses, so finding 0x3000 depends on the cache alone.
TEST_F(PreSceneTest, InvalidationKindsEmptyWhatTheyOwn) {
  const struct {
    uint32_t kind;
    bool emptied;
  } cases[] = {{0, false}, {2, false}, {1, true}, {5, true}, {6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    // Each kind starts from empty stores; otherwise whatever kinds 0 and 2 left behind would carry
    // over into the next case.
    install_fake_services();
    const GpuSemanticDraw d = quad_draw(0, 0, 8);
    ASSERT_TRUE(od_render_submission_command_draw_register(&d, 0x3000, 0, nullptr));
    SubmissionPrimitive p = queued(0x4000, 0);
    ASSERT_TRUE(od_render_submission_pre_scene_stage(&p));
    InvalidationEvent e{};
    e.kind = c.kind;
    od_render_submission_handle_invalidation(&e);
    EXPECT_EQ(od_render_submission_command_draw_find(0x3000, nullptr, nullptr), !c.emptied);
    EXPECT_EQ(od_render_submission_pre_scene_count(), c.emptied ? 0u : 1u);
  }
}

}  // namespace
