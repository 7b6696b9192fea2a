// The field character shadow session: every block reason from a fresh
// session, the first reason kept, the dominant packet's selection and the
// two access keys.
#include <gtest/gtest.h>

#include <functional>

#include "game/producers/field_character/shadow_session.h"

namespace {

using Session = FieldCharacterShadowSession;

FieldCharacterShadowScope scope(uint64_t address, uint64_t sequence, uint8_t valid = 1) {
  return FieldCharacterShadowScope{address, sequence, valid};
}

// The default start of 100 is what the finalize rows count from: the window of 3,600 ends at 3700,
// so 3699 is too early and 3701 too late.
uint32_t begin(Session* s, uint64_t address, uint64_t sequence, uint64_t start = 100) {
  const FieldCharacterShadowScope sc = scope(address, sequence);
  return field_character_shadow_begin(s, start, 0, &sc);
}

// Address and sequence must repeat those of the open scope; another sequence blocks the session
// with reason 4.
uint32_t end(Session* s, uint64_t address, uint64_t sequence) {
  const FieldCharacterShadowScope sc = scope(address, sequence);
  return field_character_shadow_end(s, &sc);
}

// The defaults form an observation that an open scope accepts, so a row needs to spell out just
// the argument it breaks. The address goes to the call separately and isn't part of the
// observation.
uint32_t packet(Session* s, uint8_t tag, uint32_t address, uint32_t packet_class = 2, uint8_t presence = 1,
                int16_t length = 10) {
  const FieldCharacterPacketObservation o{tag, presence, length, packet_class};
  return field_character_shadow_observe_packet(s, &o, address);
}

// One scope around a run of observations of one packet, n times.
void packets(Session* s, uint64_t* sequence, uint8_t tag, uint32_t address, int n) {
  // The counter moves on at begin, which is why the matching end uses *sequence - 1. A failed
  // ASSERT here leaves this helper but not the test that called it.
  ASSERT_EQ(begin(s, 0x800769C8u, (*sequence)++), 0u);
  for (int i = 0; i < n; ++i) ASSERT_EQ(packet(s, tag, address), 0u);
  ASSERT_EQ(end(s, 0x800769C8u, *sequence - 1), 0u);
}

// Observes coverage bits 0 to 3 in a scope of its own. Finalizing needs all four; with bit 3 left
// out the session blocks with reason 18.
void all_coverage(Session* s, uint64_t* sequence) {
  ASSERT_EQ(begin(s, 0x800769C8u, (*sequence)++), 0u);
  for (uint32_t bit = 0; bit < 4; ++bit) ASSERT_EQ(field_character_shadow_observe_coverage(s, bit), 0u);
  ASSERT_EQ(end(s, 0x800769C8u, *sequence - 1), 0u);
}

TEST(FieldCharacterShadowSession, EveryBlockReasonKeepsTheFirst) {
  struct Row {
    uint32_t reason;
    const char* what;
    std::function<uint32_t(Session*)> misuse;  // answers the blocking call's status
  };
  // Rows run in order of reason. The calls before the last one in a lambda are setup, and the last
  // must be the one that blocks, since its status is what the loop compares.
  const Row rows[] = {
      {1, "begin with valid 0",
       [](Session* s) {
         // Built by hand because the begin helper passes a scope with valid 1.
         const FieldCharacterShadowScope sc = scope(0x800769C8u, 1, 0);
         return field_character_shadow_begin(s, 100, 0, &sc);
       }},
      {1, "begin with sequence 0", [](Session* s) { return begin(s, 0x800769C8u, 0); }},
      {2, "begin while open", [](Session* s) { begin(s, 0x800769C8u, 1); return begin(s, 0x800769ECu, 2); }},
      {3, "end while idle", [](Session* s) { return end(s, 0x800769C8u, 1); }},
      {3, "finalize with an open scope",
       [](Session* s) { begin(s, 0x800769C8u, 1); return field_character_shadow_finalize(s, 3700); }},
      {4, "the same scope and sequence again",
       [](Session* s) {
         begin(s, 0x800769C8u, 1);
         end(s, 0x800769C8u, 1);
         // Scope 1 was closed properly, so what blocks here is the repeated sequence: an address
         // that was seen before needs a higher one.
         return begin(s, 0x800769C8u, 1);
       }},
      {4, "end with another sequence", [](Session* s) { begin(s, 0x800769C8u, 1); return end(s, 0x800769C8u, 2); }},
      {5, "end with valid 0",
       [](Session* s) {
         begin(s, 0x800769C8u, 1);
         const FieldCharacterShadowScope sc = scope(0x800769C8u, 1, 0);
         return field_character_shadow_end(s, &sc);
       }},
      {5, "authorization lost", [](Session* s) { begin(s, 0x800769C8u, 1); return field_character_shadow_auth_lost(s); }},
      {6, "an effect while idle", [](Session* s) { return field_character_shadow_observe_effect(s, 0); }},
      {6, "an access between scopes",
       [](Session* s) {
         begin(s, 0x800769C8u, 1);
         end(s, 0x800769C8u, 1);
         // The session has started but no scope is open, and that gives the same reason as an
         // observation in an idle session.
         return field_character_shadow_observe_dynamic_access(s, 0x800769C8u, 0, 4, 0);
       }},
      {7, "packet class 4", [](Session* s) { begin(s, 0x800769C8u, 1); return packet(s, 0x2C, 0x800B06E4u, 4); }},
      {7, "packet length 0",
       [](Session* s) { begin(s, 0x800769C8u, 1); return packet(s, 0x2C, 0x800B06E4u, 2, 1, 0); }},
      {7, "packet unaligned", [](Session* s) { begin(s, 0x800769C8u, 1); return packet(s, 0x2C, 0x800B06E6u); }},
      {7, "packet presence 2",
       [](Session* s) { begin(s, 0x800769C8u, 1); return packet(s, 0x2C, 0x800B06E4u, 2, 2); }},
      {8, "dynamic access of width 3",
       [](Session* s) {
         begin(s, 0x800769C8u, 1);
         return field_character_shadow_observe_dynamic_access(s, 0x800769C8u, 0, 3, 0);
       }},
      {8, "dynamic access unaligned",
       [](Session* s) {
         begin(s, 0x800769C8u, 1);
         // The address is even and the width is 2, yet the access is refused: being aligned to the
         // width is not enough, as 0x800769CA is not a multiple of 4.
         return field_character_shadow_observe_dynamic_access(s, 0x800769CAu, 0, 2, 0);
       }},
      {8, "access with store flag 2",
       [](Session* s) {
         begin(s, 0x800769C8u, 1);
         return field_character_shadow_observe_access(s, 0x800769C8u, 0, 4, 2);
       }},
      {9, "effect kind 3", [](Session* s) { begin(s, 0x800769C8u, 1); return field_character_shadow_observe_effect(s, 3); }},
      {10, "coverage bit 4",
       [](Session* s) { begin(s, 0x800769C8u, 1); return field_character_shadow_observe_coverage(s, 4); }},
      {11, "the 65th packet",
       [](Session* s) {
         begin(s, 0x800769C8u, 1);
         // Fills the table with 64 different addresses, 0x800B0000 to 0x800B00FC, so that the next
         // new one finds no room. A setup call that fails returns 99, which can't be mistaken for
         // the expected 3.
         for (uint32_t i = 0; i < 64; ++i)
           if (packet(s, 0x2C, 0x800B0000u + 4 * i) != 0) return 99u;
         return packet(s, 0x2C, 0x800B1000u);
       }},
      {12, "the 257th access",
       [](Session* s) {
         begin(s, 0x800769C8u, 1);
         // The addresses 0x80010000 to 0x800103FC make 256 separate entries. The access after the
         // loop has to use a new address, because a repeated one would raise the count of an
         // existing entry instead.
         for (uint32_t i = 0; i < 256; ++i)
           if (field_character_shadow_observe_dynamic_access(s, 0x80010000u + 4 * i, 0, 4, 0) != 0) return 99u;
         return field_character_shadow_observe_dynamic_access(s, 0x80020000u, 0, 4, 0);
       }},
      {13, "the 17th scope address",
       [](Session* s) {
         // All 16 scopes use sequence 1, which works because sequences are compared per address.
         // Each is closed again, so the 17th begin fails for lack of room and not for an open
         // scope.
         for (uint32_t i = 0; i < 16; ++i)
           if (begin(s, 0x80076000u + 4 * i, 1) != 0 || end(s, 0x80076000u + 4 * i, 1) != 0) return 99u;
         return begin(s, 0x80077000u, 1);
       }},
      {14, "a saturated effect count",
       [](Session* s) {
         begin(s, 0x800769C8u, 1);
         // The count is set directly to the largest 64-bit value, as it can't be reached by
         // counting. One more effect would wrap it to 0; the session blocks instead.
         s->effect_counts[1] = ~uint64_t{0};
         return field_character_shadow_observe_effect(s, 1);
       }},
      {14, "a saturated access count",
       [](Session* s) {
         begin(s, 0x800769C8u, 1);
         // This first access creates entry 0, whose count the next line overwrites. The last call
         // repeats address, value, width and store flag exactly, so it finds that entry instead of
         // adding another.
         field_character_shadow_observe_access(s, 0x800769C8u, 7, 4, 1);
         s->accesses[0].count = ~uint64_t{0};
         return field_character_shadow_observe_access(s, 0x800769C8u, 7, 4, 1);
       }},
      {15, "finalize at start + 3,599",
       [](Session* s) { begin(s, 0x800769C8u, 1); end(s, 0x800769C8u, 1); return field_character_shadow_finalize(s, 3699); }},
      {15, "finalize below the start",
       [](Session* s) { begin(s, 0x800769C8u, 1); end(s, 0x800769C8u, 1); return field_character_shadow_finalize(s, 99); }},
      {16, "finalize at start + 3,601",
       [](Session* s) { begin(s, 0x800769C8u, 1); end(s, 0x800769C8u, 1); return field_character_shadow_finalize(s, 3701); }},
      {17, "finalize with a packet seen 999 times",
       [](Session* s) {
         uint64_t seq = 1;
         packets(s, &seq, 0x2C, 0x800B06E4u, 999);
         // Full coverage leaves the packet count, one short of 1,000, as the one thing that is
         // missing.
         all_coverage(s, &seq);
         return field_character_shadow_finalize(s, 3700);
       }},
      {18, "finalize with three coverage bits",
       [](Session* s) {
         uint64_t seq = 1;
         packets(s, &seq, 0x2C, 0x800B06E4u, 1000);
         // The packets helper has moved seq on to 2. Begin and end both use that value, and the
         // packet count is already high enough, so the absent bit 3 decides the result.
         begin(s, 0x800769C8u, seq);
         for (uint32_t bit = 0; bit < 3; ++bit) field_character_shadow_observe_coverage(s, bit);
         end(s, 0x800769C8u, seq);
         return field_character_shadow_finalize(s, 3700);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // One static session serves all rows, so the init below must clear the blocked state and the
    // tables left by the row before.
    static Session s;
    ASSERT_EQ(field_character_shadow_init(&s), 0u);
    EXPECT_EQ(r.misuse(&s), 3u);
    // Blocked is final: later calls answer 3 and the first reason stays.
    EXPECT_EQ(begin(&s, 0x80070000u, 50), 3u);
    // Effect kind 9 would give reason 9 by itself, so this call would show a session that
    // overwrites its first reason.
    EXPECT_EQ(field_character_shadow_observe_effect(&s, 9), 3u);
    EXPECT_EQ(field_character_shadow_auth_lost(&s), 3u);
    // 3700 is the right moment for a session started at 100; the block alone makes this fail.
    EXPECT_EQ(field_character_shadow_finalize(&s, 3700), 3u);
    static FieldCharacterShadowSnapshot snap;
    // A snapshot still succeeds on a blocked session, and it is the way to read the reason.
    ASSERT_EQ(field_character_shadow_snapshot(&s, &snap), 0u);
    EXPECT_EQ(snap.state, uint32_t{FIELD_CHARACTER_SHADOW_BLOCKED});
    EXPECT_EQ(snap.reason, r.reason);
    EXPECT_EQ(snap.packet_selected, 0u);
  }
}

TEST(FieldCharacterShadowSession, FinalizeSelectsTheDominantPacket) {
  static Session s;
  field_character_shadow_init(&s);
  uint64_t seq = 1;
  // Equal counts of 1,000: the smaller tag wins whatever the order seen.
  packets(&s, &seq, 3, 0x800B06E4u, 1000);
  packets(&s, &seq, 2, 0x800B070Cu, 1000);
  packets(&s, &seq, 0x2C, 0x800B0734u, 999);
  all_coverage(&s, &seq);
  ASSERT_EQ(field_character_shadow_finalize(&s, 100 + OD_FIELD_CHARACTER_SHADOW_WINDOW), 0u);
  static FieldCharacterShadowSnapshot snap;
  ASSERT_EQ(field_character_shadow_snapshot(&s, &snap), 0u);
  EXPECT_EQ(snap.state, uint32_t{FIELD_CHARACTER_SHADOW_FINALIZED});
  EXPECT_EQ(snap.packet_selected, 1u);
  EXPECT_EQ(snap.selected.tag, 2u);
  EXPECT_EQ(snap.selected.packet_address, 0x800B070Cu);
  EXPECT_EQ(snap.selected.scope_address, 0x800769C8u);
  EXPECT_EQ(snap.selected_count, 1000u);
  EXPECT_EQ(snap.finalize_count, 3700u);
  EXPECT_EQ(snap.start_count, 100u);
  // A finalized session answers begin with 2 and keeps its selection.
  EXPECT_EQ(begin(&s, 0x800769C8u, seq), 2u);
  EXPECT_EQ(field_character_shadow_finalize(&s, 3700), 2u);
  // An observation is still a misuse.
  EXPECT_EQ(field_character_shadow_observe_effect(&s, 0), 3u);
  field_character_shadow_snapshot(&s, &snap);
  EXPECT_EQ(snap.reason, 6u);
}

TEST(FieldCharacterShadowSession, AccessKeysAndScopes) {
  static Session s;
  field_character_shadow_init(&s);
  ASSERT_EQ(begin(&s, 0x800769C8u, 5, 42), 0u);
  // Dynamic accesses ignore the value; keyed accesses do not.
  EXPECT_EQ(field_character_shadow_observe_dynamic_access(&s, 0x800769C8u, 1, 4, 0), 0u);
  EXPECT_EQ(field_character_shadow_observe_dynamic_access(&s, 0x800769C8u, 2, 4, 0), 0u);
  // The two calls before this differ in value alone and share one entry with count 2. The store
  // flag is part of the key, so this call adds a second entry.
  EXPECT_EQ(field_character_shadow_observe_dynamic_access(&s, 0x800769C8u, 2, 4, 1), 0u);
  EXPECT_EQ(field_character_shadow_observe_access(&s, 0x800769CCu, 1, 2, 0), 0u);
  EXPECT_EQ(field_character_shadow_observe_access(&s, 0x800769CCu, 2, 2, 0), 0u);
  // With presence 1, a length of 0 would block with reason 7.
  EXPECT_EQ(packet(&s, 0x2C, 0x800B06E4u, 2, 0, 0), 0u);  // presence 0: ignored, whatever else
  EXPECT_EQ(field_character_shadow_observe_effect(&s, 2), 0u);
  ASSERT_EQ(end(&s, 0x800769C8u, 5), 0u);
  // A later scope of the same address needs a higher sequence; the start stays.
  ASSERT_EQ(begin(&s, 0x800769C8u, 6, 900), 0u);
  ASSERT_EQ(end(&s, 0x800769C8u, 6), 0u);
  static FieldCharacterShadowSnapshot snap;
  field_character_shadow_snapshot(&s, &snap);
  EXPECT_EQ(snap.state, uint32_t{FIELD_CHARACTER_SHADOW_COLLECTING});
  EXPECT_EQ(snap.start_count, 42u);
  // Two entries from the three dynamic accesses and two from the keyed ones, whose values 1 and 2
  // keep them apart.
  EXPECT_EQ(snap.accesses_used, 4u);
  EXPECT_EQ(snap.accesses[0].count, 2u);
  EXPECT_EQ(snap.accesses[0].value, 1u);  // the first value seen
  EXPECT_EQ(snap.accesses[1].store, 1u);
  EXPECT_EQ(snap.accesses[2].value, 1u);
  EXPECT_EQ(snap.accesses[3].value, 2u);
  EXPECT_EQ(snap.packets_used, 0u);
  EXPECT_EQ(snap.effect_counts[2], 1u);
  // The second begin reused the entry of its address, so one slot serves both sequences.
  EXPECT_EQ(snap.scopes_used, 1u);
  // Auth lost on an idle session is a wrong state, not a block; nulls change nothing.
  field_character_shadow_init(&s);
  EXPECT_EQ(field_character_shadow_auth_lost(&s), 2u);
  EXPECT_EQ(field_character_shadow_finalize(&s, 3600), 2u);
  EXPECT_EQ(field_character_shadow_begin(nullptr, 0, 0, nullptr), 1u);
  EXPECT_EQ(field_character_shadow_snapshot(&s, nullptr), 1u);
  EXPECT_EQ(field_character_shadow_observe_packet(&s, nullptr, 0), 1u);
  field_character_shadow_snapshot(&s, &snap);
  // The wrong-state answers of 2 and the null answers of 1 must leave the session idle, unlike a
  // misuse, which answers 3 and blocks.
  EXPECT_EQ(snap.state, uint32_t{FIELD_CHARACTER_SHADOW_IDLE});
}

}  // namespace
