/*
 * Supplies the service table that the composition calls, backed by one shared Authority record
 * that the tests fill. Both proof lookups reduce the PC to its physical address, copy the stored
 * record out and return false when there is none; several other slots give fixed answers. The
 * functions read the record when they are called, so a test can change it after configure()
 * without configuring again.
 */
#include "route_authority_double.h"

namespace route_double {
namespace {

void status(od_render_authority_status* out) { *out = authority().status; }
bool scene_snapshot(AuthSceneSnapshot*) { return false; }
bool native_item_get(uint64_t, AuthenticatedIrItem*) { return false; }
int append_native_insertion(uint32_t, uint32_t, uint32_t, const RenderPrimitive*) { return 1; }
bool boundary_acceptance(const od_render_field_boundary_target*, const od_render_boundary_source*) { return false; }
bool checkpoint_view(void*) { return false; }
bool proof_lookup(uint32_t pc, od_render_authority_proof_record* out) {
  auto it = authority().proofs.find(pc & 0x1FFFFFFFu);
  if (it == authority().proofs.end()) return false;
  *out = it->second;
  return true;
}
bool artifact_candidate(uint32_t, OdRenderArtifactCandidate* out) {
  if (!authority().has_candidate) return false;
  *out = authority().candidate;
  return true;
}
bool contract_proof(uint32_t pc, uint32_t word, od_render_authority_proof_record* out) {
  // The PC is widened before the shift: 0x80090010 with word 0x27BDFFE8 gives the key
  // 0x0009001027BDFFE8.
  auto it = authority().contract_proofs.find(uint64_t(pc & 0x1FFFFFFFu) << 32 | word);
  if (it == authority().contract_proofs.end()) return false;
  *out = it->second;
  return true;
}
bool proven_producer(uint32_t) { return false; }
bool overlay_artifact_current() { return authority().overlay_artifact_current; }
bool pending_native_insertion(uint64_t) { return false; }
void abort_unless_no_gates() {}
bool configure_callback() { return true; }
uint64_t frame_counter() { return 0; }
bool native_text_ok(uint32_t) { return authority().native_text; }
uint32_t read_word(uint32_t address) { return authority().word ? authority().word(address) : 0; }

}  // namespace

Authority& authority() {
  static Authority a;
  return a;
}

void reset() { authority() = Authority{}; }

bool configure() {
  // The entries are positional, so their order must follow the struct's slots; the sixth is left
  // null. Static storage keeps the table alive after the call returns.
  static const od_render_authority_services table = {
      status,           scene_snapshot,  native_item_get,          append_native_insertion, boundary_acceptance,
      nullptr,          checkpoint_view, proof_lookup,             artifact_candidate,      contract_proof,
      proven_producer,  native_text_ok,  overlay_artifact_current, pending_native_insertion, abort_unless_no_gates,
      configure_callback, frame_counter, read_word};
  return od_render_runtime_composition_configure(&table);
}

bool configure_cutover() {
  // Must come first, since it would wipe the status fields set below.
  reset();
  authority().status.mode = 2;
  authority().status.scene_serial = 1;
  authority().status.boundary_generation = 1;
  return configure();
}

}  // namespace route_double
