// Hook observation: the UI ordering table's call-site observation, the
// field character's source sites and services, the capture entry points
// the facade forwards, and the field zoom's binding check.
#include "game/authority/observation/hook_observation.h"

#include "game/authority/proofs/authority_scene.h"
#include "game/authority/routing/exact_routes.h"
#include "game/authority/proofs/local_producer_auth.h"
#include "game/authority/routing/route_router_internal.h"
#include "game/authority/composition/runtime_composition_families.h"
#include "game/authority/composition/runtime_composition_internal.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/static_auth.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/submission/field_character_stage.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/ui_ot_adapter.h"
#include "runtime/core/cpu_context.h"
#include "runtime/gpu/gpu.h"

namespace {

// Compared with the route kind that the hook route lookup returns; a call site of another kind is
// ignored.
constexpr uint32_t kUiOrderingTableRoute = 4;
// MIPS register numbers: $v0 is 2 and $a0 is 4.
constexpr uint32_t kRegV0 = 2, kRegA0 = 4;

bool native_work() { return od_render_submission_native_work_mode(); }

// Only the yes or no matters here; the proof record is a scratch output that is dropped.
bool proves_field_character() {
  od_render_authority_proof_record proof{};
  return route_router::authority_proof(OD_RENDER_FIELD_CHARACTER_PC, &proof);
}

// The output is cleared before anything can fail, so a false return because the callback is
// missing leaves an empty snapshot, not stale data.
bool scene_snapshot(AuthSceneSnapshot* out) {
  *out = AuthSceneSnapshot{};
  const CompositionState& s = composition_state();
  return s.configured && s.authority.scene_snapshot && s.authority.scene_snapshot(out);
}

// Step 1 of the observation: the ordering-table call site of a scene-mode-1
// field records what the UI ordering table will find; never consumed.
void observe_ui_ordering_table(const PsxCpuContext* ctx, uint32_t kind, uint32_t pc, uint32_t word) {
  // The route lookup comes first, so a call that is not an ordering-table site leaves before any
  // authority callback is made.
  od_render_hook_route route{};
  if (!od_render_cutover_dispatch_hook_route_lookup(kind, pc, word, &route) ||
      route.route_kind != kUiOrderingTableRoute)
    return;
  const CompositionState& s = composition_state();
  if (!s.configured || !s.authority.frame_counter) return;
  od_render_field_boundary_target target{};
  // The target built from the source is preferred; the one from the snapshot is tried only when
  // that fails.
  if (!od_render_boundary_target_from_source(&target) && !od_render_boundary_target_from_snapshot(&target)) return;
  if (target.scene_mode != 1) return;
  AuthSceneSnapshot snapshot{};
  // The all-ones state id is refused because the observation is noted with the id plus one, which
  // would wrap to 0.
  if (!scene_snapshot(&snapshot) || snapshot.bridge_state_id == ~uint64_t{0}) return;
  NativeWorkDescription description{};
  composition_describe_target(target, &description);
  // The table address is the 32-bit sum of the two registers at the call: $v0 = 0x80100000 and $a0
  // = 0x40 give 0x80100040. Without a CPU context the observation is still noted, with table 0.
  const uint32_t table = ctx ? ctx->gpr[kRegV0] + ctx->gpr[kRegA0] : 0;
  od_render_ui_ot_note_draw_observation(uint32_t(s.authority.frame_counter()), table, snapshot.bridge_scene_id,
                                        snapshot.bridge_state_id + 1, &description);
}

// Source 1 is admitted unconditionally and sources other than 1 and 2 are refused. Source 2 needs
// either a validated entry whose producer has begun in an open scene, or an overlay artifact that
// the authority reports as current.
bool admissible(uint32_t source, const od_render_authority_status& st) {
  if (source == 1) return true;
  if (source != 2) return false;
  if (st.scene_open && st.entry_validated && st.producer_begun) return true;
  const CompositionState& s = composition_state();
  return s.configured && s.authority.overlay_artifact_current && s.authority.overlay_artifact_current();
}

// A missing callback or an unconfigured composition means that nothing is pending, so it can never
// help a source through authorization.
bool pending_insertion(uint32_t source) {
  const CompositionState& s = composition_state();
  return s.configured && s.authority.pending_native_insertion && s.authority.pending_native_insertion(source);
}

void residual_capture(uint32_t kind, const PsxCpuContext* ctx, uint32_t address, uint32_t pc, uint32_t value) {
  // Only the low byte of the value is kept: 0x1FF travels as 0xFF.
  const ResidualCapture capture = {kind, ctx, address, pc, uint8_t(value)};
  od_render_residual_capture(&capture, od_render_runtime_composition_mode(),
                             od_render_runtime_composition_residual_services());
}

}  // namespace

bool od_render_runtime_composition_observe_auth_hook(PsxCpuContext* ctx, uint32_t source, uint32_t kind, uint32_t pc,
                                                     uint32_t word_a, uint32_t word_b) {
  // The ordering-table observation is a side step: it has no result, and the same call then goes
  // on to the inner-call match below, which alone decides the answer.
  if (kind == OD_RENDER_HOOK_CALL) observe_ui_ordering_table(ctx, kind, pc, word_a);
  const FieldCharacterFamilyServices* services = od_render_runtime_composition_field_character_services();
  if (kind == OD_RENDER_HOOK_SOURCE_PRE || kind == OD_RENDER_HOOK_SOURCE_COMMIT) {
    // The two source kinds collapse to a flag, 0 for pre and 1 for commit. The producer's own
    // result is dropped, so these hooks answer true whether or not it made use of the observation.
    od_render_field_character_observe_source(ctx, source, kind == OD_RENDER_HOOK_SOURCE_COMMIT, pc, word_a, word_b,
                                             services);
    return true;
  }
  return od_render_field_character_inner_call_matches(source, kind, pc, word_a, services);
}

bool od_render_runtime_composition_source_site_lookup(uint32_t pc, uint32_t word, RuntimeVariantSiteMatch* out) {
  return od_render_runtime_variant_source_site_lookup(pc, word, out);
}

bool od_render_runtime_composition_source_pc_relevant(uint32_t pc) {
  // A blocked field character source makes every PC irrelevant, and the variant lookup is then not
  // made.
  return !od_render_field_character_source_blocked() && od_render_runtime_variant_source_pc_relevant(pc);
}

bool od_render_runtime_composition_source_observe(PsxCpuContext* ctx, uint32_t source, uint32_t kind, uint32_t pc,
                                                  uint32_t word_a, uint32_t word_b) {
  // Unlike the auth hook above, this passes the caller's kind through unchanged and returns the
  // producer's own answer.
  return od_render_field_character_observe_source(ctx, source, kind, pc, word_a, word_b,
                                                  od_render_runtime_composition_field_character_services());
}

bool od_render_runtime_composition_resident_ft4_observe(PsxCpuContext* ctx, uint32_t phase, uint32_t pc,
                                                        uint32_t word) {
  return od_render_field_character_resident_ft4_observe(ctx, phase, pc, word,
                                                        od_render_runtime_composition_field_character_services());
}

void od_render_runtime_composition_capture_model_ft3_link(PsxCpuContext* ctx) {
  // The capture runs under the current composition mode with both the pipeline's and the models'
  // services, fetched anew on each call.
  od_render_model_sprite_pipeline_capture_ft3_link(ctx, od_render_runtime_composition_mode(),
                                                   od_render_runtime_composition_model_pipeline_services(),
                                                   od_render_runtime_composition_model_services());
}

bool od_render_runtime_composition_is_transition_mask(const GpuSemanticDraw* draw, uint32_t command_id) {
  return od_render_residual_is_transition_mask(draw, command_id, od_render_runtime_composition_residual_services());
}

void od_render_runtime_composition_capture_clear_tile(PsxCpuContext* ctx) { residual_capture(0, ctx, 0, 0, 0); }

void od_render_runtime_composition_capture_logo_sprite(uint32_t a, uint32_t b) {
  // A logo sprite has no CPU context to offer: a becomes the capture's address, and b its value,
  // cut to the low byte.
  residual_capture(1, nullptr, a, 0, b);
}

// The tile write's routine word (b) travels as the capture's PC.
void od_render_runtime_composition_capture_tile_write(PsxCpuContext* ctx, uint32_t a, uint32_t b, uint32_t c) {
  residual_capture(4, ctx, a, b, c);
}

bool od_render_runtime_composition_authority_authorizes_pc(uint32_t pc) {
  // The lookup gives a generation, and 0 stands for no authorization. The current scene serial is
  // passed along, so the answer belongs to this scene and should not be kept across scenes.
  return od_render_local_producer_auth_generation_for_pc(pc, od_render_runtime_composition_scene_serial()) != 0;
}

bool od_render_runtime_composition_pending_authorizes_pc(uint32_t pc) {
  return od_render_local_producer_auth_pending_authorizes_pc(pc);
}

// ---- The field character's services --------------------------------------

bool od_render_runtime_composition_field_character_authorize(uint32_t source, uint32_t* out_flags) {
  // In native work mode source 0 rests on the field character's proof alone, and at most the
  // admissible flag is reported. A nonzero source takes the full path below even in that mode.
  if (source == 0 && native_work()) {
    const bool proven = proves_field_character();
    if (out_flags) *out_flags = proven ? OD_RENDER_AUTH_FLAG_ADMISSIBLE : 0;
    return proven;
  }
  od_render_authority_status st{};
  od_render_runtime_composition_status(&st);
  const bool admit = admissible(source, st);
  // A sequence counts only for the source that started it, in an open scene whose entry was seen.
  // An admissible source 2 therefore gains nothing from a sequence opened by source 1.
  const bool sequence = st.scene_open && st.entry_seen && st.sequence_source == source && admit;
  const bool pending = pending_insertion(source);
  const bool metadata = od_render_static_auth_metadata_is_valid();
  bool bound = false, gated = false;
  // Both the call and its bound output must be true before the identity counts.
  const bool identity = od_render_static_auth_bind_identity(&bound, &gated) && bound;
  // The flags are written before the verdict, so a caller that is refused can still see which
  // conditions held. All the checks run up front for the same reason; moving the early returns
  // above this block would leave the flags unset.
  if (out_flags) {
    uint32_t f = 0;
    if (st.authority_ready) f |= OD_RENDER_AUTH_FLAG_READY;
    if (st.entry_seen) f |= OD_RENDER_AUTH_FLAG_ENTRY_SEEN;
    if (st.call_seen) f |= OD_RENDER_AUTH_FLAG_CALL_SEEN;
    if (st.sequence_source == source) f |= OD_RENDER_AUTH_FLAG_SOURCE_MATCH;
    if (admit) f |= OD_RENDER_AUTH_FLAG_ADMISSIBLE;
    if (st.proof_complete) f |= OD_RENDER_AUTH_FLAG_PROOF_COMPLETE;
    if (pending) f |= OD_RENDER_AUTH_FLAG_PENDING_INSERTION;
    if (metadata) f |= OD_RENDER_AUTH_FLAG_METADATA_VALID;
    if (identity) f |= OD_RENDER_AUTH_FLAG_IDENTITY_BOUND;
    *out_flags = f;
  }
  if (!st.authority_ready) return false;
  // Switching the gates off waives only the need for a sequence or a pending insertion. The
  // authority must still be ready, and valid metadata and a bound identity are required in every
  // case.
  if (!od_render_runtime_variant_no_gates_enabled() && !sequence && !pending) return false;
  return metadata && identity;
}

bool od_render_runtime_composition_field_character_bind_capture(FieldCharacterCaptureRequest* request) {
  if (!request) return false;
  if (native_work()) {
    if (!proves_field_character()) return false;
    // There is no bridge state to bind to on this path, so the scene serial fills both generations
    // and the request's own capture sequence becomes the binding sequence. The caller must have
    // set capture_sequence before this call.
    const uint64_t serial = od_render_runtime_composition_scene_serial();
    request->producer_pc = OD_RENDER_FIELD_CHARACTER_PC;
    request->binding_kind = 3;
    request->binding_sequence = request->capture_sequence;
    request->binding_generation = serial;
    request->binding_generation_second = serial;
    return true;
  }
  AuthSceneSnapshot snapshot{};
  // The snapshot is taken before any field is written, so a failed bind leaves the request as it
  // was.
  if (!scene_snapshot(&snapshot)) return false;
  od_render_authority_status st{};
  od_render_runtime_composition_status(&st);
  // The two generations come from different places: this one from the authority's status, the
  // second from the bridge's scene id in the snapshot. The producer PC is the entry that opened
  // the sequence, not a fixed address as in native work mode.
  request->binding_generation = st.scene_serial;
  request->producer_pc = st.sequence_entry_pc;
  request->binding_generation_second = snapshot.bridge_scene_id;
  request->binding_sequence = snapshot.bridge_state_id;
  request->binding_kind = snapshot.run.producer_record_id;
  return true;
}

uint32_t od_render_runtime_composition_field_character_stage(const RenderPrimitive* primitive,
                                                             const GpuSemanticDraw* draw, uint32_t guest_command,
                                                             uint32_t slot, uint32_t ordering_index,
                                                             uint64_t binding_generation, uint64_t binding_sequence) {
  // Outside native work mode the submission layer stages the primitive, and its result code is
  // returned as it is. The binding generation and sequence are used only on that road.
  if (!native_work())
    return od_render_submission_stage_field_character(primitive, draw, guest_command, slot, ordering_index,
                                                      binding_generation, binding_sequence);
  od_render_producer_proof proof{};
  // In native work mode 1 means a missing input or no proof for the producer, 2 that the pre-scene
  // queue refused the item, and 0 that it was staged. The proof serves as a gate only and is not
  // stored in the item.
  if (!primitive || !draw || !od_render_producer_proof_issue(OD_RENDER_FIELD_CHARACTER_PC, &proof)) return 1;
  SubmissionPrimitive item{};
  item.primitive = *primitive;
  item.packet_address = guest_command;
  item.primitive_index = slot;
  item.order = ordering_index;
  // The identity comes from the draw, not the primitive; the snapshot of the pre-scene queue later
  // shows these two ids as the item's identity words.
  item.identity_id = draw->interpolation_id;
  item.identity_second_id = draw->interpolation_index;
  item.has_identity = draw->interpolation_identity_set;
  return od_render_submission_pre_scene_stage(&item) ? 0 : 2;
}

void od_render_runtime_composition_field_character_notify_reject(void) {
  const CompositionState& s = composition_state();
  // Does nothing when the composition is not configured or the callback is absent.
  if (s.configured && s.authority.abort_unless_no_gates) s.authority.abort_unless_no_gates();
}

bool od_render_runtime_composition_field_character_reject(uint32_t reason) {
  return od_render_field_character_reject(reason, od_render_runtime_composition_field_character_services());
}

bool od_render_runtime_composition_field_character_reject_if_unproven(uint32_t reason) {
  // The reject is reached only when the scene is open and unproven, because && stops at the first
  // false. A false result can thus mean either that no reject was due or that the reject itself
  // returned false.
  return od_render_runtime_composition_open_and_unproven() && od_render_runtime_composition_field_character_reject(reason);
}

// ---- The field zoom's binding check ---------------------------------------

uint8_t od_render_runtime_composition_field_zoom_binding_check(const FieldZoomSource* source,
                                                               const GuestRenderNativeStreamMissRequest* request) {
  if (!source || !source->valid || !source->templates_ready || !request) return 0;
  const uint64_t serial = od_render_runtime_composition_scene_serial();
  od_render_authority_proof_record authority{};
  // A current proof is not enough: its handle must equal the one the zoom source was captured
  // with, so a source that carries another proof's handle fails here.
  const bool authority_proven =
      route_router::authority_proof(OD_RENDER_FIELD_ZOOM_PC, &authority) && authority.handle == source->proof;
  // The second way in: the local producer authorization may vouch for the same handle under the
  // current scene serial. Either route suffices.
  if (!authority_proven && !od_render_local_producer_auth_matches(OD_RENDER_FIELD_ZOOM_PC, &source->proof, serial))
    return 0;
  const od_render_packet_binding binding = {request->gp0_source_kind, uint32_t(request->command_id),
                                            uint32_t(request->source_base)};
  // Only a DMA list has its packet binding checked; the other source kinds go straight to the
  // scene and range tests.
  if (binding.kind == GPU_GP0_SOURCE_DMA_LIST && !od_render_packet_binding_check(&binding)) return 0;
  // The request's scene id runs one ahead of the serial: serial 41 accepts only scene id 42. The
  // all-ones serial is refused first, since adding one would wrap to 0 and match a scene id of 0.
  if (serial == ~uint64_t{0} || request->visual.scene_id != serial + 1) return 0;
  // The range test depends on the order of the GP0 source constants: a kind inserted between block
  // and burst would be accepted here without further notice.
  return binding.kind >= GPU_GP0_SOURCE_DMA_BLOCK && binding.kind <= GPU_GP0_SOURCE_DMA_BURST ? 1 : 0;
}
