// The runtime composition over a recording authority services table with
// injectable answers: configuration and its undo on the real local producer
// authentication, resolver registry and invalidation registry, the guest
// render bridge's settings (recorded through wrapped setters), producer
// proofs of every kind, the range check, boundary targets and the native
// view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/authority/proofs/authority_scene.h"
#include "game/authority/fixture_images.h"
#include "game/authority/invalidation/invalidation_registry_internal.h"
#include "game/authority/proofs/local_producer_auth.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/composition/runtime_composition_families.h"
#include "game/authority/composition/runtime_composition_seam.h"
#include "game/authority/composition/runtime_composition_tables.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/runtime_variant_internal.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/resolver_registry.h"
#include "runtime/gpu/gpu.h"

// The bridge's setters, recorded.
namespace bridge {
GuestRenderMissResolver resolver;
GuestRenderResolvedSemanticObserver observer;
// -1 means that the setter has not been called since SetUp, which neither false nor true can be
// mistaken for.
int shared_bindings = -1;
// Counts calls of the miss resolver's setter alone. The tests read it as the number of times that
// configuring reached the bridge.
int calls = 0;
}  // namespace bridge

extern "C" {
void __real_guest_render_native_stream_set_miss_resolver(GuestRenderMissResolver resolver);
// This wrapper records and then forwards, so the real bridge also gets the resolver. The two
// setters below only record, and their settings never reach the bridge.
void __wrap_guest_render_native_stream_set_miss_resolver(GuestRenderMissResolver resolver) {
  bridge::resolver = resolver;
  ++bridge::calls;
  __real_guest_render_native_stream_set_miss_resolver(resolver);
}
void __wrap_guest_render_native_stream_set_resolved_semantic_observer(GuestRenderResolvedSemanticObserver observer) {
  bridge::observer = observer;
}
void __wrap_guest_render_native_stream_set_shared_packet_bindings(bool enabled) { bridge::shared_bindings = enabled; }

// The static authority's metadata check and identity binding, answered by the test.
bool g_metadata_valid = true, g_bound = true, g_gated = true;
bool __wrap_od_render_static_auth_metadata_is_valid(void) { return g_metadata_valid; }
bool __wrap_od_render_static_auth_bind_identity(bool* bound, bool* gated) {
  *bound = g_bound;
  *gated = g_gated;
  // One true flag is enough for a true answer, so the caller has to read both outputs. With bound
  // false and gated true this returns true, yet the native text check must still refuse.
  return g_bound || g_gated;
}
}

namespace {

// What the authority answers, and what it was asked.
struct Authority {
  // The callbacks below read this object at the time of the call. A test can change a field after
  // configuring and the next query sees it, with no need to configure again.
  od_render_authority_status status{};
  AuthSceneSnapshot snapshot{};
  bool snapshot_ok = true;
  uint64_t proof_handle = 0x5150;  // slot 8's answer for every PC; 0 none
  od_render_boundary_source source{};
  uint64_t source_serial = 0;
  bool source_ok = true;
  // Lets a test prove which table's lookup was asked, not just what came back.
  int proof_lookups = 0;
} g;

void status(od_render_authority_status* out) { *out = g.status; }
bool scene_snapshot(AuthSceneSnapshot* out) {
  *out = g.snapshot;
  // The snapshot is copied out even when the answer is a refusal, so a caller that ignored the
  // result would still find plausible data.
  return g.snapshot_ok;
}
bool native_item_get(uint64_t, AuthenticatedIrItem*) { return false; }
int append_native_insertion(uint32_t, uint32_t, uint32_t, const RenderPrimitive*) { return 0; }
bool boundary_acceptance(const od_render_field_boundary_target*, const od_render_boundary_source*) { return true; }
bool boundary_source(od_render_boundary_source* out, uint64_t* serial) {
  *out = g.source;
  *serial = g.source_serial;
  return g.source_ok;
}
bool checkpoint_view(void*) { return false; }
bool proof_lookup(uint32_t, od_render_authority_proof_record* out) {
  ++g.proof_lookups;
  *out = od_render_authority_proof_record{};
  out->handle = g.proof_handle;
  // The record is cleared first, so nothing but the handle is filled in. The PC is ignored: while
  // the handle is non-zero, any address has a proof.
  return g.proof_handle != 0;
}
bool artifact_candidate(uint32_t, OdRenderArtifactCandidate*) { return false; }
bool contract_proof(uint32_t, uint32_t, od_render_authority_proof_record*) { return false; }
bool proven_producer(uint32_t) { return false; }
bool native_text_ok(uint32_t address) { return address == 0x80010000u; }
bool overlay_artifact_current() { return false; }
bool pending_native_insertion(uint64_t) { return false; }
void abort_unless_no_gates() {}
bool configure_callback() { return true; }
uint64_t frame_counter() { return 0; }
uint32_t read_word(uint32_t) { return 0; }
// Gives the same answers as proof_lookup from a different function address, so a configuration
// check that notices the change must be comparing pointers.
bool other_proof_lookup(uint32_t pc, od_render_authority_proof_record* out) { return proof_lookup(pc, out); }

// The slot numbers in the tests count from 1 in this order: boundary_source is 6, proof_lookup 8,
// artifact_candidate 9 and native_text_ok 12. The order is the only thing tying functions to
// slots, and proven_producer and native_text_ok have the same signature, so swapping them would
// still compile.
const od_render_authority_services kServices = {
    status,           scene_snapshot,     native_item_get, append_native_insertion, boundary_acceptance,
    boundary_source,  checkpoint_view,    proof_lookup,    artifact_candidate,      contract_proof,
    proven_producer,  native_text_ok,     overlay_artifact_current, pending_native_insertion,
    abort_unless_no_gates, configure_callback, frame_counter, read_word};

// A local producer table of the test's own (every step accepts).
bool accept_preflight(const LocalProducerCall*, const LocalProducerKind*) { return true; }
bool accept_begin(const LocalProducerCall*, uint32_t, uint32_t, uint64_t, uint64_t, const uint8_t*, uint64_t) {
  return true;
}
bool accept_write(const LocalProducerCall*, uint32_t) { return true; }
bool accept_commit(const LocalProducerCall*, uint64_t, const LocalProducerRecord*) { return true; }
// The address of this table matters as much as its contents: unregistering passes the same table
// that was registered.
const LocalProducerOps kTestOps = {accept_preflight, accept_begin, accept_write, accept_commit, nullptr};

// A full resolver table that is not the composition's.
bool no_resolve(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw*) { return false; }
uint64_t no_sequence(const GuestRenderNativeStreamMissRequest*, GuestRenderNativeStreamVisualId*) { return 0; }
uint64_t no_generation(const GuestRenderNativeStreamMissRequest*) { return 0; }
uint32_t no_state() { return 0; }

// Probes by registering and at once undoing it, so the slot ends as it was found. When the id is
// taken, the registration fails and the holder is left in place.
bool slot_free(uint32_t id) {
  if (!od_render_local_producer_auth_register(id, &kTestOps)) return false;
  od_render_local_producer_auth_unregister(id, &kTestOps);
  return true;
}

struct Composition : ::testing::Test {
  void SetUp() override {
    // The registries are shared by the whole process, so the state is undone here as well as in
    // TearDown. The composition is forgotten first, then an injected source table and test
    // producers that an aborted test may have left behind are removed.
    od_render_runtime_composition_forget();
    od_render_invalidation_set_source_table(nullptr, 0);
    for (uint32_t id = 1; id <= 3; ++id) od_render_local_producer_auth_unregister(id, &kTestOps);
    g = Authority{};
    // The tests' starting point is cutover mode in scene 7 with boundary generation 3; several
    // expectations below are these numbers.
    g.status.mode = 2;
    g.status.scene_serial = 7;
    g.status.boundary_generation = 3;
    bridge::resolver = nullptr;
    bridge::observer = nullptr;
    bridge::shared_bindings = -1;
    bridge::calls = 0;
  }
  void TearDown() override { od_render_runtime_composition_forget(); }

  static od_render_producer_proof issue(uint32_t pc) {
    od_render_producer_proof proof{};
    // The failure is not fatal. On a refused issue the caller goes on with an all-zero proof, so
    // the PC in the message is the one to look at first.
    EXPECT_TRUE(od_render_producer_proof_issue(pc, &proof)) << std::hex << pc;
    return proof;
  }
};

TEST_F(Composition, HostServicesNeedTheFrameCounterAndTheWordRead) {
  od_render_host_services out{};
  // Expects that no host services are in place after SetUp.
  EXPECT_FALSE(od_render_runtime_host_services(&out));
  const od_render_host_services first = {frame_counter, read_word, nullptr, nullptr, nullptr};
  // The last three services may be null; the frame counter and the word read are the required
  // ones.
  ASSERT_TRUE(od_render_runtime_configure_host_services(&first));
  const od_render_host_services no_read = {frame_counter, nullptr, nullptr, nullptr, nullptr};
  EXPECT_FALSE(od_render_runtime_configure_host_services(&no_read));
  EXPECT_FALSE(od_render_runtime_configure_host_services(nullptr));
  EXPECT_FALSE(od_render_runtime_host_services(nullptr));
  ASSERT_TRUE(od_render_runtime_host_services(&out));
  EXPECT_EQ(out.read_word, read_word);  // the refused records left the first in place
}

TEST_F(Composition, ConfiguringTwiceConfirmsTheTableOnly) {
  od_render_authority_services missing = kServices;
  missing.frame_counter = nullptr;
  EXPECT_FALSE(od_render_runtime_composition_configure(&missing));
  EXPECT_FALSE(od_render_runtime_composition_configure(nullptr));
  od_render_authority_services optional = kServices;
  // Slots 6, 9 and 12 may be absent from the first table, while the missing frame counter above
  // makes the whole table fail.
  optional.boundary_source = nullptr;
  optional.artifact_candidate = nullptr;
  optional.native_text_ok = nullptr;
  ASSERT_TRUE(od_render_runtime_composition_configure(&optional));
  EXPECT_EQ(bridge::calls, 1);

  // Slots 6 and 9 may differ; slot 12 may not, nor any other.
  od_render_authority_services again = kServices;
  // This table fills slots 6 and 9, which the configured one has null, and keeps slot 12 null to
  // match it. It is therefore accepted as the same table.
  again.native_text_ok = nullptr;
  EXPECT_TRUE(od_render_runtime_composition_configure(&again));
  EXPECT_EQ(bridge::calls, 2);  // only the bridge settings were refreshed
  od_render_authority_services changed = again;
  changed.proof_lookup = other_proof_lookup;
  EXPECT_FALSE(od_render_runtime_composition_configure(&changed));
  // The refusal comes before the bridge is touched, so the count stays at 2.
  EXPECT_EQ(bridge::calls, 2);
  g.proof_lookups = 0;
  issue(0x80100000u);
  EXPECT_EQ(g.proof_lookups, 1);  // the first table's slot 8 answers
  EXPECT_FALSE(od_render_boundary_target_from_source(nullptr));
}

// Each row blocks one step of configuring, checks that the steps already done were taken back,
// then removes the block and configures again. The last step would fail if a registration had been
// left behind.
TEST_F(Composition, AFailedRegistrationUndoesTheOnesBefore) {
  struct Row {
    const char* what;
    void (*arrange)();
    void (*release)();
  };
  // Static storage lets the captureless lambdas below use the table, and they must stay
  // captureless to convert to plain function pointers. It also keeps the table alive while the
  // registry refers to it.
  static MissResolverTable foreign = {{no_resolve, no_resolve, no_resolve, no_resolve, no_resolve, no_resolve, no_resolve},
                                      composition_gpu_environment_services(), no_sequence, no_generation, no_state};
  // One source row with null callbacks, enough for the invalidation modules to be refused.
  static const MutationSource kBroken[] = {{nullptr, nullptr, 0}};
  const Row rows[] = {
      {"local producer id 2 taken", [] { ASSERT_TRUE(od_render_local_producer_auth_register(2, &kTestOps)); },
       [] { od_render_local_producer_auth_unregister(2, &kTestOps); }},
      {"resolver registry taken", [] { ASSERT_TRUE(od_render_resolver_registry_register(&foreign)); },
       [] { od_render_resolver_registry_unregister(&foreign); }},
      {"invalidation modules refused", [] { od_render_invalidation_set_source_table(kBroken, 1); },
       [] { od_render_invalidation_set_source_table(nullptr, 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The previous row ended configured. Without this call the composition would still hold the
    // very slots that arrange is about to take.
    od_render_runtime_composition_forget();
    row.arrange();
    EXPECT_FALSE(od_render_runtime_composition_configure(&kServices));
    EXPECT_FALSE(od_render_runtime_composition_configured());
    // An unconfigured composition reports mode 0 even though the authority's status says 2.
    EXPECT_EQ(od_render_runtime_composition_mode(), 0u);
    // Ids 1 and 3 are probed because in the first row the test itself holds id 2.
    EXPECT_TRUE(slot_free(1));
    EXPECT_TRUE(slot_free(3));
    row.release();
    // In the excepted row the foreign table held the registry throughout, so the composition's own
    // table never got in.
    if (std::strcmp(row.what, "resolver registry taken") != 0) {
      // The composition's resolver table is not left registered.
      ASSERT_TRUE(od_render_resolver_registry_register(&foreign));
      od_render_resolver_registry_unregister(&foreign);
    }
    // Configuring succeeds as soon as the block is gone.
    EXPECT_TRUE(od_render_runtime_composition_configure(&kServices));
    EXPECT_TRUE(od_render_runtime_composition_configured());
  }
}

TEST_F(Composition, TheMissResolverAndObserverFollowTheMode) {
  // The mode is changed in the status only. The bridge learns of it through the second configure,
  // which passes the same table and so merely refreshes the settings.
  g.status.mode = 1;
  ASSERT_TRUE(od_render_runtime_composition_configure(&kServices));
  EXPECT_EQ(bridge::resolver, nullptr);
  EXPECT_EQ(bridge::observer, nullptr);
  g.status.mode = 2;
  ASSERT_TRUE(od_render_runtime_composition_configure(&kServices));
  EXPECT_EQ(bridge::resolver, od_render_resolver_registry_resolve);
  EXPECT_NE(bridge::observer, nullptr);
}

// PSX_OVERLAY_NO_GATES is read once per process: each value gets a child.
void configure_with_no_gates(const char* value) {
  // A null value removes the variable, so one inherited from the calling shell cannot decide the
  // outcome.
  if (value)
    setenv("PSX_OVERLAY_NO_GATES", value, 1);
  else
    unsetenv("PSX_OVERLAY_NO_GATES");
  od_render_runtime_composition_forget();
  g.status.mode = 1;
  // With handle 0, slot 8 finds nothing. A proof issued below can then come only from the gates
  // being off.
  g.proof_handle = 0;
  // The child reports through its exit code: 10 means that configuring failed, 11 a wrong bindings
  // setting, 12 a wrong proof. The parent accepts nothing but 0.
  if (!od_render_runtime_composition_configure(&kServices)) std::_Exit(10);
  od_render_producer_proof proof{};
  const bool issued = od_render_producer_proof_issue(0x80100000u, &proof);
  // The gates are off when the variable is set to something that does not begin with '0'. So "1"
  // turns them off, while "0" or no variable leaves them on.
  const bool gates_off = value && value[0] != '0';
  // The recorded value starts at -1, so this also catches a configure that never set the bindings.
  if (bridge::shared_bindings != int(gates_off)) std::_Exit(11);
  // Without gates every PC gets a kind-2 proof; with them none is found.
  if (issued != gates_off || (issued && (proof.kind != 2 || !od_render_producer_proof_validate(&proof))))
    std::_Exit(12);
  // Leaves at once, without destructors or exit handlers, so the child never returns into the test
  // body.
  std::_Exit(0);
}

TEST_F(Composition, SharedPacketBindingsAndNoGatesProofsFollowTheEnvironment) {
  // In this style the child starts the test program anew instead of forking the running one. That
  // matters because an earlier test in this process may already have caused the variable to be
  // read, and a fork would inherit the stored value.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(configure_with_no_gates(nullptr), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(configure_with_no_gates("0"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(configure_with_no_gates(""), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(configure_with_no_gates("1"), ::testing::ExitedWithCode(0), "");
}

TEST_F(Composition, ProofsOfTheResidentAndAuthorityKinds) {
  ASSERT_TRUE(od_render_runtime_composition_configure(&kServices));
  struct Row {
    uint32_t pc;
    uint8_t kind;
  };
  // The first three PCs use three different segments: 0x8, 0xA and none. All of them are found as
  // resident, so the segment bits play no part in the match.
  const Row rows[] = {{0x8002675Cu, 0}, {0xA00273C4u, 0}, {0x00045ED0u, 0}, {0x80100000u, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pc);
    const od_render_producer_proof proof = issue(row.pc);
    EXPECT_EQ(proof.kind, row.kind);
    // The proof carries the KSEG0 form of the address whatever was asked: 0xA00273C4 becomes
    // 0x800273C4 and 0x00045ED0 becomes 0x80045ED0.
    EXPECT_EQ(proof.guest_address, (row.pc & 0x1FFFFFFFu) | 0x80000000u);
    EXPECT_EQ(proof.scene_serial, 7u);
    // Slot 8's handle goes into kind 1 only. A resident proof has handle 0, and the forged copy
    // further down shows that another value makes it invalid.
    EXPECT_EQ(proof.handle, row.kind == 1 ? 0x5150u : 0u);
    EXPECT_TRUE(od_render_producer_proof_validate(&proof));
  }
  const od_render_producer_proof resident = issue(0x8002675Cu);
  od_render_producer_proof authority = issue(0x80100000u);
  // Token serials grow with each issue, so the later proof has the larger one.
  EXPECT_GT(authority.token_serial, resident.token_serial);

  // Validation asks slot 8 again instead of relying on the handle stored in the proof.
  g.proof_handle = 0x5151;  // slot 8 now names another proof
  EXPECT_FALSE(od_render_producer_proof_validate(&authority));
  // The handle is put back first, so the scene serial is the one thing that differs in the next
  // check.
  g.proof_handle = 0x5150;
  g.status.scene_serial = 8;  // the next scene
  EXPECT_FALSE(od_render_producer_proof_validate(&authority));
  EXPECT_TRUE(od_render_producer_proof_validate(&resident));  // resident proofs outlive scenes

  // Each forgery starts from the resident proof that has just validated and changes a single
  // field, so the refusal can be traced to that field.
  od_render_producer_proof forged = resident;
  forged.token_serial = 0;
  EXPECT_FALSE(od_render_producer_proof_validate(&forged));
  forged = resident;
  forged.handle = 1;
  EXPECT_FALSE(od_render_producer_proof_validate(&forged));
  forged = resident;
  forged.kind = 4;
  EXPECT_FALSE(od_render_producer_proof_validate(&forged));

  // Without an answer from slot 8 an ordinary address gets no proof.
  g.proof_handle = 0;
  od_render_producer_proof none{};
  EXPECT_FALSE(od_render_producer_proof_issue(0x80100000u, &none));
  EXPECT_FALSE(od_render_producer_proof_issue(0x8002675Cu, nullptr));

  od_render_runtime_composition_reset();
  // The reset starts the token serials over at 1 but leaves the composition configured, since a
  // proof can still be issued.
  EXPECT_EQ(issue(0x8002675Cu).token_serial, 1u);
}

// The overlay FT4 producer's kind-1 routine of the fixture variant image,
// authenticated for real, makes a kind-3 proof for a PC of that routine.
std::vector<uint8_t>& ram() {
  // The 2 MiB of guest RAM live for the whole process, because load32 is a plain function pointer
  // and gets no object to find them through.
  static std::vector<uint8_t> bytes(0x200000);
  return bytes;
}
uint32_t load32(uint32_t address) {
  // The mask drops the segment bits and the two lowest bits: 0x8007A7F4 becomes offset 0x07A7F4.
  // The largest offset is 0x1FFFFC, so the four reads below end on the last byte of the array.
  const uint32_t o = address & 0x1FFFFCu;
  const std::vector<uint8_t>& r = ram();
  // Words are put together low byte first, as in the guest's little-endian memory.
  return uint32_t(r[o]) | uint32_t(r[o + 1]) << 8 | uint32_t(r[o + 2]) << 16 | uint32_t(r[o + 3]) << 24;
}

TEST_F(Composition, AnAuthenticatedLocalRunGivesALocalProducerProof) {
  od_render_runtime_variant_set_descriptors(nullptr, 0);
  const std::vector<uint8_t> image = authority_fixture::variant_image();
  // The image must be in RAM before the first step, because each step reads the word at its PC and
  // passes it to the contract lookup.
  std::memcpy(ram().data() + (authority_fixture::kLoad & 0x1FFFFFu), image.data(), image.size());
  ASSERT_TRUE(od_render_runtime_composition_configure(&kServices));
  // The test's accepting callbacks in place of the family's.
  ASSERT_TRUE(od_render_local_producer_auth_unregister(1, composition_local_producer_ops(1)));
  // The id has to be released from the composition's table before the test's table can take it.
  ASSERT_TRUE(od_render_local_producer_auth_register(1, &kTestOps));
  PsxCpuContext ctx{};
  ctx.load32 = load32;
  // Every step takes the serial from the same status, so the begin, the writers and the commit all
  // belong to scene 7.
  auto step = [&](uint32_t pc, auto fn) {
    RuntimeVariantCutoverContract c{};
    EXPECT_TRUE(od_render_runtime_variant_native_cutover_contract_lookup(pc, load32(pc), &c)) << std::hex << pc;
    return fn(&ctx, &c, g.status.scene_serial, 2u);
  };
  // The order is one begin, two passes through the writer and a commit. The generation and the
  // proof are looked for after the commit.
  ASSERT_TRUE(step(0x8007A7F4u, od_render_local_producer_auth_begin));
  ASSERT_TRUE(step(0x8007A9F4u, od_render_local_producer_auth_writer));
  ASSERT_TRUE(step(0x8007A9F4u, od_render_local_producer_auth_writer));
  ASSERT_TRUE(step(0x8007AA3Cu, od_render_local_producer_auth_commit));
  ASSERT_NE(od_render_runtime_composition_generation_for_pc(0x8007A7F4u), 0u);

  const od_render_producer_proof proof = issue(0x8007A7F4u);
  // Slot 8 would answer for this PC too, as its handle is still 0x5150, which would make kind 1.
  // The finished local run therefore takes precedence.
  EXPECT_EQ(proof.kind, 3u);
  EXPECT_EQ(proof.handle, od_render_runtime_composition_generation_for_pc(0x8007A7F4u));
  EXPECT_TRUE(od_render_producer_proof_validate(&proof));
  // Like a proof from slot 8, and unlike a resident one, this proof ends with its scene.
  g.status.scene_serial = 8;
  EXPECT_FALSE(od_render_producer_proof_validate(&proof));
  od_render_local_producer_auth_unregister(1, &kTestOps);
  // Puts the composition's own table back, so that the forget in TearDown meets the registration
  // the composition made.
  ASSERT_TRUE(od_render_local_producer_auth_register(1, composition_local_producer_ops(1)));
}

TEST_F(Composition, BindingsAndGuestRanges) {
  ASSERT_TRUE(od_render_runtime_composition_configure(&kServices));
  const od_render_producer_proof proof = issue(0x8002675Cu);
  struct Binding {
    od_render_packet_binding binding;
    bool check, validates;
  };
  // The two checks look at different things. Kind 5 and packet address 0 pass the first and fail
  // the second. For kind 3 the first check wants the packet four bytes above the third value once
  // segments are dropped: 0x80100004 follows 0xA0100000. In the last row the distance is 4 only by
  // wrapping around the 29-bit address space, and that is refused.
  const Binding bindings[] = {
      {{1, 0x80100000u, 0}, true, true},
      {{4, 0x80100000u, 0}, true, true},
      {{5, 0x80100000u, 0}, true, false},
      {{1, 0, 0}, true, false},
      {{3, 0x80100004u, 0xA0100000u}, true, true},
      {{3, 0x80100008u, 0x80100000u}, false, true},
      {{3, 0x00000002u, 0x1FFFFFFEu}, false, true},
  };
  for (const Binding& b : bindings) {
    SCOPED_TRACE(b.binding.packet_address);
    EXPECT_EQ(od_render_packet_binding_check(&b.binding), b.check);
    EXPECT_EQ(od_render_producer_proof_validate_binding(&proof, &b.binding), b.validates);
  }
  EXPECT_FALSE(od_render_packet_binding_check(nullptr));
  EXPECT_FALSE(od_render_producer_proof_validate_binding(&proof, nullptr));

  struct Range {
    uint32_t address, length, alignment;
    bool scratchpad, valid;
  };
  // A range may end exactly at the limit: 0x801FFFFC + 4 = 0x80200000 is accepted, while eight
  // bytes from the same physical address are not. The scratchpad, 0x1F800000 to 0x1F8003FF, is
  // accepted only with its flag set. Length 0 and alignment 0 are refused.
  const Range ranges[] = {
      {0x801FFFFCu, 4, 4, false, true},   // the last word of RAM
      {0x001FFFFCu, 8, 4, false, false},  // across 2 MiB
      {0xA01FFFFCu, 4, 4, false, true},
      {0xC0000000u, 4, 4, false, false},  // KSEG2
      {0x1F8003FCu, 4, 4, true, true},    // the last scratchpad word
      {0x1F8003FCu, 8, 4, true, false},
      {0x1F8003FCu, 4, 4, false, false},
      {0x80000002u, 4, 4, false, false},
      {0x80000000u, 0, 4, false, false},
      {0x80000000u, 4, 0, false, false},
      {0xBFFFFFFCu, 8, 4, false, false},  // past 0xFFFFFFFF
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.address);
    EXPECT_EQ(od_render_guest_range_valid(r.address, r.length, r.alignment, r.scratchpad), r.valid);
  }
  const od_render_producer_proof_services* services = od_render_producer_proof_services_table();
  // The table must hand out these very functions, so the range check and the issue behave the same
  // through either path.
  EXPECT_EQ(services->guest_range_valid, od_render_guest_range_valid);
  EXPECT_EQ(services->issue, od_render_producer_proof_issue);
}

TEST_F(Composition, AdaptersReadTheStatusOnlyWhenConfigured) {
  // Without a configuration the adapters fall back to fixed answers: generation 1, serial 0, no
  // mode and readiness 2.
  EXPECT_EQ(od_render_runtime_composition_boundary_generation(), 1u);
  EXPECT_EQ(od_render_runtime_composition_scene_serial(), 0u);
  EXPECT_FALSE(od_render_runtime_composition_cutover_mode(nullptr));
  EXPECT_EQ(od_render_runtime_composition_cutover_readiness(), 2u);
  ASSERT_TRUE(od_render_runtime_composition_configure(&kServices));
  EXPECT_EQ(od_render_runtime_composition_boundary_generation(), 3u);
  g.status.boundary_generation = 0;
  // Generation 0 in the status is reported as 1, so callers never see 0 here.
  EXPECT_EQ(od_render_runtime_composition_boundary_generation(), 1u);
  uint32_t mode = 0;
  EXPECT_TRUE(od_render_runtime_composition_cutover_mode(&mode));
  EXPECT_EQ(mode, 2u);
  uint64_t next = 0;
  EXPECT_TRUE(od_render_runtime_composition_next_scene_serial(&next));
  EXPECT_EQ(next, 8u);
  // The next serial would wrap to 0, so the call fails instead of handing that out.
  g.status.scene_serial = ~uint64_t{0};
  EXPECT_FALSE(od_render_runtime_composition_next_scene_serial(&next));
  g.status.scene_open = 1;
  EXPECT_TRUE(od_render_runtime_composition_open_and_unproven());
  g.status.proof_complete = 1;
  EXPECT_FALSE(od_render_runtime_composition_open_and_unproven());
  g.status.mode = 1;
  // Mode 1 gives the same readiness as having no configuration.
  EXPECT_EQ(od_render_runtime_composition_cutover_readiness(), 2u);
  EXPECT_FALSE(od_render_runtime_composition_cutover_draw_allowed());

  // Each hint names its family's resolver by its place in the table.
  struct Hint {
    void (*put)(uint32_t address);
    uint32_t kind;
  };
  const Hint hints[] = {{od_render_runtime_composition_hint_model_ft4, 1},
                        {od_render_runtime_composition_hint_model_ft3, 2},
                        {od_render_runtime_composition_hint_field_sprite, 4},
                        {od_render_runtime_composition_hint_field_polyline, 5}};
  for (const Hint& h : hints) {
    // The four hints go to one address in turn, so each must replace the one before it.
    h.put(0x80123450u);
    EXPECT_EQ(od_render_resolver_registry_hint(0x80123450u).kind, h.kind);
  }
}

TEST_F(Composition, CutoverReadinessReadsTheBridge) {
  ASSERT_TRUE(od_render_runtime_composition_configure(&kServices));
  EXPECT_EQ(od_render_submission_temporal_scene(), 3u);  // the submission layer reads the boundary generation
  // Clears what an earlier test may have left in the bridge, so that readiness 4 means that no
  // scene has begun there.
  guest_render_bridge_reset_scene();
  EXPECT_EQ(od_render_runtime_composition_cutover_readiness(), 4u);
  const uint32_t native = 2;
  ASSERT_EQ(guest_render_bridge_begin_scene(&native, 0, 0, 0), 0u);
  EXPECT_EQ(od_render_runtime_composition_cutover_readiness(), 0u);
  struct Row {
    uint8_t scene_open, authority_ready;
    bool allowed;
  };
  // Readiness stays 0 for all three rows, so the status decides: an open scene or a ready
  // authority is enough, and a draw is refused when both are missing.
  for (const Row& r : {Row{1, 0, true}, Row{0, 0, false}, Row{0, 1, true}}) {
    g.status.scene_open = r.scene_open;
    g.status.authority_ready = r.authority_ready;
    EXPECT_EQ(od_render_runtime_composition_cutover_draw_allowed(), r.allowed) << int(r.scene_open);
  }
  // The bridge's scene belongs to the process and SetUp does not clear it, so it is closed here
  // for the next test.
  guest_render_bridge_reset_scene();
}

TEST_F(Composition, TheNativeTextCheckIsGuardedByTheStaticAuthority) {
  EXPECT_FALSE(od_render_runtime_composition_native_text_ok(0x80010000u));  // unconfigured
  od_render_authority_services without = kServices;
  without.native_text_ok = nullptr;
  ASSERT_TRUE(od_render_runtime_composition_configure(&without));
  EXPECT_FALSE(od_render_runtime_composition_native_text_ok(0x80010000u));  // no slot 12
  // A configured table may not change slot 12, so the composition must be forgotten before the
  // full table is accepted.
  od_render_runtime_composition_forget();
  ASSERT_TRUE(od_render_runtime_composition_configure(&kServices));
  struct Row {
    bool metadata, bound, gated;
    uint32_t address;
    bool ok;
  };
  // The first row has every condition met. The second changes the address, which slot 12 itself
  // refuses. The last three each turn off one static authority answer for an address that slot 12
  // accepts.
  const Row rows[] = {{true, true, true, 0x80010000u, true},   {true, true, true, 0x80010004u, false},
                      {false, true, true, 0x80010000u, false}, {true, false, true, 0x80010000u, false},
                      {true, true, false, 0x80010000u, false}};
  for (const Row& r : rows) {
    g_metadata_valid = r.metadata;
    g_bound = r.bound;
    g_gated = r.gated;
    EXPECT_EQ(od_render_runtime_composition_native_text_ok(r.address), r.ok)
        << r.metadata << r.bound << r.gated << std::hex << r.address;
    // The resident text services must reach the same verdict through their own entry.
    EXPECT_EQ(od_render_runtime_composition_resident_text_services()->authorize_pc(r.address), r.ok);
  }
  // These globals lie outside the Authority object, so SetUp does not restore them.
  g_metadata_valid = g_bound = g_gated = true;
}

TEST_F(Composition, BoundaryTargetRefusals) {
  const GpuDisplayInfo display = {0, 16, 320, 240, 240, 0, 0, 0, 0, 1, 0};
  const od_render_boundary_source source = {0x11, {0x22, 0x33}, {0, 0}, 3};
  od_render_field_boundary_target target{};
  // The fill works on its arguments alone and needs no configured composition.
  ASSERT_TRUE(od_render_boundary_target_fill(&target, &source, 9, &display));
  EXPECT_EQ(target.display_width, 320);
  EXPECT_EQ(target.display_y, 16);
  // With no native view configured, the aspect is the standard 4:3.
  EXPECT_EQ(target.aspect_width, 4);
  EXPECT_EQ(target.aspect_height, 3);
  EXPECT_EQ(target.interlaced, 1);
  EXPECT_EQ(target.scene_serial, 9u);
  EXPECT_EQ(target.valid, 1);

  struct Row {
    const char* what;
    void (*spoil)(od_render_boundary_source&, GpuDisplayInfo&, uint64_t&);
  };
  // Each row spoils one input of a set that has just been accepted. The limits are the first
  // values that no longer fit: 1 << 32 for the serial, 65536 for the 16-bit display fields.
  const Row rows[] = {
      {"profile 0", [](od_render_boundary_source& s, GpuDisplayInfo&, uint64_t&) { s.profile_id = 0; }},
      {"first digest 0", [](od_render_boundary_source& s, GpuDisplayInfo&, uint64_t&) { s.digest_prefix[0] = 0; }},
      {"second digest 0", [](od_render_boundary_source& s, GpuDisplayInfo&, uint64_t&) { s.digest_prefix[1] = 0; }},
      {"serial 0", [](od_render_boundary_source&, GpuDisplayInfo&, uint64_t& serial) { serial = 0; }},
      {"serial past 32 bits", [](od_render_boundary_source&, GpuDisplayInfo&, uint64_t& serial) { serial = 1ull << 32; }},
      {"scene mode 7", [](od_render_boundary_source& s, GpuDisplayInfo&, uint64_t&) { s.scene_mode = 7; }},
      {"width 0", [](od_render_boundary_source&, GpuDisplayInfo& d, uint64_t&) { d.width = 0; }},
      {"height 65536", [](od_render_boundary_source&, GpuDisplayInfo& d, uint64_t&) { d.height = 65536; }},
      {"x 65536", [](od_render_boundary_source&, GpuDisplayInfo& d, uint64_t&) { d.vram_x = 65536; }},
      {"y negative", [](od_render_boundary_source&, GpuDisplayInfo& d, uint64_t&) { d.vram_y = -1; }},
  };
  for (const Row& row : rows) {
    // Fresh copies per row keep one row's damage out of the next.
    od_render_boundary_source s = source;
    GpuDisplayInfo d = display;
    uint64_t serial = 9;
    row.spoil(s, d, serial);
    EXPECT_FALSE(od_render_boundary_target_fill(&target, &s, serial, &d)) << row.what;
    // The target still holds the accepted result when the first row runs, so a refusal has to
    // clear valid and not just return false.
    EXPECT_EQ(target.valid, 0) << row.what;
  }

  // From the snapshot: cutover mode, an open scene, and a clean snapshot.
  ASSERT_TRUE(od_render_runtime_composition_configure(&kServices));
  // The snapshot's two version words become the profile and the scene mode, and the first word of
  // each of the two digests becomes a prefix. They are non-zero because the fill refuses a zero
  // profile or prefix.
  g.snapshot.run.version[0] = 0x11;
  g.snapshot.run.version[1] = 3;
  g.snapshot.observed_game[0].sha256[0] = 0x44;
  g.snapshot.producer.sha256[0] = 0x55;
  g.status.scene_open = 1;
  struct SnapshotRow {
    const char* what;
    void (*spoil)();
  };
  const SnapshotRow snapshot_rows[] = {
      {"shadow mode", [] { g.status.mode = 1; }},
      {"no scene", [] { g.status.scene_open = 0; }},
      {"serial past 32 bits", [] { g.status.scene_serial = 1ull << 32; }},
      {"snapshot refused", [] { g.snapshot_ok = false; }},
      {"snapshot reason", [] { g.snapshot.reason = 1; }},
      {"profile 0", [] { g.snapshot.run.version[0] = 0; }},
      {"scene mode 7", [] { g.snapshot.run.version[1] = 7; }},
  };
  // Taken after the snapshot has been filled in and the scene opened, so each row starts from a
  // state that is known to be accepted.
  const Authority clean = g;
  ASSERT_TRUE(od_render_boundary_target_from_snapshot(&target));
  EXPECT_EQ(target.digest_prefix[0], 0x44u);
  EXPECT_EQ(target.digest_prefix[1], 0x55u);
  EXPECT_EQ(target.scene_mode, 3u);
  for (const SnapshotRow& row : snapshot_rows) {
    g = clean;
    row.spoil();
    EXPECT_FALSE(od_render_boundary_target_from_snapshot(&target)) << row.what;
  }
}

TEST_F(Composition, TheNativeViewAndTheNativeWorkView) {
  ASSERT_TRUE(od_render_runtime_composition_configure_native_view(true, 16, 9, 320, 240));
  const NativeViewConfig* view = od_render_runtime_composition_native_view();
  // The width is 240 * 16 / 9 = 426.67 in 16.16 fixed point, so the shift leaves 426. The margin
  // is half of what exceeds the guest's 320, 53.33, which is cut to 53.
  EXPECT_EQ(view->view_width >> 16, 426u);
  EXPECT_EQ(view->left_margin >> 16, 53u);
  EXPECT_EQ(od_render_runtime_composition_native_view_margin(), 53);

  // A view narrower than the guest's is refused; the previous one stays.
  EXPECT_FALSE(od_render_runtime_composition_configure_native_view(true, 1, 1, 320, 240));
  // Read through the pointer obtained before the refused call, so it also shows that the view was
  // not changed in place.
  EXPECT_EQ(view->view_width >> 16, 426u);
  EXPECT_EQ(view->valid, 1);

  od_render_native_work_view work{};
  // The aspect goes to a work view as wide as the guest's display. The 640-wide one below does not
  // get it, nor does one with skip_aspect set, although that one still receives the native width.
  work.width = 320;
  od_render_runtime_composition_native_work_view(&work);
  EXPECT_EQ(work.native_width, 426u);
  EXPECT_EQ(work.native_height, 240u);
  EXPECT_EQ(work.margin, 53);
  EXPECT_EQ(work.aspect_width, 16);
  EXPECT_EQ(work.aspect_height, 9);
  od_render_native_work_view skipped{};
  skipped.width = 320;
  skipped.skip_aspect = 1;
  od_render_runtime_composition_native_work_view(&skipped);
  EXPECT_EQ(skipped.native_width, 426u);
  EXPECT_EQ(skipped.aspect_width, 0);
  od_render_native_work_view other{};
  other.width = 640;
  od_render_runtime_composition_native_work_view(&other);
  EXPECT_EQ(other.aspect_width, 0);
  // A null view has nothing to check; the call just has to return.
  od_render_runtime_composition_native_work_view(nullptr);

  // The boundary target carries the view's aspect.
  const GpuDisplayInfo display = {0, 0, 320, 240, 240, 0, 0, 0, 0, 0, 0};
  const od_render_boundary_source source = {1, {2, 3}, {0, 0}, 0};
  od_render_field_boundary_target target{};
  ASSERT_TRUE(od_render_boundary_target_fill(&target, &source, 1, &display));
  // The same fill gives 4 when no view is configured, so the aspect comes from the composition and
  // not from the display.
  EXPECT_EQ(target.aspect_width, 16);

  // Switching the view off is accepted with zero sizes, which are not measured against the guest's
  // width as an enabled view's are.
  ASSERT_TRUE(od_render_runtime_composition_configure_native_view(false, 0, 0, 0, 0));
  od_render_native_work_view off{};
  // Starts non-zero so that the 0 below shows a write by the call, not the initial value.
  off.native_width = 5;
  od_render_runtime_composition_native_work_view(&off);
  EXPECT_EQ(off.native_width, 0u);
  EXPECT_EQ(od_render_runtime_composition_native_view_margin(), 0);
}

}  // namespace
