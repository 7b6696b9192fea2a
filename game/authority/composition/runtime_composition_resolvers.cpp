// The resolver registry's table (seven family resolvers, each with the
// authority mode and its family's services), the residual captures'
// services and the guest render bridge's resolved-semantic observer.
#include <cstring>

#include "game/authority/composition/runtime_composition_families.h"
#include "game/authority/composition/runtime_composition_internal.h"
#include "game/authority/composition/runtime_composition_tables.h"
#include "game/native_render/submission/pre_scene.h"

namespace {

using Request = GuestRenderNativeStreamMissRequest;

// Connects the resolver registry, the residual captures and the guest render bridge to the
// composition. The family resolvers add the current authority mode and their family's services to
// a miss request and answer whether a draw was resolved. Residual descriptors hold a producer
// proof as raw words, so their checks copy it back and validate it anew. A packet address is the
// command id minus 4, masked to a word offset within 2 MB: 0x80012348 gives 0x12344.
uint32_t packet_of(const Request* request) { return uint32_t(request->command_id - 4) & 0x1FFFFCu; }

bool model_ft4(const Request* request, GpuSemanticDraw* out) {
  const uint32_t code = od_render_model_repository_resolve_ft4(request, od_render_runtime_composition_mode(), out,
                                                               od_render_runtime_composition_model_services());
  // Recorded for every outcome, before the code shrinks to true or false; the registry sees only
  // the latter.
  od_render_model_sprite_pipeline_record_ft4_replay(code, false, packet_of(request));
  return code == OD_MODEL_RESOLVE_RESOLVED;
}

bool model_ft3(const Request* request, GpuSemanticDraw* out) {
  const uint32_t code = od_render_model_repository_resolve_ft3(request, od_render_runtime_composition_mode(), out,
                                                               od_render_runtime_composition_model_services());
  // The FT3 record takes the whole request, where the FT4 one takes the packet address.
  od_render_model_sprite_pipeline_record_ft3_replay(code, request);
  return code == OD_MODEL_RESOLVE_RESOLVED;
}

bool field_zoom(const Request* request, GpuSemanticDraw* out) {
  return od_field_zoom_resolve(request, out, od_render_runtime_composition_mode(),
                               od_render_runtime_composition_field_zoom_services()) != 0;
}

bool field_sprite(const Request* request, GpuSemanticDraw* out) {
  return od_render_field_sprite_resolve(request, out, od_render_runtime_composition_mode(),
                                        od_render_runtime_composition_field_sprite_services());
}

bool field_polyline(const Request* request, GpuSemanticDraw* out) {
  return od_render_field_polyline_resolve(request, out, od_render_runtime_composition_mode(),
                                          od_render_runtime_composition_field_polyline_services());
}

bool residual(const Request* request, GpuSemanticDraw* out) {
  return od_render_residual_resolve(request, out, od_render_runtime_composition_mode(),
                                    od_render_runtime_composition_residual_services());
}

bool f4_sources(const Request* request, GpuSemanticDraw* out) {
  return od_render_f4_sources_resolve(request, out, od_render_runtime_composition_mode(),
                                      od_render_runtime_composition_f4_services());
}

// Requests of one scene share a sequence, because it is the scene serial; the visual id is left
// unwritten.
uint64_t sequence(const Request*, GuestRenderNativeStreamVisualId*) {
  return od_render_runtime_composition_scene_serial();
}
// The counter moves with each proof issued, so this value can change within a scene.
uint64_t generation(const Request*) { return od_render_runtime_composition_token_counter(); }

// A residual routine's descriptor is its producer proof, word by word.
static_assert(sizeof(od_render_producer_proof) <= OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS * 4,
              "a producer proof fits in a residual descriptor");

// Each call that succeeds uses up a token, so two descriptors for one routine differ in their
// token serial.
bool describe(uint32_t routine, uint32_t out[OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS]) {
  od_render_producer_proof proof{};
  if (!od_render_producer_proof_issue(routine, &proof)) return false;
  // Clears the words past the end of the proof, which the copy below does not reach.
  std::memset(out, 0, OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS * 4);
  std::memcpy(out, &proof, sizeof proof);
  return true;
}

bool descriptor_valid(const uint32_t descriptor[OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS]) {
  od_render_producer_proof proof{};
  // Copying into a real proof object avoids reading the word array through a pointer of another
  // type.
  std::memcpy(&proof, descriptor, sizeof proof);
  return od_render_producer_proof_validate(&proof);
}

// A descriptor matches for as long as its proof holds; the byte argument has no part in the
// answer.
bool descriptor_matches(const uint32_t descriptor[OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS], uint8_t) {
  return descriptor_valid(descriptor);
}

// The request only has to be present; the answer rests on the descriptor's proof.
bool descriptor_covers_miss(const uint32_t descriptor[OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS], const Request* request) {
  return request && descriptor_valid(descriptor);
}

// Misses are admitted in mode 2 alone. The null argument is allowed, as the mode value is not
// needed here.
bool miss_admissible(const Request* request) { return request && od_render_runtime_composition_cutover_mode(nullptr); }

bool residual_range_valid(uint32_t address, uint32_t size, uint32_t alignment) {
  // False for the scratchpad: a residual range has to lie in the 2 MB of main RAM.
  return od_render_guest_range_valid(address, size, alignment, false);
}

// The answer is whether the interpolation anchors were recorded; the second record does not affect
// it.
bool observe_resolved(uint64_t command_id, const GpuSemanticDraw* draw) {
  const bool anchored = od_render_submission_record_interpolation_anchors(draw);
  // Outside native work mode the model repository also gets the anchors, keyed by the same packet
  // address that packet_of computes.
  if (!od_render_submission_native_work_mode())
    od_render_model_repository_record_resolved_producer_anchors(uint32_t(command_id - 4) & 0x1FFFFCu, draw,
                                                                od_render_runtime_composition_model_services());
  return anchored;
}

}  // namespace

const MissResolverTable* composition_resolver_table() {
  static MissResolverTable table;
  // The seven resolvers share one signature, so a swapped pair would still compile; keep them in
  // the order of the families. The static table is refilled at each call, and pointers handed out
  // earlier stay good.
  table = {{model_ft4, model_ft3, field_zoom, field_sprite, field_polyline, residual, f4_sources},
           composition_gpu_environment_services(),
           sequence,
           generation,
           od_render_f4_sources_count};
  return &table;
}

const ResidualServices* od_render_runtime_composition_residual_services(void) {
  static ResidualServices table;
  // The entries go by position, so this order has to follow the fields of ResidualServices.
  table = {describe, descriptor_matches, descriptor_covers_miss, miss_admissible, residual_range_valid};
  return &table;
}

GuestRenderResolvedSemanticObserver composition_resolved_semantic_observer() { return observe_resolved; }
