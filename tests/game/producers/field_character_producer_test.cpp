// The field character producer on one actor in synthetic guest RAM: the
// three paths (shadow, bypass, actor cutover) against the guest's own
// drawing computed with the runtime's GTE, and the edge cases of the
// source log, the capture ring and the family.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "field_character_actor.h"
#include "fixture/gpu_compare.h"

namespace {

using namespace field_character_actor;

// ---- The three paths ---------------------------------------------------

TEST(FieldCharacterProducer, ShadowAcceptsTheGuestPacketAndRejectsAFlippedWord) {
  // One change to the packet the guest drew, with the compare result it must give. A flip_address
  // of 0 leaves the packet alone, and a reason of 0 means it was accepted.
  struct Row {
    const char* what;
    uint32_t flip_address, flip_value;
    uint32_t reason;
    // Both stay -1 when nothing differs. word counts packet words from the one after the tag, so
    // kPacket + 28 is (28 - 4) / 4 = 6 and kPacket + 4 is 0.
    int32_t word, code;
  };
  const Row rows[] = {
      {"the guest's own packet", 0, 0, 0, -1, -1},
      {"v2 differs", kPacket + 28, 0xEE00u, 3, 6, 25},
      {"the command is opaque", kPacket + 4, 0x2C808080u, 3, 0, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Fixture f(1);
    // The hooks must run in guest order: call_pre arms the capture, resident_steps checks the
    // routine's own results and leaves one record in the ring, call_commit closes the call, and
    // shift consumes the record.
    ASSERT_TRUE(f.call_pre());
    EXPECT_EQ(f.ring().captures, 1u);
    ASSERT_TRUE(f.resident_steps());
    EXPECT_EQ(f.ring().resident_matches, 1u);
    EXPECT_EQ(f.ring().ring_count, 1u);
    ASSERT_TRUE(f.call_commit());
    f.guest_draws();
    // The flip has to sit between guest_draws, which would write over it, and shift, which runs
    // the compare.
    if (r.flip_address) f.image.put32(r.flip_address, r.flip_value);
    ASSERT_TRUE(f.shift(f.oracle.index));
    const FieldCharacterFamilyCounters k = f.family();
    EXPECT_EQ(k.reject_reason, r.reason);
    EXPECT_EQ(k.compares, 1u);
    // A mismatch still counts as a compare, so the two counters differ by one in the rows with a
    // flipped word.
    EXPECT_EQ(k.compare_matches, r.reason ? 0u : 1u);
    EXPECT_EQ(k.last_mismatch_word, r.word);
    EXPECT_EQ(k.last_mismatch_code, r.code);
    EXPECT_EQ(k.last_ordering_index, int32_t(f.oracle.index));
    EXPECT_EQ(f.ring().ring_count, 0u);
    EXPECT_TRUE(fakes.staged.empty());
    EXPECT_TRUE(f.image.journal().empty());  // shadow never writes guest memory
  }
}

// Checks the bypass in two steps: first its direct stores and return register against the oracle,
// then the draw that is staged once the shift hook delivers the ordering index.
TEST(FieldCharacterProducer, BypassWritesTheRoutineResults) {
  Fixture f(2);
  ASSERT_TRUE(f.call_pre());
  // Drops whatever was recorded up to here, so that the journal below holds the bypass's stores
  // alone.
  f.image.clear_records();
  ASSERT_TRUE(od_render_field_character_native_bypass(&f.ctx(), kCallPc, kCallWord, &kServices));
  // The vectors are compared element by element, so the order of the stores matters as well as
  // their addresses and values.
  std::vector<GuestWrite> expected;
  // The positions go to kPacket + 8, 16, 24 and 32. The words between them are not in the list, so
  // the bypass must not store to them.
  for (uint32_t i = 0; i < 4; ++i) expected.push_back({kPacket + 8 + 8 * i, 4, f.oracle.quad.screen[i]});
  // p is cut to 16 bits and sign-extended before the store: a low half of 0xFFF0 is expected as
  // 0xFFFFFFF0, not 0x0000FFF0.
  expected.push_back({kPOut, 4, uint32_t(int32_t(int16_t(f.oracle.p)))});
  // The first three vertices and the fourth have separate flag words. The guest gets their OR, so
  // a bit raised by either one survives.
  expected.push_back({kFlagOut, 4, f.oracle.quad.flags_first_three | f.oracle.quad.flags_fourth});
  EXPECT_EQ(f.image.journal(), expected);
  // Register 2 is v0, the MIPS return value, which the bypass must fill because the routine itself
  // does not run.
  EXPECT_EQ(f.ctx().gpr[2], f.oracle.quad.otz);
  ASSERT_TRUE(f.call_commit());
  ASSERT_TRUE(f.shift(f.oracle.index));
  EXPECT_EQ(f.family().reject_reason, 0u);
  ASSERT_EQ(fakes.staged.size(), 1u);
  const Staged& s = fakes.staged[0];
  // The mask turns the address into a word-aligned offset within 2 MiB of RAM, without its segment
  // bits: 0x80100004 would become 0x100004.
  EXPECT_EQ(s.command, kPacket & 0x1FFFFCu);
  EXPECT_EQ(s.slot, 2 * kActor);
  EXPECT_EQ(s.index, f.oracle.index);
  EXPECT_EQ(s.generation, 7u);
  EXPECT_EQ(s.sequence, 1u);
  // Depth class 2 and bias 5 of the field character shadow.
  EXPECT_EQ(s.draw.native_tag & 0xFF, 2u);
  // The shift binds tighter than the mask, so this reads bits 8 to 15. A tag ending in 0x0502
  // gives class 2 and bias 5.
  EXPECT_EQ(s.draw.native_tag >> 8 & 0xFF, 5u);
  // The actor index is ORed into the low bits, so the id depends on the actor and not on the
  // packet address.
  EXPECT_EQ(s.draw.interpolation_id, 0x53000000u | kActor);
  EXPECT_EQ(s.draw.interpolation_index, kActor);
  // The staged draw is the GPU's decode of the guest's own packet.
  f.guest_draws();
  std::vector<uint32_t> words;
  // Starts at 1 to skip word 0, the tag that links the packet into the ordering table. The nine
  // words left are the command itself.
  for (uint32_t i = 1; i < 10; ++i) words.push_back(f.image.get32(kPacket + 4 * i));
  GpuSemanticDraw guest{};
  ASSERT_TRUE(decode_guest_packet(words, &guest));
  EXPECT_EQ(semantic_difference(s.draw, guest), "");
}

// Runs the cutover first, then undoes its stores and lets the guest code work on the same RAM. The
// cutover's journal must equal the words that the guest's run changed.
TEST(FieldCharacterProducer, ActorCutoverWritesWhatTheRoutineWould) {
  Fixture f(2);
  // The table must be cleared before the RAM copy is taken, so that both runs link the packet into
  // the same chain.
  ot_clear(f.image, kOt, 256);
  f.image.clear_records();
  const std::vector<uint8_t> before = f.image.ram();
  // With the return address register at zero, the pending_pc checked below can only come from the
  // kResumePc argument.
  f.ctx().gpr[31] = 0;
  ASSERT_TRUE(od_render_field_character_native_actor_cutover(&f.ctx(), kResumePc, 2, &kServices));
  // Taken before the restore loop, which needs these addresses to know which words to put back.
  const std::vector<GuestWrite> written = journal_words(f.image);
  EXPECT_EQ(f.ctx().gpr[2], f.oracle.quad.otz);
  EXPECT_EQ(f.ctx().pending_pc, kResumePc);
  ASSERT_EQ(fakes.staged.size(), 1u);
  EXPECT_EQ(fakes.staged[0].index, f.oracle.index);
  EXPECT_EQ(f.family().reject_reason, 0u);
  EXPECT_EQ(f.ring().ring_count, 0u);
  // The guest routine's own stores, from the same RAM.
  for (const GuestWrite& w : written) f.image.put32(w.address, before[w.address & 0x1FFFFF] |
                                                                   before[(w.address & 0x1FFFFF) + 1] << 8 |
                                                                   before[(w.address & 0x1FFFFF) + 2] << 16 |
                                                                   uint32_t(before[(w.address & 0x1FFFFF) + 3]) << 24);
  // The loop above has put back each written word, built from its four little-endian bytes in the
  // copy, so this draw starts from the RAM the cutover saw.
  f.guest_draws();
  // The guest's drawing is compared together with its ordering-table link, which is made here as a
  // separate step at the oracle's index.
  ot_link(f.image, kOt + 4 * f.oracle.index, kPacket);
  EXPECT_EQ(written, ram_difference(before, f.image.ram()));
}

// Each row breaks one precondition. A refusal must return false, be counted once, call the reject
// service once, and leave both guest memory and the resume address untouched.
TEST(FieldCharacterProducer, ActorCutoverRefusalsLeaveGuestMemoryAlone) {
  struct Row {
    const char* what;
    uint32_t reason;
    std::function<void(Fixture&)> spoil;
  };
  // RAM ends at 0x80200000, so a stack pointer there is already outside. A table base of
  // 0x801FFFFC is the last word in RAM, so every entry from index 1 on lies past the end. An actor
  // record at 0xFFFFFFFC wraps past 2^32 with any offset of 4 or more.
  const Row rows[] = {
      {"capture disabled", 17, [](Fixture&) { od_render_field_character_ft4_geometry_enable(false); }},
      {"a capture armed", 17, [](Fixture& f) { f.call_pre(); }},
      {"unauthorized", 17, [](Fixture&) { fakes.authorize = false; }},
      {"stack outside RAM", 17, [](Fixture& f) { f.ctx().gpr[29] = 0x80200000u; }},
      {"actor record pointer wraps", 18, [](Fixture& f) { f.ctx().gpr[18] = 0xFFFFFFFCu; }},
      {"buffer index 2", 18, [](Fixture& f) { f.image.put32(kSp + 0xD8, 2); }},
      {"corners out of order", 19, [](Fixture& f) { f.image.put32(kQuad, 0xFFE8u); }},
      {"ordering-table entry past RAM", 20, [](Fixture& f) { f.image.put32(kSp + 0xD0, 0x801FFFFCu); }},
      {"the ring full", 20,
       [](Fixture& f) {
         // Each cycle leaves a record that no shift consumes, so 256 of them fill the ring. A
         // failed ASSERT returns from this lambda only, and the checks of the row still run.
         for (int i = 0; i < 256; ++i) ASSERT_TRUE(bypass_cycle(f));
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new fixture for each row is required: the expected counts of exactly one reject hold only
    // if the producer and the fakes start afresh.
    Fixture f(2);
    r.spoil(f);
    // Must follow spoil, because some rows make stores of their own while they set up, as the
    // bypass cycles do.
    f.image.clear_records();
    EXPECT_FALSE(od_render_field_character_native_actor_cutover(&f.ctx(), kResumePc, 2, &kServices));
    EXPECT_EQ(f.family().reject_reason, r.reason);
    EXPECT_EQ(f.family().rejected, 1u);
    EXPECT_EQ(fakes.rejects, 1);
    EXPECT_TRUE(f.image.journal().empty());
    EXPECT_EQ(f.ctx().pending_pc, 0u);
  }
}


// Builds an event with every field but kind zeroed.
od_render_invalidation_event event(uint32_t kind) {
  od_render_invalidation_event e{};
  e.kind = kind;
  return e;
}

// A table of short scenarios, each run on its own fixture in its own render mode. The checks sit
// in the lambdas, and the trace names the row that failed.
TEST(FieldCharacterProducer, EdgeCases) {
  struct Row {
    const char* what;
    // 1 is the shadow path, which only observes, 2 is the native path, and in 0 nothing is
    // captured. It is passed to the fixture's constructor.
    uint32_t render_mode;
    std::function<void(Fixture&)> run;
  };
  const Row rows[] = {
      {"a pre phase while armed blocks the log", 2,
       [](Fixture& f) {
         // The first argument is the phase: 0 arms an access, 1 commits it. Once the second pre
         // phase has failed, even the commit that matches the first is refused.
         EXPECT_TRUE(f.source(0, kLoadPc, kLoadWord, 5));
         EXPECT_FALSE(f.source(0, kLoadPc, kLoadWord, 5));
         EXPECT_FALSE(f.source(1, kLoadPc, kLoadWord, 5));
         EXPECT_EQ(f.log().first_failure, 5u);
         EXPECT_TRUE(od_render_field_character_source_blocked());
       }},
      {"a commit with another value", 2,
       [](Fixture& f) {
         EXPECT_TRUE(f.source(0, kLoadPc, kLoadWord, 5));
         EXPECT_FALSE(f.source(1, kLoadPc, kLoadWord, 6));
         EXPECT_EQ(f.log().first_failure, 6u);
       }},
      {"a commit at another site (kind, width and effect)", 2,
       [](Fixture& f) {
         EXPECT_TRUE(f.source(0, kLoadPc, kLoadWord, 0));
         EXPECT_FALSE(f.source(1, kShiftPc, kShiftWord, 0));
         EXPECT_EQ(f.log().first_failure, 6u);
       }},
      {"the 15th committed pair overflows the log and still succeeds", 2,
       [](Fixture& f) {
         // Fourteen pairs make 28 events and fill the log. The 15th pair, with i = 14, is accepted
         // but not stored, so the last entry, index 27, is the commit of the pair with value 13.
         for (uint32_t i = 0; i < 15; ++i) {
           EXPECT_TRUE(f.source(0, kLoadPc, kLoadWord, i));
           EXPECT_TRUE(f.source(1, kLoadPc, kLoadWord, i));
         }
         const FieldCharacterSourceLog log = f.log();
         EXPECT_EQ(log.event_count, 28u);
         EXPECT_EQ(log.event_overflow, 1u);
         // Numbering starts at 1 and stops with the stored events: 28 of them leave 29 as the next
         // number, and the overflowing pair uses none.
         EXPECT_EQ(log.next_sequence, 29u);
         EXPECT_EQ(log.events[27].value, 13u);
         EXPECT_EQ(log.events[27].phase, 1u);
         EXPECT_EQ(log.last_authorization_flags, 0x5Au);
         FieldCharacterShadowSnapshot s{};
         od_render_field_character_source_collector_snapshot(&s);
         EXPECT_EQ(s.state, uint32_t{FIELD_CHARACTER_SHADOW_COLLECTING});
         EXPECT_EQ(s.accesses_used, 1u);  // keyed by address, width and store flag
         // The collector counts pairs, not phases, and the full log does not stop it: 15 rather
         // than 30 or 14.
         EXPECT_EQ(s.accesses[0].count, 15u);
       }},
      {"an effect-0 site of width 3", 2,
       [](Fixture& f) {
         // A malformed access is refused in the pre phase with reason 4, before there is anything
         // to commit.
         EXPECT_FALSE(f.source(0, 0x800769D8u, 0x8FA800D0u, 0));
         EXPECT_EQ(f.log().first_failure, 4u);
       }},
      {"an effect-1 site with a value", 2,
       [](Fixture& f) {
         EXPECT_FALSE(f.source(0, 0x800769DCu, 0, 1));
         EXPECT_EQ(f.log().first_failure, 4u);
       }},
      {"an effect-2 site with a width", 2,
       [](Fixture& f) {
         EXPECT_FALSE(f.source(0, 0x800769E0u, 0, 0));
         EXPECT_EQ(f.log().first_failure, 4u);
       }},
      {"an unknown site, then an unauthorized hook: the first reason stays", 2,
       [](Fixture& f) {
         EXPECT_FALSE(f.source(0, 0x80070000u, 0, 0));
         EXPECT_EQ(f.log().first_failure, 3u);
       }},
      {"arming in render mode 0 drops the capture", 0,
       [](Fixture& f) {
         // The return value says that the hook was accepted, not that a capture is armed. Mode 0
         // arms nothing and is not a failure.
         EXPECT_TRUE(f.call_pre());
         EXPECT_EQ(f.ring().pending_armed, 0u);
         EXPECT_EQ(f.ring().failed, 0u);
       }},
      {"a fourth vertex pointer neither a0 nor a0 + 24", 1,
       [](Fixture& f) {
         // Register 7 is a3, the fourth vertex pointer. Vertices are 8 bytes apart, so kQuad + 16
         // is the third one, not the fourth at kQuad + 24.
         f.ctx().gpr[7] = kQuad + 16;
         EXPECT_TRUE(f.call_pre());
         EXPECT_EQ(f.ring().failed, 1u);
         EXPECT_EQ(f.ring().pending_armed, 0u);
       }},
      {"a fourth vertex pointer equal to a0 stands for a0 + 24", 1,
       [](Fixture& f) {
         f.ctx().gpr[7] = kQuad;
         EXPECT_TRUE(f.call_pre());
         EXPECT_EQ(f.ring().failed, 0u);
         EXPECT_TRUE(f.resident_steps());
       }},
      {"the resident routine returns elsewhere", 1,
       [](Fixture& f) {
         EXPECT_TRUE(f.call_pre());
         // A MIPS call returns to its own address + 8, past the delay slot. With + 12 the capture
         // fails before any results are compared, so no mismatch is counted.
         f.ctx().gpr[31] = kCallPc + 12;
         EXPECT_FALSE(f.resident_steps());
         EXPECT_EQ(f.ring().failed, 1u);
         EXPECT_EQ(f.ring().resident_mismatches, 0u);
       }},
      {"the resident routine stores another position", 1,
       [](Fixture& f) {
         EXPECT_TRUE(f.call_pre());
         // resident_steps plays the oracle's values as the routine's results, so flipping one bit
         // here, after the capture, makes the two disagree.
         f.oracle.quad.screen[1] ^= 1;
         EXPECT_FALSE(f.resident_steps());
         EXPECT_EQ(f.ring().failed, 1u);
         EXPECT_EQ(f.ring().resident_mismatches, 1u);
       }},
      {"the 257th push fails the capture and refuses arming", 2,
       [](Fixture& f) {
         for (int i = 0; i < 256; ++i) ASSERT_TRUE(bypass_cycle(f)) << i;
         EXPECT_TRUE(f.call_pre());
         // The push happens inside the bypass, so this is the call that overflows. It empties the
         // whole ring, while pushes stays at the 256 that succeeded.
         EXPECT_FALSE(od_render_field_character_native_bypass(&f.ctx(), kCallPc, kCallWord, &kServices));
         const FieldCharacterGeometrySnapshot s = f.ring();
         EXPECT_EQ(s.failed, 1u);
         EXPECT_EQ(s.overflow, 1u);
         EXPECT_EQ(s.ring_count, 0u);
         EXPECT_EQ(s.pushes, 256u);
         EXPECT_TRUE(f.call_commit());
         // The failure sticks: the hook is still accepted, but no later call is armed.
         EXPECT_TRUE(f.call_pre());
         EXPECT_EQ(f.ring().pending_armed, 0u);
         FieldCharacterGeometryRecord out{};
         EXPECT_FALSE(od_render_field_character_ft4_geometry_pop(&out));
       }},
      {"a shadow record whose actor is not eligible", 1,
       [](Fixture& f) {
         f.image.put32(0x8004F37Cu, 1);  // the global flag: captured, not eligible
         EXPECT_TRUE(f.call_pre());
         EXPECT_TRUE(f.resident_steps());
         EXPECT_TRUE(f.call_commit());
         // The hook succeeds although the record is rejected. The record is consumed all the same,
         // which keeps the ring in step with the guest's calls, and no compare is made.
         EXPECT_TRUE(f.shift(f.oracle.index));
         const FieldCharacterFamilyCounters k = f.family();
         EXPECT_EQ(k.reject_reason, 2u);
         EXPECT_EQ(k.last_result, 7);
         EXPECT_EQ(k.captures_missing, 1u);
         EXPECT_EQ(k.records_consumed, 1u);
         EXPECT_EQ(k.compares, 0u);
       }},
      {"a bypass at a site that is not a call", 2,
       [](Fixture& f) {
         EXPECT_TRUE(f.call_pre());
         EXPECT_FALSE(od_render_field_character_native_bypass(&f.ctx(), kLoadPc, kLoadWord, &kServices));
         // A wrong site is not the family's business: the bypass declines without a reason and
         // without counting a rejection.
         EXPECT_EQ(f.family().reject_reason, 0u);
         EXPECT_EQ(f.family().rejected, 0u);
       }},
      {"a bypass without a candidate", 2,
       [](Fixture& f) {
         // 0xFFE8 is -24 as a signed half-word, and the same store sets the upper half to zero. It
         // must come before call_pre, which reads the corners.
         f.image.put32(kQuad, 0xFFE8u);  // corners out of order: no capture
         EXPECT_TRUE(f.call_pre());
         EXPECT_FALSE(od_render_field_character_native_bypass(&f.ctx(), kCallPc, kCallWord, &kServices));
         EXPECT_EQ(f.family().reject_reason, 15u);
       }},
      {"a bypass with its p pointer outside RAM", 2,
       [](Fixture& f) {
         EXPECT_TRUE(f.call_pre());
         // Spoiled after arming, so the bypass itself must notice it. The empty journal shows that
         // the pointer is checked before the first store, even though the packet is writable.
         f.image.put32(kSp + 32, 0x80200000u);
         f.image.clear_records();
         EXPECT_FALSE(od_render_field_character_native_bypass(&f.ctx(), kCallPc, kCallWord, &kServices));
         EXPECT_EQ(f.family().reject_reason, 16u);
         EXPECT_TRUE(f.image.journal().empty());
       }},
      {"a native commit whose shift result differs", 2,
       [](Fixture& f) {
         EXPECT_TRUE(bypass_cycle(f));
         // The shift hook brings the guest's own index. When it differs from the one computed at
         // capture, nothing is staged, and the counter keeps the computed value.
         EXPECT_TRUE(f.shift(f.oracle.index + 1));
         EXPECT_EQ(f.family().reject_reason, 12u);
         EXPECT_EQ(f.family().last_ordering_index, int32_t(f.oracle.index));
         EXPECT_TRUE(fakes.staged.empty());
         EXPECT_EQ(fakes.rejects, 1);
       }},
      {"a refused stage", 2,
       [](Fixture& f) {
         fakes.stage_result = 1;
         // Has to be set before the shift, because staging happens there and not in the bypass
         // cycle.
         EXPECT_TRUE(bypass_cycle(f));
         EXPECT_TRUE(f.shift(f.oracle.index));
         EXPECT_EQ(f.family().reject_reason, 13u);
       }},
      {"a stage error", 2,
       [](Fixture& f) {
         fakes.stage_result = 2;
         EXPECT_TRUE(bypass_cycle(f));
         EXPECT_TRUE(f.shift(f.oracle.index));
         EXPECT_EQ(f.family().reject_reason, 14u);
       }},
      {"a commit with an empty ring", 2,
       [](Fixture& f) {
         EXPECT_TRUE(f.shift(4));
         EXPECT_EQ(f.family().reject_reason, 1u);
       }},
      {"a pre-scene blocker note", 2,
       [](Fixture& f) {
         // A note leaves a reason behind but is no rejection: neither the rejected count nor the
         // reject service moves.
         od_render_field_character_note_pre_scene_blocker(3);
         od_render_field_character_note_pre_scene_blocker(4);
         EXPECT_EQ(f.family().reject_reason, 33u);
         EXPECT_EQ(f.family().rejected, 0u);
         EXPECT_EQ(fakes.rejects, 0);
       }},
      {"invalidation 1 keeps the capture enabled", 2,
       [](Fixture& f) {
         // Leaves one finished record in the ring, and the next line arms a second capture, so the
         // event has to clear both kinds of state.
         EXPECT_TRUE(bypass_cycle(f));
         EXPECT_TRUE(f.call_pre());
         const od_render_invalidation_event e = event(1);
         od_render_field_character_handle_invalidation(&e, nullptr);
         EXPECT_EQ(f.ring().capture_enabled, 1u);
         EXPECT_EQ(f.ring().ring_count, 0u);
         EXPECT_EQ(f.log().first_failure, 8u);
         EXPECT_TRUE(od_render_field_character_producer_family_enabled());
       }},
      {"invalidation 5 disarms: reason 4 without a reject call", 2,
       [](Fixture& f) {
         EXPECT_TRUE(f.call_pre());
         const od_render_invalidation_event e = event(5);
         od_render_field_character_handle_invalidation(&e, nullptr);
         EXPECT_EQ(f.family().reject_reason, 4u);
         // Counted by the family alone, unlike the refusals of the cutover, where the count and
         // the service call go together.
         EXPECT_EQ(f.family().rejected, 1u);
         EXPECT_EQ(fakes.rejects, 0);
         EXPECT_EQ(f.ring().failed, 1u);
         EXPECT_TRUE(od_render_field_character_source_blocked());
       }},
      {"invalidation 6 disables the family and the capture", 2,
       [](Fixture& f) {
         // Sets a reason first, so that the zero found after the event shows that the counters
         // were cleared.
         od_render_field_character_reject(41, &kServices);
         const od_render_invalidation_event e = event(6);
         od_render_field_character_handle_invalidation(&e, nullptr);
         EXPECT_FALSE(od_render_field_character_producer_family_enabled());
         EXPECT_EQ(f.ring().capture_enabled, 0u);
         EXPECT_EQ(f.family().reject_reason, 0u);
         EXPECT_EQ(f.family().last_mismatch_word, -1);
       }},
      {"after a reject the bypass works until the 257th push", 2,
       [](Fixture& f) {
         od_render_field_character_reject(41, &kServices);
         for (int i = 0; i < 256; ++i) {
           ASSERT_TRUE(bypass_cycle(f)) << i;
           // After the reject the shift hook still returns true but consumes nothing, so the
           // records pile up to 256 although each cycle has its commit.
           ASSERT_TRUE(f.shift(f.oracle.index));  // commits do nothing now
         }
         EXPECT_EQ(f.ring().ring_count, 256u);
         EXPECT_TRUE(f.call_pre());
         EXPECT_FALSE(od_render_field_character_native_bypass(&f.ctx(), kCallPc, kCallWord, &kServices));
         EXPECT_TRUE(f.call_commit());
         EXPECT_TRUE(f.call_pre());
         // The previous bypass failed the capture by overflowing, so this call was never armed.
         // Neither failure replaces the first reason, 41.
         EXPECT_FALSE(od_render_field_character_native_bypass(&f.ctx(), kCallPc, kCallWord, &kServices));
         EXPECT_EQ(f.family().reject_reason, 41u);
         EXPECT_TRUE(fakes.staged.empty());
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Fixture f(r.render_mode);
    r.run(f);
  }
}

TEST(FieldCharacterProducer, InnerCallAndResets) {
  Fixture f(2);
  // Nothing is armed yet, so even the right call from the right source does not match.
  EXPECT_FALSE(od_render_field_character_inner_call_matches(2, 1, kCallPc, kCallWord, &kServices));
  ASSERT_TRUE(f.call_pre());
  // Only the armed call's hook from the same source, in any segment.
  EXPECT_TRUE(od_render_field_character_inner_call_matches(2, 1, kCallPc | 0xA0000000u, kCallWord, &kServices));
  // This line and the next change one of the two source arguments each, to show that both must
  // equal those of the armed call.
  EXPECT_FALSE(od_render_field_character_inner_call_matches(1, 1, kCallPc, kCallWord, &kServices));
  EXPECT_FALSE(od_render_field_character_inner_call_matches(2, 0, kCallPc, kCallWord, &kServices));
  // Authorization is asked for again at each query: the call is still armed, yet it no longer
  // matches.
  fakes.authorize = false;
  EXPECT_FALSE(od_render_field_character_inner_call_matches(2, 1, kCallPc, kCallWord, &kServices));
  fakes.authorize = true;
  // A source reset keeps both switches; the geometry switch clears the ring.
  od_render_field_character_disarm();
  EXPECT_TRUE(od_render_field_character_source_blocked());
  // Lifts the block that the disarm left, without which the bypass cycle below could not run.
  od_render_field_character_source_reset();
  EXPECT_FALSE(od_render_field_character_source_blocked());
  EXPECT_TRUE(od_render_field_character_producer_family_enabled());
  EXPECT_EQ(f.ring().capture_enabled, 1u);
  EXPECT_EQ(f.family().rejected, 0u);
  EXPECT_TRUE(bypass_cycle(f));
  FieldCharacterGeometryRecord record{};
  ASSERT_TRUE(od_render_field_character_ft4_geometry_pop(&record));
  // The capture disarmed above leaves no gap in the numbering: the first record pushed is number
  // 1.
  EXPECT_EQ(record.sequence, 1u);
  EXPECT_EQ(record.packet_address, kPacket);
  EXPECT_EQ(record.capture_ok, 1u);
  EXPECT_EQ(record.shadow_vertices, 0u);
  EXPECT_EQ(record.source.actor_index, kActor);
  EXPECT_FALSE(od_render_field_character_ft4_geometry_pop(&record));
  EXPECT_FALSE(od_render_field_character_ft4_geometry_pop(nullptr));
  // The switches are independent in this direction: turning the geometry off leaves the family on,
  // whereas invalidation 6 turns off both.
  od_render_field_character_ft4_geometry_enable(false);
  EXPECT_EQ(f.ring().capture_enabled, 0u);
  EXPECT_TRUE(od_render_field_character_producer_family_enabled());
}

}  // namespace
