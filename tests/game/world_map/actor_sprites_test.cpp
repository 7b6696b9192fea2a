// The actor sprites' native builder on the world fixture's actor scene in
// the console's RAM: one actor at (0, 0, 1000) before an identity camera
// with H 1000, so that a local corner (x, y) of a standing sprite lands on
// (160 + x, 120 + y).
#include <gtest/gtest.h>

#include <cstring>

#include "game/world_map/actors/actor_sprites.h"
#include "runtime/core/memory/memory.h"
#include "world_fixture.h"

namespace {

constexpr uint32_t kActor = 0x80100000, kDescriptor = 0x80100100, kParts = 0x80100200, kSlots = 0x80100800,
                   kRender = 0x80130000, kOrdering = 0x80140000, kPackets = 0x80160000;

// The scene lives in guest memory shared by the whole process, and the constructor resets it, so
// building a second Actor wipes the first one's scene. The object must stay where it was built:
// reader.user points back at it.
struct Actor {
  world_fixture::ActorScene scene;
  ActorSpriteSource source{};
  WorldGuestReader reader{};
  ActorSpriteRecord records[OD_ACTOR_SPRITES_MAX_RECORDS];
  ActorSpriteBatch batch;
  uint32_t reads = 0;

  void w32(uint32_t a, uint32_t v) { world_fixture::write32(a, v); }
  void w16(uint32_t a, uint16_t v) { world_fixture::write16(a, v); }
  uint32_t r32(uint32_t a) { return world_fixture::read32(a); }
  // Rotation elements are packed halfwords, so the diagonal (elements 0, 4 and 8) lies at bytes 0,
  // 8 and 16, and 4096 is 1.0 in the GTE's fixed point. The zeroing comes first because it covers
  // all 32 bytes, the diagonal and translation included.
  void identity(uint32_t a, int32_t tx, int32_t ty, int32_t tz) {
    for (uint32_t k = 0; k < 8; ++k) w32(a + 4 * k, 0);
    w16(a, 4096), w16(a + 8, 4096), w16(a + 16, 4096);
    w32(a + 20, uint32_t(tx)), w32(a + 24, uint32_t(ty)), w32(a + 28, uint32_t(tz));
  }

  Actor() {
    world_fixture::reset_memory();
    scene.packet_room = 0x10000;
    scene.write();
    // This 9, reader.sequence and the last argument in prepare() have to agree; the refusal case
    // that sets the sequence to 8 shows what a mismatch answers.
    source.token = 9;
    source.routine = OD_ACTOR_SPRITES_ROUTINE;
    source.site = OD_ACTOR_SPRITES_SITE;
    source.return_address = OD_ACTOR_SPRITES_CALLER;
    source.s0 = kActor;
    // The offsets are 16.16 fixed point and put the centre at (160, 120) of a drawing area whose
    // right and bottom edges, 319 and 239, are inclusive.
    source.screen_offset_x = 160 << 16;
    source.screen_offset_y = 120 << 16;
    source.projection_distance = 1000;
    // A quarter on the GTE's scale of 4096, so four corners at depth 1000 average to 4000 * 1024 /
    // 4096 = 1000.
    source.zsf4 = 1024;
    source.area_right = 319, source.area_bottom = 239;
    source.complete[0] = source.complete[1] = 1;
    reader.user = this;
    // The readers are plain function pointers and cannot capture, so they find their Actor through
    // the user pointer. Each comma chain stores the value, counts the read and answers true; the
    // count is later compared with the batch's own.
    reader.read8 = [](void* u, uint32_t a, uint8_t* o) { return *o = uint8_t(psx_read_byte(a)), ++self(u).reads, true; };
    reader.read16 = [](void* u, uint32_t a, uint16_t* o) { return *o = uint16_t(psx_read_half(a)), ++self(u).reads, true; };
    reader.read32 = [](void* u, uint32_t a, uint32_t* o) { return *o = psx_read_word(a), ++self(u).reads, true; };
    // Masking drops the segment bits, so 0x80100000 is tested as 0x100000 against the 2 MiB of
    // RAM. The 64-bit sum keeps a large length from wrapping round to a small end address.
    reader.range = [](void*, uint32_t, uint32_t a, uint32_t n) { return (a & 0x1FFFFFFF) + uint64_t(n) <= 0x200000; };
    reader.sequence = 9;
    reader.valid = 1;
    set_depth(1000);
    set_parts(1);
  }
  // The actor at depth z: its ordering entry and the guest's own matrix.
  void set_depth(int16_t z) {
    // Position, matrix and s1 have to move together, since the builder refuses a matrix or an
    // entry that disagrees with the actor. Depth 1000 gives index 1000 >> 4 = 62, so s1 is
    // kOrdering + 248.
    w16(kActor + 10, uint16_t(z));
    identity(kDescriptor + 12, 0, 0, z);
    source.s1 = kOrdering + 4 * (uint32_t(z) >> 4);
  }
  // n parts of the fixture's sprite, slots 0, 1, ... 7, 0, ...
  void set_parts(uint32_t n, uint32_t flags = 0) {
    scene.parts = n, scene.part_flags = flags;
    scene.write_parts();
  }
  uint32_t prepare() {
    return od_world_actor_sprites_native_prepare(&source, &reader, records, OD_ACTOR_SPRITES_MAX_RECORDS, &batch, 9);
  }
  static Actor& self(void* u) { return *static_cast<Actor*>(u); }
};

// Going through uint16_t keeps a negative x from spreading its sign into the y half: xy(-1, 2) is
// 0x0002FFFF.
uint32_t xy(int x, int y) { return uint32_t(uint16_t(y)) << 16 | uint16_t(x); }

TEST(ActorSprites, OneStandingPartPredictsItsPacket) {
  Actor a;
  ASSERT_EQ(a.prepare(), OD_ACTOR_SPRITES_OK);
  const ActorSpriteBatch& b = a.batch;
  EXPECT_EQ(b.record_count, 1u);
  EXPECT_EQ(b.cursor_before, kPackets);
  EXPECT_EQ(b.cursor_after, kPackets + 40);
  EXPECT_EQ(b.commit_site, OD_ACTOR_SPRITES_COMMIT_SITE);
  EXPECT_EQ(b.standing_set, 1);
  EXPECT_EQ(b.standing_kind, 3);
  EXPECT_EQ(b.ground_set, 0);
  EXPECT_EQ(b.complete[1], 1);
  EXPECT_EQ(b.reads, a.reads);
  const ActorSpriteRecord& r = a.records[0];
  EXPECT_EQ(r.packet, kPackets);
  EXPECT_EQ(r.entry, a.source.s1);
  EXPECT_EQ(r.ordering_index, 1000u >> 4);
  EXPECT_EQ(r.kind, OD_ACTOR_SPRITE_STANDING);
  // Bit 4 clear swaps the x extent: corners (-8, -16), (8, -16), (8, 0),
  // (-8, 0), quad corners in the order 0, 1, 3, 2.
  const uint32_t words[9] = {0x2C808080u, xy(152, 104), 32u | 8u << 8 | 0x0041u << 16, xy(168, 104),
                             47u | 8u << 8 | 0x0005u << 16, xy(152, 120), 32u | 23u << 8, xy(168, 120),
                             47u | 23u << 8};
  // The tag is packet word 0 and is not in this array, hence k + 1 in the message. Corner (-8,
  // -16) lands on (152, 104) and corner (8, 0) on (168, 120).
  for (int k = 0; k < 9; ++k) EXPECT_EQ(r.words[k], words[k]) << "word " << k + 1;
  // Packet words 7 and 9 carry only a UV pair in their low half, so the prediction vouches for
  // those 16 bits alone; word 8 is a vertex and counts in full.
  EXPECT_EQ(r.masks[6], 0xFFFFu);
  EXPECT_EQ(r.masks[8], 0xFFFFu);
  EXPECT_EQ(r.masks[7], 0xFFFFFFFFu);
  // Four corners of four halfwords make the 32 bytes compared.
  EXPECT_EQ(std::memcmp(b.standing_expected, r.corners, 32), 0);
  EXPECT_EQ(r.corners[2].x, 8);
  EXPECT_EQ(r.corners[2].y, 0);
}

// Each edit runs on a freshly built scene that would otherwise prepare successfully, so the code
// returned belongs to that one deviation.
TEST(ActorSprites, Refusals) {
  struct Case {
    const char* name;
    void (*edit)(Actor&);
    uint32_t code;
  } cases[] = {
      {"an anchor at SZ 2816", [](Actor& a) { a.set_depth(2816); }, OD_ACTOR_SPRITES_UNSUPPORTED},
      {"a part of code 0x24", [](Actor& a) { a.w32(kParts + 16, 0x24808080); }, OD_ACTOR_SPRITES_UNSUPPORTED},
      {"the guest's matrix elsewhere", [](Actor& a) { a.w32(kDescriptor + 12 + 20, 1); }, OD_ACTOR_SPRITES_UNSUPPORTED},
      {"slot 3 below ordering index 2",
       [](Actor& a) {
         // Depth 40 gives ordering index 40 >> 4 = 2, one less than the 3 stored in the part. That
         // word is written last because set_parts() writes the part again.
         a.set_depth(40);
         a.set_parts(1, 1u << 27);
         a.w32(kParts + 20, 3);
       },
       OD_ACTOR_SPRITES_UNSUPPORTED},
      {"s1 off the anchor's entry", [](Actor& a) { a.source.s1 += 4; }, OD_ACTOR_SPRITES_DOES_NOT_FIT},
      {"packets inside the ordering table", [](Actor& a) { a.w32(OD_ACTOR_SPRITES_PACKET_CURSOR, kOrdering + 400); },
       OD_ACTOR_SPRITES_DOES_NOT_FIT},
      {"an unaligned cursor", [](Actor& a) { a.w32(OD_ACTOR_SPRITES_PACKET_CURSOR, kPackets + 2); },
       OD_ACTOR_SPRITES_DOES_NOT_FIT},
      {"another caller", [](Actor& a) { a.source.return_address = 0x80085EB0; }, OD_ACTOR_SPRITES_INVALID},
      {"the reader's token", [](Actor& a) { a.reader.sequence = 8; }, OD_ACTOR_SPRITES_READER},
      {"an unaligned actor", [](Actor& a) { a.source.s0 += 2; }, OD_ACTOR_SPRITES_RANGE},
      {"a read that fails", [](Actor& a) { a.reader.read16 = [](void*, uint32_t, uint16_t*) { return false; }; },
       OD_ACTOR_SPRITES_READ_FAILED},
  };
  for (const Case& c : cases) {
    Actor a;
    c.edit(a);
    // Filling the batch with a non-zero pattern first shows that a refusal clears it, rather than
    // leaving it as it was.
    std::memset(&a.batch, 0xA5, sizeof a.batch);
    EXPECT_EQ(a.prepare(), c.code) << c.name;
    ActorSpriteBatch zero{};
    EXPECT_EQ(std::memcmp(&a.batch, &zero, sizeof zero), 0) << c.name;
  }
}

// Two packets take 80 bytes, yet a limit exactly 80 past the cursor yields no records, while one
// more word is enough. Four packets likewise pass with 164 bytes.
TEST(ActorSprites, GroundRecordsOnlyWhenThereIsRoom) {
  struct Case {
    uint32_t room;
    uint32_t records, ground;
  } cases[] = {
      {80 + 4, 2, 0},       // two parts' packets and a word: the standing sprites only
      {80 + 80 + 4, 4, 2},  // room for the shadows as well
      {80, 0, 0},          // not even the sprites
  };
  for (const Case& c : cases) {
    Actor a;
    // Bit 2 of the part flags asks for the ground record; the one-part test above has ample room
    // but no flag, and gets none.
    a.set_parts(2, 1u << 2);
    a.w32(OD_ACTOR_SPRITES_PACKET_LIMIT, kPackets + c.room);
    ASSERT_EQ(a.prepare(), OD_ACTOR_SPRITES_OK) << c.room;
    EXPECT_EQ(a.batch.record_count, c.records) << c.room;
    uint32_t ground = 0;
    for (uint32_t k = 0; k < a.batch.record_count; ++k) {
      ground += a.records[k].kind == OD_ACTOR_SPRITE_GROUND;
      // Packets stay contiguous across both kinds, 40 bytes apart.
      EXPECT_EQ(a.records[k].packet, kPackets + 40 * k);
    }
    EXPECT_EQ(ground, c.ground) << c.room;
    EXPECT_EQ(a.batch.ground_set, c.ground ? 1 : 0) << c.room;
    if (c.ground) {
      // The two standing sprites come first, so the first shadow is record 2. Its colour is zero
      // where a standing sprite has 0x808080.
      const ActorSpriteRecord& g = a.records[2];
      EXPECT_EQ(g.words[0], 0x2C000000u);
      // The shadow's top and bottom edges are level.
      EXPECT_EQ(g.built.positions[0].screen_y, g.built.positions[1].screen_y);
      EXPECT_EQ(g.built.positions[2].screen_y, g.built.positions[3].screen_y);
      EXPECT_EQ(g.corners[0].y, 0);
    }
  }
}

TEST(ActorSprites, SlotRotations) {
  // Angles (a1, a2, a3) and where the slot turns local corner 0, (-8, -16).
  struct Case {
    // A full turn is 4096, so 1024 is 90 degrees and 2048 is 180.
    uint16_t a1, a2, a3;
    bool mirrored;
    int x, y;
  } cases[] = {
      {0, 0, 0, false, -8, -16},
      {0, 0, 1024, false, 16, -8},  // Rz(90): (x, y) -> (-y, x)
      {0, 0, 1024, true, -16, -8},  // mirrored: corner 0 is (8, -16), turned by -90
      {2048, 0, 0, false, -8, 16},  // Rx(180): y negated
  };
  for (const Case& c : cases) {
    Actor a;
    a.set_parts(1, c.mirrored ? 1u << 3 : 0);
    // The descriptor's word at 52 points to the slot table, whose entries are 8 bytes: a halfword
    // of two byte fields, then the three angles.
    a.w32(kDescriptor + 52, kSlots);
    a.w16(kSlots + 0, 0x0100);  // active, y offset 1
    a.w16(kSlots + 2, c.a1), a.w16(kSlots + 4, c.a2), a.w16(kSlots + 6, c.a3);
    ASSERT_EQ(a.prepare(), OD_ACTOR_SPRITES_OK) << c.a3;
    const ActorSpriteRecord& r = a.records[0];
    // Quad corner 0 is local corner 0; the slot moves it down by dy = 1.
    EXPECT_EQ(r.built.positions[0].screen_x, 160 + c.x) << c.a1 << " " << c.a3 << (c.mirrored ? " mirrored" : "");
    // For the unrotated case this is 120 - 16 + 1 = 105; for the mirrored one, corner (8, -16)
    // turns to (-16, -8) and lands on (144, 113).
    EXPECT_EQ(r.built.positions[0].screen_y, 120 + c.y + 1) << c.a1 << " " << c.a3;
  }
}

// With 63 parts spread over eight slots, each slot has several parts, and all but slot 0 have
// non-zero angles of their own.
TEST(ActorSprites, SixtyThreePartsInEightSlotsWithinTheBudget) {
  Actor a;
  a.set_parts(63);
  a.w32(kDescriptor + 52, kSlots);
  for (uint32_t s = 0; s < 8; ++s) {
    // Both bytes hold s + 1, from 0x0101 to 0x0808, so no slot's first halfword is zero.
    a.w16(kSlots + 8 * s, uint16_t(0x0101 * (s + 1)));
    a.w16(kSlots + 8 * s + 2, uint16_t(100 * s)), a.w16(kSlots + 8 * s + 4, uint16_t(50 * s));
    a.w16(kSlots + 8 * s + 6, uint16_t(25 * s));
  }
  ASSERT_EQ(a.prepare(), OD_ACTOR_SPRITES_OK);
  EXPECT_EQ(a.batch.record_count, 63u);
  EXPECT_LE(a.batch.reads, OD_ACTOR_SPRITES_MAX_READS);
  EXPECT_LE(a.batch.bytes_read, OD_ACTOR_SPRITES_MAX_BYTES);
  // 63 packets of 40 bytes move the cursor by 2,520, well inside the 0x10000 of room set by the
  // constructor.
  EXPECT_EQ(a.batch.cursor_after, kPackets + 63 * 40);
}

}  // namespace
