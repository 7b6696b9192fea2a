// Overlay artifact candidates on the fixture build: the slots, the
// selection, static artifacts and their result codes, the expected field
// image, and the pending candidate of a dispatch.
#include <cstring>

#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/proofs/runtime_variant_internal.h"
#include "tests/game/authority/candidate_fixture.h"

namespace {

using namespace candidate_fixture;

// Returns a reference, so the tests use it to write the live state, such as the epoch or the
// serial counter, as well as to read it.
OdRenderAuthState& st() { return od_render_auth_state(); }

// Tests that install their own descriptor table start from copies of this entry and change one
// digest byte.
const RuntimeVariantDescriptor& descriptor() { return od_render_runtime_variant_descriptors[0]; }

// A contract per pc: its routine is the 64 bytes from the pc, with a digest
// from the pc (zero for pc 0x800A0000, which no capability accepts).
bool contract_at(uint32_t pc, uint32_t word, RuntimeVariantCutoverContract* out) {
  // Any other word has no contract; the row for result code 2 relies on this by asking for 0x1235.
  if (word != 0x1234u) return false;
  *out = RuntimeVariantCutoverContract{};
  out->pc = pc;
  out->word = word;
  out->routine_start = pc;
  // The zero length at 0x800A1000 is what the row for result code 3 needs; other pcs get a routine
  // that can be registered.
  out->routine_length = pc == 0x800A1000u ? 0 : 64;
  // Contracts at different pcs differ in the first four digest bytes; the other 28 stay zero from
  // the reset above.
  if (pc != 0x800A0000u) std::memcpy(out->routine_sha256, &pc, 4);
  out->kind = 1;
  return true;
}

// The 0x100 step is wider than the 64-byte routines, so no two of these ranges overlap: index 0
// covers 0x80100000 to 0x8010003F and index 1 starts at 0x80100100.
uint32_t static_pc(uint32_t i) { return 0x80100000u + 0x100u * i; }

struct Candidates : Fixture {
  // The table-driven tests also call this by hand before each row, so it must leave the contract
  // double installed every time.
  void SetUp() override {
    Fixture::SetUp();
    doubles().contract = contract_at;
  }
  static uint32_t last_result() {
    // Starts at 99, which no row expects, so a call that left the result unwritten would fail the
    // comparison.
    uint32_t r = 99;
    psx_od_render_auth_static_artifact_diagnostics(nullptr, nullptr, nullptr, &r);
    return r;
  }
};

TEST_F(Candidates, TwoNotesOfOneImageShareASlotHoldingTheSecond) {
  OdRenderArtifactCandidate c = variant_candidate(descriptor());
  psx_od_render_auth_note_artifact_candidate(&c);
  // Only the dispatch pc changes. The image stays the same, so the second note must refresh the
  // slot, and the 8-byte shift shows which of the two records the slot holds.
  c.candidate_pc = c.code_start + 8;
  psx_od_render_auth_note_artifact_candidate(&c);
  EXPECT_EQ(st().occupied_candidates, 1u);
  ASSERT_TRUE(st().candidates[0].occupied);
  EXPECT_FALSE(st().candidates[1].occupied);
  EXPECT_EQ(st().candidates[0].candidate.candidate_pc, c.code_start + 8);
  EXPECT_TRUE(st().selected_valid);
  EXPECT_EQ(st().selected.candidate_pc, c.code_start + 8);
  EXPECT_TRUE(doubles().notices.empty());
  EXPECT_TRUE(od_render_auth_selected_candidate_authenticated());
  EXPECT_TRUE(od_render_auth_pc_authorized(c.code_start));
  // The authorized range is half-open: code_start + code_length is the first pc outside it.
  EXPECT_FALSE(od_render_auth_pc_authorized(c.code_start + c.code_length));
  od_render_authority_proof_record proof{};
  ASSERT_TRUE(od_render_auth_artifact_capability_for_pc(c.code_start, &proof));
  // The proof names its slot through two values, the slot serial as the handle and the capability
  // id as key_b.
  EXPECT_EQ(proof.handle, st().candidates[0].serial);
  EXPECT_EQ(proof.key_b, st().candidates[0].capability.capability_id);
  OdRenderArtifactCandidate got{};
  ASSERT_TRUE(od_render_auth_artifact_candidate_for_pc(c.code_start, &got));
  EXPECT_EQ(got.candidate_pc, c.code_start + 8);
  // The same record in the next epoch is not this epoch's candidate.
  ++st().epoch;
  // No slot was cleared here; the moved epoch alone is enough to withhold both answers.
  EXPECT_FALSE(od_render_auth_pc_authorized(c.code_start));
  EXPECT_FALSE(od_render_auth_selected_candidate_authenticated());
}

TEST_F(Candidates, AnOverlappingImageReplacesTheSelectedOne) {
  RuntimeVariantDescriptor table[2] = {descriptor(), descriptor()};
  // One changed digest byte makes the second descriptor a different image at the same addresses,
  // so the two candidates overlap completely.
  table[1].image_code_digest[0] ^= 0xFF;
  od_render_runtime_variant_set_descriptors(table, 2);
  OdRenderArtifactCandidate first = variant_candidate(table[0]), second = variant_candidate(table[1]);
  psx_od_render_auth_note_artifact_candidate(&first);
  // Taken as a copy, because the replacement may reuse slot 0 and overwrite the capability there.
  const CapabilityRef old = st().candidates[0].capability;
  // Plants an authenticated entry for the current epoch, so that its clearing by the replacement
  // below can be seen.
  st().authenticated_entry_pc = 0x80075B44u;
  st().authenticated_entry_epoch = st().epoch;
  psx_od_render_auth_note_artifact_candidate(&second);
  EXPECT_EQ(st().occupied_candidates, 1u);
  EXPECT_TRUE(st().selected_valid);
  EXPECT_EQ(0, std::memcmp(st().selected.image_code_digest, second.image_code_digest, 32));
  // The first note on a fresh state spends serial 1, so a higher value shows that the replacement
  // got its own. The slot is reached through selected_index, as the test does not fix which one is
  // reused.
  EXPECT_GT(st().candidates[st().selected_index].serial, 1u);
  EXPECT_EQ(st().authenticated_entry_pc, 0u);
  EXPECT_EQ(doubles().notices, std::vector<uint32_t>{OD_INVALIDATION_CANDIDATE_CHANGE});
  EXPECT_NE(st().candidates[st().selected_index].capability.capability_id, old.capability_id);
}

TEST_F(Candidates, AnUnacceptableDispatchDropsTheImageHoldingIt) {
  OdRenderArtifactCandidate c = variant_candidate(descriptor());
  psx_od_render_auth_note_artifact_candidate(&c);
  OdRenderArtifactCandidate foreign = c;
  // With this digest changed, the record is no longer acceptable as a candidate. What happens to
  // the held image then depends on whether the record's pc falls inside it.
  foreign.artifact_digest[5] ^= 1;
  foreign.candidate_pc = c.image_load_address + c.image_size;  // just past the image
  psx_od_render_auth_note_artifact_candidate(&foreign);
  EXPECT_EQ(st().occupied_candidates, 1u);
  EXPECT_TRUE(doubles().notices.empty());
  // Now the last word of the image. The range tested is the whole loaded image, and a refused
  // dispatch from inside it costs the image its slot.
  foreign.candidate_pc -= 4;
  psx_od_render_auth_note_artifact_candidate(&foreign);
  EXPECT_EQ(st().occupied_candidates, 0u);
  EXPECT_FALSE(st().selected_valid);
  EXPECT_EQ(doubles().notices, std::vector<uint32_t>{OD_INVALIDATION_CANDIDATE_CHANGE});
  psx_od_render_auth_note_artifact_candidate(nullptr);  // nothing happens
}

TEST_F(Candidates, AStaticArtifactAuthorizesItsRangeButIsNeverSelected) {
  od_render_authority_proof_record out{};
  ASSERT_TRUE(od_render_auth_register_static_artifact(0x80100000u, 0x1234u, &out));
  EXPECT_NE(out.handle, 0u);
  EXPECT_FALSE(st().selected_valid);
  // Slot indices run from 0 to 15, so 16 names none of them. Asking for a selection outright still
  // leaves the static slot unselected.
  od_render_auth_candidates_select(16);
  EXPECT_FALSE(st().selected_valid);
  // The routine is 64 bytes long, so 0x80100000 + 0x3C is its last word and 0x80100040 is the
  // first pc outside.
  EXPECT_TRUE(od_render_auth_pc_authorized(0x8010003Cu));
  EXPECT_FALSE(od_render_auth_pc_authorized(0x80100040u));
  // The same pc is authorized, but a static artifact has no candidate record to hand back.
  EXPECT_FALSE(od_render_auth_artifact_candidate_for_pc(0x80100000u, nullptr));
  // The text check applies at each query and not just at registration: authorization goes while it
  // fails and returns below without registering again.
  doubles().text_ok = false;
  EXPECT_FALSE(od_render_auth_pc_authorized(0x80100000u));
  doubles().text_ok = true;
  // A dynamic candidate beside it is the selection, and each authorizes its own pcs.
  OdRenderArtifactCandidate c = variant_candidate(descriptor());
  psx_od_render_auth_note_artifact_candidate(&c);
  // The static artifact holds slot 0, so the dynamic candidate lands in slot 1.
  EXPECT_EQ(st().selected_index, 1u);
  EXPECT_TRUE(od_render_auth_pc_authorized(0x80100000u));
  EXPECT_TRUE(od_render_auth_pc_authorized(c.code_start));
  // A second registration of the contract finds the same slot.
  od_render_authority_proof_record again{};
  ASSERT_TRUE(od_render_auth_register_static_artifact(0x80100000u, 0x1234u, &again));
  EXPECT_EQ(again.handle, out.handle);
  EXPECT_EQ(again.key_b, out.key_b);
  EXPECT_EQ(st().occupied_candidates, 2u);
}

// Each row upsets one condition of an otherwise good registration and names the result code that
// must be recorded for it.
TEST_F(Candidates, StaticArtifactResultCodes) {
  struct Row {
    uint32_t code;
    std::function<void()> arrange;
    // Rows that give no pc or word use a contract that registers, so their failure comes from
    // arrange alone.
    uint32_t pc = 0x80100000u, word = 0x1234u;
  };
  const Row rows[] = {
      {0, [] {}},
      {1, [] { doubles().no_gates = true; }},
      {2, [] {}, 0x80100000u, 0x1235u},
      {3, [] {}, 0x800A1000u},
      {4, [] { install_host(false); }},
      {5, [] { doubles().text_ok = false; }},
      {6, [] { doubles().metadata_valid = false; }},
      {7, [] { doubles().identity_bound = false; }},
      {8, [] {
         // Fills the 16 slots from index 1 upward, leaving 0x80100000 unregistered. Had it been
         // among them, the row's own call would find that slot and succeed.
         for (uint32_t i = 0; i < 16; ++i) ASSERT_TRUE(od_render_auth_register_static_artifact(static_pc(i + 1), 0x1234u, nullptr));
       }},
      {9, [] {
         st().capability_serial = UINT64_MAX;
         st().authenticated_entry_pc = 0x80075B44u;
       }},
      {10, [] {}, 0x800A0000u},
  };
  for (const Row& row : rows) {
    // Without a fresh set-up, one row's changes, such as no_gates or the full slots, would decide
    // the result of the next.
    SetUp();
    row.arrange();
    uint64_t attempts = 0, successes = 0;
    // The counters are read before the call and compared as differences, so the checks hold
    // whatever earlier rows added to them.
    psx_od_render_auth_static_artifact_diagnostics(&attempts, &successes, nullptr, nullptr);
    // Filled with ones so that a failed registration has to clear the handle; leaving the record
    // untouched would fail the check below.
    od_render_authority_proof_record out{1, 1, 1, 1, 1};
    EXPECT_EQ(od_render_auth_register_static_artifact(row.pc, row.word, &out), row.code == 0) << row.code;
    EXPECT_EQ(last_result(), row.code);
    uint64_t attempts_after = 0, successes_after = 0;
    uint32_t last_pc = 0;
    psx_od_render_auth_static_artifact_diagnostics(&attempts_after, &successes_after, &last_pc, nullptr);
    EXPECT_EQ(attempts_after, attempts + 1) << row.code;
    EXPECT_EQ(successes_after, successes + (row.code == 0)) << row.code;
    EXPECT_EQ(last_pc, row.pc);
    EXPECT_EQ(out.handle != 0, row.code == 0) << row.code;
    // Running out of serials does more than refuse the call: it also clears the entry pc that
    // arrange planted.
    if (row.code == 9) {
      EXPECT_EQ(st().authenticated_entry_pc, 0u);
      EXPECT_EQ(st().occupied_candidates, 0u);
    }
  }
  psx_od_render_auth_static_artifact_diagnostics(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(Candidates, SixteenFullSlotsRecordNoNewCandidate) {
  for (uint32_t i = 0; i < 16; ++i) ASSERT_TRUE(od_render_auth_register_static_artifact(static_pc(i), 0x1234u, nullptr));
  EXPECT_EQ(st().occupied_candidates, 16u);
  // Kept to show that a note which finds no room spends no serial.
  const uint64_t serial = st().capability_serial;
  OdRenderArtifactCandidate c = variant_candidate(descriptor());
  psx_od_render_auth_note_artifact_candidate(&c);
  EXPECT_EQ(st().occupied_candidates, 16u);
  EXPECT_EQ(st().capability_serial, serial);
  EXPECT_FALSE(st().selected_valid);
  EXPECT_FALSE(od_render_auth_pc_authorized(c.code_start));
  // Dropping one frees a slot for it.
  od_render_auth_candidates_drop_one(3, false);
  psx_od_render_auth_note_artifact_candidate(&c);
  // Index 3 is the one slot just freed, so the candidate must land there.
  EXPECT_EQ(st().selected_index, 3u);
  EXPECT_TRUE(od_render_auth_pc_authorized(c.code_start));
}

TEST_F(Candidates, AnExhaustedSerialDropsEveryCandidate) {
  RuntimeVariantDescriptor table[2] = {descriptor(), descriptor()};
  table[1].image_code_digest[0] ^= 0xFF;
  od_render_runtime_variant_set_descriptors(table, 2);
  // Puts a static artifact beside the dynamic one, so the drop below is seen to cover both kinds.
  ASSERT_TRUE(od_render_auth_register_static_artifact(static_pc(0), 0x1234u, nullptr));
  OdRenderArtifactCandidate first = variant_candidate(table[0]), second = variant_candidate(table[1]);
  psx_od_render_auth_note_artifact_candidate(&first);
  ASSERT_EQ(st().occupied_candidates, 2u);
  st().capability_serial = UINT64_MAX;
  psx_od_render_auth_note_artifact_candidate(&first);  // a refresh spends no serial
  EXPECT_EQ(st().occupied_candidates, 2u);
  psx_od_render_auth_note_artifact_candidate(&second);  // a new one would: every candidate goes
  EXPECT_EQ(st().occupied_candidates, 0u);
  EXPECT_FALSE(st().selected_valid);
  // The counter stays at its maximum. Wrapping to zero would let later slots repeat serials
  // already given out as proof handles.
  EXPECT_EQ(st().capability_serial, UINT64_MAX);
  for (const OdRenderAuthCandidateSlot& slot : st().candidates) EXPECT_FALSE(slot.occupied);
}

TEST_F(Candidates, SelectedCandidateAuthenticatedUnderTheNoGatesOverride) {
  EXPECT_FALSE(od_render_auth_selected_candidate_authenticated());
  EXPECT_FALSE(od_render_auth_pc_authorized(0x80075B44u));
  // No candidate has been noted, so the override alone turns both answers to true. Static
  // registration differs: under the same override it is refused with code 1.
  doubles().no_gates = true;
  EXPECT_TRUE(od_render_auth_selected_candidate_authenticated());
  EXPECT_TRUE(od_render_auth_pc_authorized(0x80075B44u));
}

TEST_F(Candidates, ExpectedFieldImage) {
  struct Row {
    const char* what;
    void (*change)(OdRenderArtifactCandidate&);
    bool expected;
  };
  // The covered range must take in the entry at 0x80075B44 and reach 0x800781C4. Starting at the
  // entry with length 0x3000 ends at 0x80078B44, which is far enough; starting 4 bytes later also
  // reaches far enough but misses the entry.
  const Row rows[] = {
      {"the whole image", [](OdRenderArtifactCandidate&) {}, true},
      {"covered range ending at 0x800781C4",
       [](OdRenderArtifactCandidate& c) { c.code_length = 0x800781C4u - c.code_start; }, true},
      {"covered range ending at 0x800781C3",
       [](OdRenderArtifactCandidate& c) { c.code_length = 0x800781C3u - c.code_start; }, false},
      {"starting after the entry", [](OdRenderArtifactCandidate& c) { c.code_start = 0x80075B48u, c.code_length = 0x3000u; }, false},
      {"starting at the entry", [](OdRenderArtifactCandidate& c) { c.code_start = 0x80075B44u, c.code_length = 0x3000u; }, true},
      {"running past the window", [](OdRenderArtifactCandidate& c) { c.code_length += 4; }, false},
      {"no covered range", [](OdRenderArtifactCandidate& c) { c.code_length = 0; }, false},
      {"dispatched elsewhere", [](OdRenderArtifactCandidate& c) { c.candidate_pc += 4; }, false},
      {"another image size", [](OdRenderArtifactCandidate& c) { c.image_size = 0x45004u; }, false},
      {"not verified", [](OdRenderArtifactCandidate& c) { c.image_known = 0; }, false},
      {"no serial", [](OdRenderArtifactCandidate& c) { c.present = 0; }, false},
      {"another game", [](OdRenderArtifactCandidate& c) { c.identity.game_sha256[0] ^= 1; }, false},
  };
  for (const Row& row : rows) {
    // Each row gets a fresh record, since change edits it in place.
    OdRenderArtifactCandidate c = field_image_dispatch();
    row.change(c);
    EXPECT_EQ(od_render_auth_expected_field_image(c), row.expected) << row.what;
  }
}

// The static field image's dispatch takes a slot that authorizes the three
// pcs of its proof and nothing else of the image; a captured copy of the
// same image (which no artifact entry lists) takes none.
TEST_F(Candidates, TheFieldImageDispatchAuthorizesItsProofPcs) {
  OdRenderArtifactCandidate c = field_image_dispatch();
  // Marks the record as a captured copy; nothing else differs from the dispatch that is accepted
  // below.
  c.artifact_digest_known = 1;
  psx_od_render_auth_note_candidate_dispatch(&c);
  EXPECT_EQ(st().occupied_candidates, 0u) << "captured";
  EXPECT_FALSE(od_render_auth_pc_authorized(0x80075B44u));
  c = field_image_dispatch();
  psx_od_render_auth_note_candidate_dispatch(&c);
  ASSERT_EQ(st().occupied_candidates, 1u);
  EXPECT_TRUE(st().selected_valid);
  // The pcs match one by one, not as a range: 0x80075B48, the word after the entry, is refused.
  // 0x00075B44 is the entry again with the top address bit clear, and it is accepted.
  const struct {
    uint32_t pc;
    bool authorized;
  } rows[] = {{0x80075B44u, true},  {0x800781BCu, true},  {0x800781C4u, true}, {0x00075B44u, true},
              {0x80075B48u, false}, {0x800781B4u, false}, {0x8006F000u, false}};
  for (const auto& row : rows) EXPECT_EQ(od_render_auth_pc_authorized(row.pc), row.authorized) << std::hex << row.pc;
  od_render_authority_proof_record proof{};
  ASSERT_TRUE(od_render_auth_artifact_capability_for_pc(0x800781BCu, &proof));
  EXPECT_NE(proof.handle, 0u);
  // The next frame's dispatch refreshes the same slot.
  psx_od_render_auth_note_candidate_dispatch(&c);
  EXPECT_EQ(st().occupied_candidates, 1u);
  // Two dispatches leave the counter at 1, so the refresh spent no serial.
  EXPECT_EQ(st().capability_serial, 1u);
  // Its serial gone, the record is no field image and authorizes nothing.
  SetUp();
  c.present = 0;
  psx_od_render_auth_note_candidate_dispatch(&c);
  EXPECT_FALSE(od_render_auth_pc_authorized(0x80075B44u));
}

TEST_F(Candidates, ADispatchHoldsThePendingCandidateWhenAProofMayBegin) {
  struct Row {
    const char* what;
    void (*arrange)(OdRenderAuthState&);
    bool captured;
    bool held;
    int proofs_ended;
  };
  // An open scene keeps a dispatch from being held, unless its proof is already complete: then
  // that proof is ended first and the dispatch is held.
  const Row rows[] = {
      {"armed, idle", [](OdRenderAuthState&) {}, false, true, 0},
      {"not armed", [](OdRenderAuthState& s) { s.armed = 0; }, false, false, 0},
      {"a scene open", [](OdRenderAuthState& s) { s.scene_active = 1; }, false, false, 0},
      {"a completed proof ends first", [](OdRenderAuthState& s) { s.scene_active = s.proof_complete = 1; }, false, true, 1},
      {"a captured record the variant refuses", [](OdRenderAuthState&) {}, true, false, 0},
  };
  for (const Row& row : rows) {
    SetUp();
    row.arrange(st());
    OdRenderArtifactCandidate c = field_image_dispatch();
    c.artifact_digest_known = row.captured ? 1 : 0;
    psx_od_render_auth_note_candidate_dispatch(&c);
    EXPECT_EQ(st().pending_candidate_valid != 0, row.held) << row.what;
    EXPECT_EQ(doubles().proofs_ended, row.proofs_ended) << row.what;
    if (row.held) {
      EXPECT_EQ(st().pending_candidate_epoch, st().epoch);
      EXPECT_EQ(st().pending_candidate.present, c.present);
      // A dispatch with no record clears the pending candidate, so an earlier one cannot linger.
      psx_od_render_auth_note_candidate_dispatch(nullptr);
      EXPECT_FALSE(st().pending_candidate_valid) << row.what;
    }
  }
  // A captured variant dispatch at the producer entry may begin a proof.
  SetUp();
  OdRenderArtifactCandidate v = variant_candidate(descriptor());
  psx_od_render_auth_note_candidate_dispatch(&v);
  EXPECT_TRUE(st().pending_candidate_valid);
  // The same call also records the variant in a slot, as a direct note would.
  EXPECT_EQ(st().occupied_candidates, 1u);
}

}  // namespace
