// The actor sprites producer's predict cycle on the world fixture's actor
// scene: the actor routine's context, the prediction at the sprite
// routine's site, the guest's writes made by the test from the routine's
// rules, and the commit that stages the native sprites only when
// everything matches.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "actor_pending_writes.h"
#include "game/world_map/actors/actor_sprites.h"
#include "game/native_render/submission/render_submission.h"
#include "game/world_map/world_actor.h"
#include "game/world_map/world_coordinator.h"
#include "world_fixture.h"

namespace {

using world_fixture::read32;
using world_fixture::write16;
using world_fixture::write32;

// The actor scene's layout (its defaults), for the cases' plain functions.
constexpr uint32_t kActor = 0x80100000, kPackets = 0x80160000, kEntrySp = 0x801FF000, kCaller = 0x80071AB0;

struct Staged {
  uint32_t packet, key, owner, index, kind;
};
std::vector<Staged> g_staged;
int g_begins = 0, g_fallbacks = 0, g_aborts = 0;
// The staging call that refuses, counted from 1; 0 refuses none.
size_t g_refuse_stage = 0;

WorldActorServices services() {
  WorldActorServices s{};
  s.ready = [] { return true; };
  s.next_observation_sequence = [](uint64_t* out) { return *out = 9, true; };
  s.guest_range_is_valid = [](uint32_t a, uint32_t n, uint32_t align, bool) {
    return a % align == 0 && (a & 0x1FFFFFFF) + uint64_t(n) <= 0x200000;
  };
  s.standalone_begin = [](uint64_t, uint32_t, uint32_t) { return ++g_begins, true; };
  s.stage_standalone_primitive_identified = [](const SubmissionPrimitive* p, uint32_t packet, uint32_t key,
                                               uint32_t owner, uint32_t index) {
    g_staged.push_back({packet, key, owner, index, p->primitive.reserved});
    return g_staged.size() != g_refuse_stage;
  };
  s.standalone_abort = [] { ++g_aborts; };
  s.set_fallback = [] { ++g_fallbacks; };
  return s;
}

struct Producer : ::testing::Test {
  world_fixture::ActorScene scene;
  PsxCpuContext& ctx = scene.ctx;
  WorldActorServices svc = services();

  void SetUp() override {
    od_render_world_actor_reset();
    world_fixture::reset_memory();
    g_staged.clear();
    g_begins = g_fallbacks = g_aborts = 0;
    g_refuse_stage = 0;
    scene = world_fixture::ActorScene{};
    scene.write();
    ASSERT_EQ(scene.entry(), entry());
    // An older packet already linked at the actor's entry.
    write32(entry(), 0x00ABCDEFu);
  }
  // The scene's entry for its actor at depth 1,000.
  static uint32_t entry() { return 0x80140000u + 4 * (1000 >> 4); }
  void set_parts(uint32_t n) {
    scene.parts = n;
    scene.write_parts();
  }
  // The actor routine's entry and its frame.
  void enter_actor() {
    ctx.gpr[29] = kEntrySp;
    ctx.gpr[31] = kCaller;
    od_render_world_actor_context_begin(&ctx, &svc);
    write32(kEntrySp - 40 + 32, kCaller);  // the routine saves ra
  }
  // The sprite routine's site, 72 bytes below the actor routine's entry sp.
  bool prepare(uint32_t depth = 72) {
    ctx.gpr[29] = kEntrySp - depth;
    ctx.gpr[31] = OD_ACTOR_SPRITES_SITE;
    ctx.gpr[16] = kActor;
    ctx.gpr[17] = entry();
    write32(ctx.gpr[29] + 24, OD_ACTOR_SPRITES_CALLER);
    return od_render_world_actor_prepare(&ctx, &svc);
  }
  bool commit() {
    ctx.gpr[31] = OD_ACTOR_SPRITES_COMMIT_SITE;
    return od_render_world_actor_commit(&ctx, &svc);
  }
  void finish_actor() {
    ctx.gpr[29] = kEntrySp - 40;
    od_render_world_actor_context_finish(&ctx, &svc);
  }
  // What the guest writes, taken from the pending copies.
  void guest_writes_pending() { ASSERT_TRUE(actor_pending::write(write32, write16)); }
};

uint32_t xy(int x, int y) { return uint32_t(uint16_t(y)) << 16 | uint16_t(x); }

// One part, its packet and link written by hand from the routine's rules.
TEST_F(Producer, HandWorkedOnePartActorIsStaged) {
  enter_actor();
  ASSERT_TRUE(od_render_world_actor_context_active());
  ASSERT_TRUE(prepare());
  ASSERT_TRUE(od_render_world_actor_pending_valid());
  const uint32_t words[9] = {0x2C808080u, xy(152, 104), 32u | 8u << 8 | 0x0041u << 16, xy(168, 104),
                             47u | 8u << 8 | 0x0005u << 16, xy(152, 120), 32u | 23u << 8, xy(168, 120),
                             47u | 23u << 8};
  write32(kPackets, 0x09000000u | 0xABCDEF);  // the tag links to the older packet
  for (uint32_t k = 0; k < 9; ++k) write32(kPackets + 4 + 4 * k, words[k]);
  write32(entry(), kPackets & 0xFFFFFF);  // the entry now starts at ours
  const int16_t corners[4][4] = {{-8, -16, 0, 0}, {8, -16, 0, 0}, {8, 0, 0, 0}, {-8, 0, 0, 0}};
  for (uint32_t i = 0; i < 16; ++i)
    write16(OD_ACTOR_SPRITES_STANDING_CORNERS + 2 * i, uint16_t(corners[i / 4][i % 4]));
  write32(OD_ACTOR_SPRITES_PACKET_CURSOR, kPackets + 40);
  ASSERT_TRUE(commit());
  ASSERT_EQ(g_staged.size(), 1u);
  EXPECT_EQ(g_staged[0].packet, kPackets);
  EXPECT_EQ(g_staged[0].key, 0x67000000u | ((kPackets >> 2) & 0x7FFFF));
  EXPECT_EQ(g_staged[0].owner, kActor & 0x1FFFFFFF);
  EXPECT_EQ(g_staged[0].index, 0u);
  EXPECT_EQ(g_staged[0].kind, 0x01010502u);
  EXPECT_EQ(g_begins, 1);
  EXPECT_FALSE(od_render_world_actor_pending_valid());
  WorldActorSnapshot snap;
  od_render_world_actor_snapshot(&snap);
  EXPECT_EQ(snap.commits, 1u);
  EXPECT_EQ(snap.primitives_staged, 1u);
  finish_actor();
  EXPECT_FALSE(od_render_world_actor_context_active());
  EXPECT_EQ(g_fallbacks, 0);
}

TEST_F(Producer, OneChangedWordDropsTheBatch) {
  struct Case {
    const char* name;
    void (*change)();
  } cases[] = {
      {"a UV in the low half of word 7", [] { write32(kPackets + 28, read32(kPackets + 28) ^ 1); }},
      {"the high half of word 7", [] { write32(kPackets + 28, read32(kPackets + 28) ^ 0x10000); }},
      {"the high half of word 9", [] { write32(kPackets + 36, read32(kPackets + 36) ^ 0x10000); }},
      {"the tag", [] { write32(kPackets, read32(kPackets) ^ 4); }},
      {"the ordering entry", [] { write32(entry(), read32(entry()) + 40); }},
      {"the corner buffer", [] { write16(OD_ACTOR_SPRITES_STANDING_CORNERS + 4, 1); }},
      {"the cursor", [] { write32(OD_ACTOR_SPRITES_PACKET_CURSOR, kPackets + 80); }},
  };
  for (const Case& c : cases) {
    SetUp();
    enter_actor();
    ASSERT_TRUE(prepare()) << c.name;
    guest_writes_pending();
    c.change();
    EXPECT_FALSE(commit()) << c.name;
    EXPECT_TRUE(g_staged.empty()) << c.name;
    EXPECT_FALSE(od_render_world_actor_pending_valid()) << c.name;
    EXPECT_EQ(g_fallbacks, 1) << c.name;
  }
  // The high halves of words 7 and 9 keep what they held at prepare.
  SetUp();
  write32(kPackets + 28, 0x12340000);
  enter_actor();
  ASSERT_TRUE(prepare());
  guest_writes_pending();
  EXPECT_EQ(read32(kPackets + 28) >> 16, 0x1234u);
  EXPECT_TRUE(commit());
}

TEST_F(Producer, TwoRecordsOnOneEntryLinkSecondToFirst) {
  set_parts(2);
  enter_actor();
  ASSERT_TRUE(prepare());
  uint32_t packet[2], tag[2], words[9];
  for (uint32_t i = 0; i < 2; ++i) ASSERT_TRUE(od_render_world_actor_pending_packet_copy(i, &packet[i], &tag[i], words, 9));
  EXPECT_EQ(tag[0], 0x09000000u | 0xABCDEF);
  EXPECT_EQ(tag[1], 0x09000000u | (packet[0] & 0xFFFFFF));
  uint32_t address, value;
  ASSERT_TRUE(od_render_world_actor_pending_ot_copy(1000 >> 4, &address, &value));
  EXPECT_EQ(address, entry());
  EXPECT_EQ(value, packet[1] & 0xFFFFFF);
  EXPECT_FALSE(od_render_world_actor_pending_ot_copy((1000 >> 4) + 1, &address, &value));
  guest_writes_pending();
  ASSERT_TRUE(commit());
  ASSERT_EQ(g_staged.size(), 2u);
  EXPECT_EQ(g_staged[1].index, 2u);  // kind 0 + 2 x part 1
}

TEST_F(Producer, ContextAndPrepareRules) {
  // No records: the commit counts and opens nothing.
  write32(OD_ACTOR_SPRITES_PACKET_LIMIT, kPackets + 40);
  enter_actor();
  ASSERT_TRUE(prepare());
  guest_writes_pending();
  EXPECT_TRUE(commit());
  EXPECT_EQ(g_begins, 0);
  WorldActorSnapshot snap;
  od_render_world_actor_snapshot(&snap);
  EXPECT_EQ(snap.commits, 1u);
  finish_actor();

  // A prepare at another depth than 72 below the entry sp.
  SetUp();
  enter_actor();
  EXPECT_FALSE(prepare(64));
  EXPECT_FALSE(prepare(80));
  EXPECT_TRUE(prepare(72));

  // A second entry latches fallback and refuses every prepare until the
  // context closes.
  SetUp();
  enter_actor();
  ctx.gpr[29] = kEntrySp - 200;
  od_render_world_actor_context_begin(&ctx, &svc);
  EXPECT_EQ(g_fallbacks, 1);
  EXPECT_FALSE(prepare());
  finish_actor();  // the nested call's end
  EXPECT_FALSE(prepare());
  finish_actor();  // the poisoned context closes with a fallback
  EXPECT_FALSE(od_render_world_actor_context_active());
  EXPECT_EQ(g_fallbacks, 2);
  enter_actor();
  EXPECT_TRUE(prepare());
}

TEST_F(Producer, InvalidationsAndStagingRefusals) {
  enter_actor();
  ASSERT_TRUE(prepare());
  od_render_invalidation_event e{};
  e.kind = OD_INVALIDATION_LOADER_MISMATCH;  // kind 3 keeps the batch
  od_render_world_actor_handle_invalidation(&e, nullptr);
  EXPECT_TRUE(od_render_world_actor_pending_valid());
  e.kind = OD_INVALIDATION_GUEST_WRITE;  // a write elsewhere
  od_render_world_actor_handle_invalidation(&e, nullptr);
  EXPECT_TRUE(od_render_world_actor_pending_valid());
  e.classification = 0x20;  // horizon code
  od_render_world_actor_handle_invalidation(&e, nullptr);
  EXPECT_FALSE(od_render_world_actor_pending_valid());
  EXPECT_FALSE(od_render_world_actor_context_active());

  // A refusal at either record drops the batch and aborts the scene the
  // commit opened, so none of its records is drawn natively.
  for (size_t refused : {size_t{1}, size_t{2}}) {
    SetUp();
    set_parts(2);
    enter_actor();
    ASSERT_TRUE(prepare());
    guest_writes_pending();
    g_refuse_stage = refused;
    EXPECT_FALSE(commit()) << refused;
    EXPECT_EQ(g_staged.size(), refused);
    EXPECT_EQ(g_begins, 1) << refused;
    EXPECT_EQ(g_aborts, 1) << refused;
    EXPECT_FALSE(od_render_world_actor_pending_valid());
  }
}

// The same cycle through the coordinator's routes in cutover mode, the
// producer reaching the services through the actor table's forwarders: a
// commit that finds the guest's words as predicted stages every record and
// keeps the world frame native; one flipped word (packet, tag, entry,
// corner buffer, cursor) refuses the commit, the coordinator latches
// fallback and the actor routine's end answers fallback too, so the guest's
// own packets are drawn.
struct Routes : Producer {
  WorldCoordinatorServices cs{};
  void SetUp() override {
    Producer::SetUp();
    od_render_world_coordinator_reset();
    cs.native_readiness = [] { return 0u; };
    cs.next_observation_sequence = svc.next_observation_sequence;
    cs.guest_range_is_valid = svc.guest_range_is_valid;
    cs.standalone_begin = svc.standalone_begin;
    cs.stage_standalone_primitive_identified = svc.stage_standalone_primitive_identified;
    cs.standalone_abort = svc.standalone_abort;
  }
  WorldRouteResult route(uint32_t pc, uint32_t word) {
    return od_render_world_coordinator_observe_route(&ctx, pc, word, 2, 1, nullptr, &cs);
  }
  // The actor routine's entry, the sprite routine's site, the guest's
  // writes, then its epilogue: the commit route's answer.
  WorldRouteResult cycle(void (*change)()) {
    ctx.gpr[29] = kEntrySp, ctx.gpr[31] = kCaller;
    EXPECT_EQ(route(0x80085CDC, 0x3C02800A), OD_WORLD_ROUTE_OBSERVED);
    write32(kEntrySp - 40 + 32, kCaller);
    ctx.gpr[29] = kEntrySp - 72, ctx.gpr[31] = OD_ACTOR_SPRITES_SITE;
    ctx.gpr[16] = kActor, ctx.gpr[17] = entry();
    write32(ctx.gpr[29] + 24, OD_ACTOR_SPRITES_CALLER);
    EXPECT_EQ(route(OD_ACTOR_SPRITES_SITE, 0x02002021), OD_WORLD_ROUTE_OBSERVED);
    guest_writes_pending();
    if (change) change();
    ctx.gpr[31] = OD_ACTOR_SPRITES_COMMIT_SITE;
    return route(OD_ACTOR_SPRITES_COMMIT_SITE, 0x8FBF0018);
  }
  WorldRouteResult finish() {
    ctx.gpr[29] = kEntrySp - 40;
    return route(0x80085F38, 0x8FBF0020);
  }
};

TEST_F(Routes, CommitStagesOrTheFrameFallsBack) {
  set_parts(2);
  EXPECT_EQ(cycle(nullptr), OD_WORLD_ROUTE_OBSERVED);
  ASSERT_EQ(g_staged.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(g_staged[i].packet, kPackets + 40 * i);
    EXPECT_EQ(g_staged[i].key, 0x67000000u | (((kPackets + 40 * i) >> 2) & 0x7FFFF));
    EXPECT_EQ(g_staged[i].owner, kActor & 0x1FFFFFFF);
    EXPECT_EQ(g_staged[i].index, 2 * i);
  }
  EXPECT_EQ(finish(), OD_WORLD_ROUTE_OBSERVED);
  EXPECT_FALSE(od_render_world_coordinator_fallback());

  struct Case {
    const char* name;
    void (*change)();
  } cases[] = {
      {"a packet word", [] { write32(kPackets + 8, read32(kPackets + 8) + 1); }},
      {"the tag", [] { write32(kPackets, read32(kPackets) ^ 4); }},
      {"the ordering entry", [] { write32(entry(), read32(entry()) + 40); }},
      {"the corner buffer", [] { write16(OD_ACTOR_SPRITES_STANDING_CORNERS + 2, 7); }},
      {"the cursor", [] { write32(OD_ACTOR_SPRITES_PACKET_CURSOR, kPackets + 40); }},
  };
  for (const Case& c : cases) {
    SetUp();
    set_parts(2);
    EXPECT_EQ(cycle(c.change), OD_WORLD_ROUTE_FALLBACK) << c.name;
    EXPECT_TRUE(g_staged.empty()) << c.name;
    EXPECT_TRUE(od_render_world_coordinator_fallback()) << c.name;
    EXPECT_EQ(finish(), OD_WORLD_ROUTE_FALLBACK) << c.name;
    // Latched: the next actor opens no context, so its sprite routine is
    // not predicted and nothing of it is staged.
    ctx.gpr[29] = kEntrySp, ctx.gpr[31] = kCaller;
    route(0x80085CDC, 0x3C02800A);
    EXPECT_FALSE(od_render_world_actor_context_active()) << c.name;
    ctx.gpr[29] = kEntrySp - 72, ctx.gpr[31] = OD_ACTOR_SPRITES_SITE;
    EXPECT_NE(route(OD_ACTOR_SPRITES_SITE, 0x02002021), OD_WORLD_ROUTE_OBSERVED) << c.name;
    EXPECT_FALSE(od_render_world_actor_pending_valid()) << c.name;
  }
}

}  // namespace
