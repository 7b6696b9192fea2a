// Producer code capabilities on the fixture build, its field image in
// synthetic guest RAM: registration at a candidate dispatch, the motion
// grant with its notes, and the call-site authorisations.
#include <cstring>

#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/fixture_images.h"
#include "game/authority/proofs/motion_source.h"
#include "game/authority/proofs/producer_capabilities.h"
#include "tests/game/authority/candidate_fixture.h"

namespace {

using namespace candidate_fixture;

// Row numbers in od_render_producer_rows. Only kProof has its code in the fixture build; the other
// three are among the rows 8 to 11 that SetUp fills in by hand.
constexpr uint32_t kProof = 2, kGeometry = 8, kLargest = 9, kBattling = 11;

OdRenderAuthState& st() { return od_render_auth_state(); }

// Sets entry_pc and candidate_pc to the same address, as when a routine is dispatched at its
// start. The rest stays the field image's, so a producer taken from any row is checked against
// that one image, and a test can then spoil a single field.
OdRenderArtifactCandidate dispatch_of(uint32_t producer) {
  OdRenderArtifactCandidate c = field_image_dispatch();
  c.entry_pc = c.candidate_pc = od_render_producer_rows[producer].entry;
  return c;
}

const OdRenderProducerCapabilitySlot& slot(uint32_t producer) {
  return *od_render_auth_producer_capability_slot(producer);
}

// Leaves the field image in RAM, a first word for each battle producer and mode 2 set, but nothing
// registered: a test has to dispatch a candidate before a slot becomes valid.
struct Capabilities : Fixture {
  uint32_t first_words[OD_RENDER_PRODUCER_COUNT];

  // Tests also call this directly between table rows, because a row may change RAM, the epoch, the
  // mode or the doubles. CodeSizeLimits relies on it to bring the id serial back to 0.
  void SetUp() override {
    Fixture::SetUp();
    const std::vector<uint8_t> image = authority_fixture::field_image();
    ASSERT_EQ(image.size(), 0x45000u);
    // The mask turns the load address into an offset in the 2 MiB of guest RAM. The copy has to
    // come before the battle producers' first words are stored, since it would overwrite those
    // that lie inside the image.
    std::memcpy(g_ram.data() + (authority_fixture::kLoad & 0x1FFFFFu), image.data(), image.size());
    ASSERT_NE(od_render_producer_first_words[kProof], 0u) << "the fixture build carries the proof routine";
    // The battle producers are not in the fixture build: the test gives them
    // first words and places them in RAM.
    std::memcpy(first_words, od_render_producer_first_words, sizeof first_words);
    for (uint32_t p : {8u, 9u, 10u, 11u}) {
      // The row number in the low bits makes each word different and non-zero, for example
      // 0x27BD0008 for producer 8, so one producer's word cannot pass for another's.
      first_words[p] = 0x27BD0000u | p;
      store32(od_render_producer_rows[p].entry, first_words[p]);
    }
    // The words handed over must equal those just stored in RAM: a first word that differs from
    // RAM refuses the dispatch, as the patched row in DispatchRefusals shows.
    od_render_auth_producer_capability_set_table(nullptr, first_words);
    st().mode = 2;
  }

  // Returns only the notes made by step. Clearing first keeps out those of earlier dispatches, and
  // the list is returned by value, so the next call does not change it.
  static std::vector<uint32_t> notes_of(const std::function<void()>& step) {
    doubles().motion_notes.clear();
    step();
    return doubles().motion_notes;
  }
};

// The steps build on each other: the id serial goes from 1, through a repeat that leaves it alone,
// to 2 after the change of serial, and the final drop needs the slot that this leaves valid.
TEST_F(Capabilities, ADispatchRegistersTheProducersCodeOnce) {
  const OdRenderArtifactCandidate c = dispatch_of(kProof);
  // Note 6 marks a dispatch at a producer's entry and 8 a new registration. A repeat that keeps
  // the capability gives 6 alone.
  EXPECT_EQ(notes_of([&] { psx_od_render_auth_note_candidate_dispatch(&c); }), (std::vector<uint32_t>{6, 8}));
  ASSERT_TRUE(slot(kProof).valid);
  // A copy, because the repeated dispatch below is compared with this first capability.
  const CapabilityRef cap = slot(kProof).capability;
  EXPECT_EQ(cap.holder >> 40, 0x4F444Du);  // "ODM"
  // The holder packs a tag above bit 40 and the id serial in its low bits; the first registration
  // after SetUp takes serial 1.
  EXPECT_EQ(cap.holder & OD_RENDER_PRODUCER_CAPABILITY_SERIAL_MAX, 1u);
  ResourceCapabilityDesc desc{};
  ASSERT_EQ(od_render_resource_capability_validate(&cap, 3, st().epoch, &desc), 0);
  EXPECT_EQ(desc.kind, OD_RENDER_CAPABILITY_IMPORTER);
  // The locator is the routine's offset in the image, here 0x6B44, not a guest address. The digest
  // below covers just the routine's 2,416 bytes in RAM, while the identity is the digest of the
  // whole image's code.
  EXPECT_EQ(desc.locator, 0x80075B44u - 0x8006F000u);
  EXPECT_EQ(desc.resource_size, 2416u);
  EXPECT_EQ(desc.resource_digest, od_render_resource_digest(g_ram.data() + 0x75B44u, 2416));
  EXPECT_EQ(0, std::memcmp(desc.resource_identity.bytes, c.image_code_digest, 32));
  const uint64_t generation = st().producer_capability_generation;
  // The same image again keeps the capability and spends no id.
  EXPECT_EQ(notes_of([&] { psx_od_render_auth_note_candidate_dispatch(&c); }), (std::vector<uint32_t>{6}));
  EXPECT_EQ(slot(kProof).capability.capability_id, cap.capability_id);
  EXPECT_EQ(od_render_auth_producer_capability_serial(), 1u);
  EXPECT_EQ(st().producer_capability_generation, generation);
  // Another serial re-registers it and counts the drop.
  OdRenderArtifactCandidate again = c;
  again.present = 0x52;
  EXPECT_EQ(notes_of([&] { psx_od_render_auth_note_candidate_dispatch(&again); }), (std::vector<uint32_t>{6, 8}));
  EXPECT_EQ(od_render_auth_producer_capability_serial(), 2u);
  EXPECT_EQ(st().producer_capability_generation, generation + 1);
  // A write over the routine drops it; one beside it does not.
  EXPECT_FALSE(od_render_auth_producer_capabilities_drop_overlapping(0x80075B40u, 4));
  // The range 0x75B40 to 0x75B47 reaches the routine's first word at 0x75B44, while the four-byte
  // range before it ends just short. The address has no segment bits, so the overlap is judged on
  // physical addresses.
  EXPECT_TRUE(od_render_auth_producer_capabilities_drop_overlapping(0x00075B40u, 8));
  EXPECT_FALSE(slot(kProof).valid);
}

TEST_F(Capabilities, DispatchRefusals) {
  struct Row {
    const char* what;
    void (*change)(OdRenderArtifactCandidate&);
    std::vector<uint32_t> notes;
  };
  // No note means the address is no producer entry; 6, 7 is a dispatch refused by the checks; 6, 4
  // passed them but got no capability. For the routine past the image, the size is 4 bytes short
  // of its end, and code_length shrinks with it so that the range still equals the image. The
  // last-byte row adds 2,415 to the entry, the highest offset inside 2,416 bytes.
  const Row rows[] = {
      {"no producer entry", [](OdRenderArtifactCandidate& c) { c.entry_pc += 4; }, {}},
      {"captured", [](OdRenderArtifactCandidate& c) { c.artifact_digest_known = 1; }, {6, 7}},
      {"no serial", [](OdRenderArtifactCandidate& c) { c.present = 0; }, {6, 7}},
      {"image above 2 MiB", [](OdRenderArtifactCandidate& c) { c.image_load_address = c.code_start = 0x8026F000u; }, {6, 7}},
      {"unaligned image", [](OdRenderArtifactCandidate& c) { c.image_load_address = c.code_start = 0x8006F002u; }, {6, 7}},
      {"code range not the image", [](OdRenderArtifactCandidate& c) { c.code_length -= 4; }, {6, 7}},
      {"routine past the image",
       [](OdRenderArtifactCandidate& c) { c.image_size = c.code_length = 0x80075B44u + 2412u - 0x8006F000u; }, {6, 7}},
      {"dispatched outside the routine", [](OdRenderArtifactCandidate& c) { c.candidate_pc = 0x80075B40u; }, {6, 7}},
      {"dispatched at the routine's last byte", [](OdRenderArtifactCandidate& c) { c.candidate_pc += 2415u; }, {6, 8}},
      {"another build", [](OdRenderArtifactCandidate& c) { c.identity.manifest_sha256[3] ^= 1; }, {6, 7}},
      {"no code digest", [](OdRenderArtifactCandidate& c) { std::memset(c.image_code_digest, 0, 32); }, {6, 7}},
      {"patched first word", [](OdRenderArtifactCandidate&) { store32(0x80075B44u, 0); }, {6, 7}},
      {"epoch 0: the capability is refused", [](OdRenderArtifactCandidate&) { st().epoch = 0; }, {6, 4}},
  };
  for (const Row& row : rows) {
    SetUp();
    OdRenderArtifactCandidate c = dispatch_of(kProof);
    // Runs after SetUp and before the dispatch: some rows leave the candidate alone and alter RAM
    // or the epoch instead, which SetUp would undo.
    row.change(c);
    const std::vector<uint32_t> notes = notes_of([&] { psx_od_render_auth_note_candidate_dispatch(&c); });
    EXPECT_EQ(notes, row.notes) << row.what;
    EXPECT_EQ(slot(kProof).valid != 0, (row.notes == std::vector<uint32_t>{6, 8})) << row.what;
  }
  // Native work off: nothing is noted at all.
  SetUp();
  doubles().native_work = false;
  const OdRenderArtifactCandidate c = dispatch_of(kProof);
  EXPECT_TRUE(notes_of([&] { psx_od_render_auth_note_candidate_dispatch(&c); }).empty());
}

TEST_F(Capabilities, CodeSizeLimits) {
  // Producer 9 (4,084 bytes) reads its first word and then 1,021 code words.
  const OdRenderArtifactCandidate c = dispatch_of(kLargest);
  g_reads = 0;
  psx_od_render_auth_note_candidate_dispatch(&c);
  // 4,084 / 4 = 1,021 words, so the first word is read twice: once for the check against the table
  // and once with the code.
  EXPECT_EQ(g_reads, 1u + 1021u);
  EXPECT_TRUE(slot(kLargest).valid);
  // A producer over 4,096 bytes is not registered.
  SetUp();
  OdRenderProducerRow rows[OD_RENDER_PRODUCER_COUNT];
  std::memcpy(rows, od_render_producer_rows, sizeof rows);
  // One word above the limit. The change is made in a local copy, so the shared table keeps its
  // size for the other tests.
  rows[kLargest].size = 4100;
  od_render_auth_producer_capability_set_table(rows, first_words);
  // The size limit gives no refusal note 7, unlike the checks in DispatchRefusals, and it acts
  // before an id is spent, so the serial stays 0.
  EXPECT_EQ(notes_of([&] { psx_od_render_auth_note_candidate_dispatch(&c); }), (std::vector<uint32_t>{6}));
  EXPECT_FALSE(slot(kLargest).valid);
  EXPECT_EQ(od_render_auth_producer_capability_serial(), 0u);
  // An exhausted id serial registers nothing either.
  od_render_auth_producer_capability_set_table(nullptr, first_words);
  od_render_auth_producer_capability_set_serial(OD_RENDER_PRODUCER_CAPABILITY_SERIAL_MAX);
  psx_od_render_auth_note_candidate_dispatch(&c);
  EXPECT_FALSE(slot(kLargest).valid);
}

TEST_F(Capabilities, MotionSourceSteps) {
  // An address inside the routine, not its entry: a motion request is matched to the producer
  // whose code contains it.
  const uint32_t pc = 0x80075B44u + 0x100u;
  // Here arrange runs after a good registration, so each row breaks something that was in order
  // when the slot was filled.
  struct Row {
    const char* what;
    void (*arrange)();
    std::vector<uint32_t> notes;
    bool out = true;
  };
  // After note 0, the second note tells which step ended the request: 1 the output or the state, 2
  // the slot, 3 the code in RAM, 4 the capability, 5 a grant. Epoch 0 also differs from the slot's
  // epoch yet gives 1, so the state is checked before the slot. The last two rows pass the steps
  // up to the capability and end with no second note.
  const Row rows[] = {
      {"granted", [] {}, {0, 5}},
      {"no output", [] {}, {0, 1}, false},
      {"shadow mode", [] { st().mode = 1; }, {0, 1}},
      {"native work off", [] { doubles().native_work = false; }, {0, 1}},
      {"epoch 0", [] { st().epoch = 0; }, {0, 1}},
      {"another epoch's slot", [] { ++st().epoch; }, {0, 2}},
      {"no slot", [] { od_render_auth_producer_capabilities_drop_all(); }, {0, 2}},
      {"patched routine", [] { store32(0x80075B44u, 0x00000000u); }, {0, 3}},
      {"capability revoked",
       [] {
         // Revoking the capability directly leaves the slot filled, so the request gets past the
         // slot and fails at validation with 4. Dropping it through the producer functions would
         // give 2.
         const CapabilityRef c = od_render_auth_producer_capability_slot(kProof)->capability;
         od_render_resource_capability_revoke(c.kind, c.holder, c.capability_id, c.ambient);
       },
       {0, 4}},
      {"no presentation epoch", [] { doubles().presentation_epoch = 0; }, {0}},
      {"no accepted boundary", [] { doubles().guest_vblank = UINT64_MAX; }, {0}},
  };
  for (const Row& row : rows) {
    SetUp();
    const OdRenderArtifactCandidate c = dispatch_of(kProof);
    psx_od_render_auth_note_candidate_dispatch(&c);
    ASSERT_TRUE(slot(kProof).valid) << row.what;
    row.arrange();
    OdRenderMotionSource grant{};
    bool granted = false;
    const std::vector<uint32_t> notes =
        notes_of([&] { granted = psx_od_render_motion_source(pc, row.out ? &grant : nullptr); });
    EXPECT_EQ(notes, row.notes) << row.what;
    EXPECT_EQ(granted, (row.notes == std::vector<uint32_t>{0, 5})) << row.what;
    if (granted) {
      EXPECT_EQ(grant.capability.capability_id, slot(kProof).capability.capability_id);
      EXPECT_EQ(grant.presentation_epoch, 7u);
      EXPECT_EQ(grant.authority_epoch, st().epoch);
      // The generation rises when a registered capability is replaced, so a grant made before that
      // carries a lower number than the current state.
      EXPECT_EQ(grant.capability_generation, st().producer_capability_generation);
      EXPECT_EQ(grant.vblank, 42u);
      EXPECT_EQ(grant.reserved, 0u);
    }
  }
  // The patched routine lost its capability: restoring the word brings nothing back.
  SetUp();
  const OdRenderArtifactCandidate c = dispatch_of(kProof);
  psx_od_render_auth_note_candidate_dispatch(&c);
  const uint32_t word = load32(0x80075B44u);
  store32(0x80075B44u, word ^ 1);
  OdRenderMotionSource grant{};
  // This request does the dropping, so it has to be made while the word is wrong. Storing the word
  // alone leaves the slot in place, as note 3 in the patched row shows.
  EXPECT_FALSE(psx_od_render_motion_source(pc, &grant));
  store32(0x80075B44u, word);
  EXPECT_EQ(notes_of([&] { psx_od_render_motion_source(pc, &grant); }), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(notes_of([&] { psx_od_render_motion_source(0x80010000u, &grant); }), (std::vector<uint32_t>{0, 2}));
}

TEST_F(Capabilities, CallSiteAuthorisations) {
  // All four routines are registered first, because a site is authorised only while the routine
  // behind it is in order.
  for (uint32_t p : {8u, 9u, 10u, kBattling}) {
    const OdRenderArtifactCandidate c = dispatch_of(p);
    psx_od_render_auth_note_candidate_dispatch(&c);
    ASSERT_TRUE(slot(p).valid) << p;
  }
  struct Site {
    uint32_t pc;
    bool battling;
  };
  const Site sites[] = {{0x8009F6BCu, false}, {0x800A0064u, false}, {0x800A4AE4u, false}, {0x8008A6E0u, true}};
  // The battling function takes only the address. The geometry one is also handed the correct call
  // word throughout, so when the word in RAM is wrong the refusal comes from what RAM holds.
  auto ask = [](const Site& s) {
    return s.battling ? od_render_battling_model_authorizes_call(s.pc)
                      : od_render_battle_geometry_authorizes_call(s.pc, 0, OD_RENDER_PRODUCER_CALL_WORD);
  };
  for (const Site& s : sites) {
    store32(s.pc, OD_RENDER_PRODUCER_CALL_WORD);
    store32(s.pc + 4, 0);
    EXPECT_TRUE(ask(s)) << std::hex << s.pc;
    // The same site by its physical address, for example 0x0009F6BC for 0x8009F6BC, must get the
    // same answer.
    EXPECT_TRUE(ask({s.pc & 0x1FFFFFFFu, s.battling})) << std::hex << s.pc;
    store32(s.pc, OD_RENDER_PRODUCER_CALL_WORD + 1);
    EXPECT_FALSE(ask(s)) << "a wrong call word at " << std::hex << s.pc;
    // Each fault is put right before the next is made, so every refusal has a single cause. The
    // checks after the loop also need the call words, zero delay slots and mode 2 that it leaves
    // behind.
    store32(s.pc, OD_RENDER_PRODUCER_CALL_WORD);
    store32(s.pc + 4, 0x00000021u);
    EXPECT_FALSE(ask(s)) << "a non-zero delay slot at " << std::hex << s.pc;
    store32(s.pc + 4, 0);
    st().mode = 1;
    EXPECT_FALSE(ask(s)) << "shadow mode at " << std::hex << s.pc;
    st().mode = 2;
  }
  // The two site families do not answer for each other's sites.
  EXPECT_FALSE(od_render_battling_model_authorizes_call(0x8009F6BCu));
  EXPECT_FALSE(od_render_battle_geometry_authorizes_call(0x8008A6E0u, 0, 0));
  // A site one word on is no site, and costs no guest read.
  g_reads = 0;
  EXPECT_FALSE(od_render_battle_geometry_authorizes_call(0x8009F6C0u, 0, OD_RENDER_PRODUCER_CALL_WORD));
  EXPECT_EQ(g_reads, 0u);
  // A patched routine entry refuses its sites.
  store32(od_render_producer_rows[kGeometry].entry, 0);
  EXPECT_FALSE(od_render_battle_geometry_authorizes_call(0x8009F6BCu, 0, 0));
  // Each site depends on its own routine: the patched entry stops 0x8009F6BC but not this one.
  EXPECT_TRUE(od_render_battle_geometry_authorizes_call(0x800A0064u, 0, 0));
}

}  // namespace
