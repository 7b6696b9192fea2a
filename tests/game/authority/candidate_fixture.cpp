// The candidate and capability tests' fixture (see candidate_fixture.h).
#include "tests/game/authority/candidate_fixture.h"

#include <cstring>

#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/authority_build.h"
#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/proofs/producer_capabilities.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/proofs/runtime_variant_internal.h"
#include "game/native_render/presentation/presentation_state.h"

namespace candidate_fixture {

// Backs the authority's host services with a 2 MiB byte array and answers the wrapped collaborator
// calls from one shared Doubles object. SetUp puts both, together with the authority state and the
// capability tables, back to their start values before a test runs. A test then changes doubles()
// or the RAM, calls the code under test, and reads back what the wrappers recorded. The wrappers
// take no arguments from the fixture object, so everything they share lives in doubles() and the
// authority state.
std::vector<uint8_t> g_ram(2u << 20);
uint64_t g_reads;

Doubles& doubles() {
  static Doubles d;
  return d;
}

// The mask drops the segment bits and the two low bits, so 0x80075B46 writes at offset 0x75B44.
// The highest masked offset is 0x1FFFFC, whose fourth byte is the last one in the array. Bytes go
// in little-endian order.
void store32(uint32_t a, uint32_t v) {
  a &= 0x1FFFFCu;
  for (int i = 0; i < 4; ++i) g_ram[a + i] = uint8_t(v >> (8 * i));
}

uint32_t load32(uint32_t a) {
  a &= 0x1FFFFCu;
  return uint32_t(g_ram[a]) | uint32_t(g_ram[a + 1]) << 8 | uint32_t(g_ram[a + 2]) << 16 | uint32_t(g_ram[a + 3]) << 24;
}

namespace {

uint64_t frames() { return 1; }
// Only reads made through the host services are counted. A test that calls load32 itself leaves
// g_reads as it was.
uint32_t read_word(uint32_t a) {
  ++g_reads;
  return load32(a);
}
bool scene_mode(uint32_t* out) {
  *out = 1;
  return true;
}
bool text_ok(uint32_t) { return doubles().text_ok; }

}  // namespace

void install_host(bool with_text_check) {
  const od_render_host_services host = {frames, read_word, scene_mode, with_text_check ? text_ok : nullptr, nullptr};
  ASSERT_TRUE(od_render_runtime_configure_host_services(&host));
}

void Fixture::SetUp() {
  // The doubles go back first, so a wrapped function reached by the calls below answers with its
  // default and not with the previous test's choice.
  doubles() = Doubles{};
  std::memset(g_ram.data(), 0, g_ram.size());
  g_reads = 0;
  od_render_runtime_variant_set_descriptors(nullptr, 0);
  od_render_auth_state() = od_render_auth_initial_state();
  od_render_auth_producer_capabilities_drop_all();
  od_render_auth_producer_capability_set_serial(0);
  od_render_auth_producer_capability_set_table(nullptr, nullptr);
  install_host();
}

// Only the two tables a test may have replaced are put back. The authority state, the doubles and
// the RAM keep their last values until the next SetUp.
void Fixture::TearDown() {
  od_render_runtime_variant_set_descriptors(nullptr, 0);
  od_render_auth_producer_capability_set_table(nullptr, nullptr);
}

OdRenderArtifactCandidate variant_candidate(const RuntimeVariantDescriptor& d) {
  OdRenderArtifactCandidate c{};
  c.entry_pc = c.candidate_pc = d.producer_entry;
  c.code_start = d.code_start;
  c.code_length = d.code_length;
  c.identity = d.identity;
  c.present = 1;
  c.image_load_address = d.image_load_address;
  c.image_size = d.image_size;
  std::memcpy(c.image_code_digest, d.image_code_digest, 32);
  std::memcpy(c.artifact_digest, d.artifact_digest, 32);
  c.identity_known = c.image_known = c.artifact_digest_known = 1;
  return c;
}

// The entry 0x80075B44 lies inside the image, which runs from 0x8006F000 up to 0x800B4000. Unlike
// variant_candidate, this leaves the artifact digest zeroed and artifact_digest_known at 0.
OdRenderArtifactCandidate field_image_dispatch() {
  OdRenderArtifactCandidate c{};
  c.entry_pc = c.candidate_pc = 0x80075B44u;
  c.code_start = c.image_load_address = 0x8006F000u;
  c.code_length = c.image_size = 0x45000u;
  std::memcpy(c.identity.game_sha256, od_render_game_identity, 32);
  std::memcpy(c.identity.manifest_sha256, od_render_manifest_identity, 32);
  c.present = 0x51;
  std::memcpy(c.image_code_digest, od_render_manifest_record_identity[1], 32);
  c.identity_known = c.image_known = 1;
  return c;
}

}  // namespace candidate_fixture

using candidate_fixture::doubles;

extern "C" {

int __wrap_od_render_native_work_enabled(void) { return doubles().native_work ? 1 : 0; }

// Fields other than the epoch and the VBlank read as zero; with the default doubles those two are
// 7 and 41.
void __wrap_od_render_semantic_presentation_diagnostics(PresentationDiagnostics* out) {
  *out = PresentationDiagnostics{};
  out->epoch = doubles().presentation_epoch;
  out->guest_vblank = doubles().guest_vblank;
}

bool __wrap_od_render_runtime_variant_no_gates_enabled(void) { return doubles().no_gates; }
bool __wrap_od_render_static_auth_metadata_is_valid(void) { return doubles().metadata_valid; }

bool __wrap_od_render_static_auth_bind_identity(bool* bound, bool* gated) {
  *bound = *gated = doubles().identity_bound;
  return doubles().identity_bound;
}

bool __real_od_render_runtime_variant_native_cutover_contract_lookup(uint32_t pc, uint32_t word,
                                                                     RuntimeVariantCutoverContract* out);
bool __wrap_od_render_runtime_variant_native_cutover_contract_lookup(uint32_t pc, uint32_t word,
                                                                     RuntimeVariantCutoverContract* out) {
  // A contract function set by the test replaces the real lookup completely: when it returns
  // false, the real one is not tried.
  if (doubles().contract) return doubles().contract(pc, word, out);
  return __real_od_render_runtime_variant_native_cutover_contract_lookup(pc, word, out);
}

void __wrap_od_render_runtime_composition_handle_invalidation(const od_render_invalidation_event* event) {
  doubles().notices.push_back(event->kind);
}

// Returns the count including this note, so the first note gives 1 and the result is never 0.
uint64_t __wrap_od_render_motion_note(uint32_t note, uint32_t) {
  doubles().motion_notes.push_back(note);
  return doubles().motion_notes.size();
}

// od_render_auth_end_completed_proof()
void __wrap__Z34od_render_auth_end_completed_proofv(void) {
  // Besides counting, the double moves the shared state on to armed with no scene and no proof, so
  // the code under test sees a proof that has ended.
  ++doubles().proofs_ended;
  od_render_auth_state().proof_complete = 0;
  od_render_auth_state().scene_active = 0;
  od_render_auth_state().armed = 1;
}

}  // extern "C"
