// The submission layer's services, the resolver registry's table, the GPU
// environment services and the guest render bridge's observer, as the
// composition fills them over the authority services.
#include "game/authority/proofs/authority_scene.h"
#include "game/authority/composition/runtime_composition_internal.h"
#include "game/authority/composition/runtime_composition_tables.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/shared_packet.h"
#include "runtime/gpu/gpu.h"

namespace {

// Fills the service tables through which the submission layer, the shared packets and the
// authenticated item check reach the authority. Boundary targets become source frame descriptions
// on the way out, and a description is turned back into a target and source when a frame is bound,
// so describe and target_of must mirror each other. This reference can be taken at any time, but
// callers test that the composition is configured before they call through it.
const od_render_authority_services& authority() { return composition_state().authority; }

// The output is emptied first, so a failure while unconfigured leaves no old scene in it.
bool snapshot(AuthSceneSnapshot* out) {
  *out = AuthSceneSnapshot{};
  return composition_state().configured && authority().scene_snapshot(out);
}

// The source frame description a boundary target stands for.
void describe(const od_render_field_boundary_target& t, NativeWorkDescription* out) {
  *out = NativeWorkDescription{};
  // From here on each field has its counterpart in target_of; a field added on one side only would
  // be lost when the frame is bound.
  out->source_key.profile = t.profile_id;
  out->source_key.identity_words[0] = t.digest_prefix[0];
  out->source_key.identity_words[1] = t.digest_prefix[1];
  out->source_key.key_words[0] = t.source_words[0];
  out->source_key.key_words[1] = t.source_words[1];
  out->source_key.kind = t.scene_mode;
  out->display.width = t.display_width;
  out->display.height = t.display_height;
  out->display.vram_x = t.display_x;
  out->display.vram_y = t.display_y;
  out->display.aspect_x = t.aspect_width;
  out->display.aspect_y = t.aspect_height;
  out->display.is_24bit = t.display_24bit;
  out->display.interlaced = t.interlaced;
  out->display.display_disabled = t.display_disabled;
  out->scene_generation = t.scene_serial;
  // The span is not part of a target, so target_of has nothing to read back for it.
  out->frame_span = 1;
}

// The boundary target and source a description stands for; false when it
// describes no usable target.
bool target_of(const NativeWorkDescription& d, od_render_field_boundary_target* t, od_render_boundary_source* s) {
  *s = od_render_boundary_source{};
  s->profile_id = d.source_key.profile;
  s->digest_prefix[0] = d.source_key.identity_words[0];
  s->digest_prefix[1] = d.source_key.identity_words[1];
  // The key words are narrowed to 32 bits here, the width of the source words.
  s->source_words[0] = uint32_t(d.source_key.key_words[0]);
  s->source_words[1] = uint32_t(d.source_key.key_words[1]);
  s->scene_mode = d.source_key.kind;
  GpuDisplayInfo display{};
  display.vram_x = d.display.vram_x;
  display.vram_y = d.display.vram_y;
  display.width = d.display.width;
  display.height = d.display.height;
  display.is_24bit = d.display.is_24bit;
  display.interlaced = d.display.interlaced;
  display.display_disabled = d.display.display_disabled;
  // The fill function repeats the range checks, so a description that was altered or left empty is
  // refused here.
  if (!od_render_boundary_target_fill(t, s, d.scene_generation, &display)) return false;
  // Must follow the fill, which clears the target and puts in the current host view's aspect.
  // Restoring the described aspect keeps the target the same even if the view changed after the
  // description was made: a described 4:3 stays 4:3 under a 16:9 view.
  t->aspect_width = d.display.aspect_x;
  t->aspect_height = d.display.aspect_y;
  return true;
}

// The primitive and the numbers do not matter: drawing is admitted while a scene is open and its
// proof is not complete.
bool admit(const SubmissionPrimitive*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return od_render_runtime_composition_open_and_unproven();
}

// The bridge scene and state of the authority scene, and its producer.
bool current_scene(uint64_t scene_id[2], SubmissionBinding* binding) {
  AuthSceneSnapshot s{};
  if (!snapshot(&s)) return false;
  scene_id[0] = s.bridge_scene_id;
  scene_id[1] = s.bridge_state_id;
  if (binding) *binding = {{s.producer_handle.scene_id, s.producer_handle.state_id, s.producer_handle.slot}};
  return true;
}

bool bind_command(uint32_t address, uint32_t index, uint32_t order, uint8_t, const SubmissionPrimitive* primitive,
                  uint8_t, uint32_t* reason) {
  if (!composition_state().configured || !primitive) return false;
  const int code = authority().append_native_insertion(address, index, order, &primitive->primitive);
  // The reason is the authority's own code. It stays unwritten on success, and also when the call
  // is refused above for a null primitive or a missing configuration.
  if (code != 0 && reason) *reason = uint32_t(code);
  return code == 0;
}

// The three numbers are ignored; the answer is yes in mode 2, which is also the render mode
// written out.
bool standalone_scene(uint32_t* out_render_mode, uint32_t, uint32_t, uint32_t) {
  return od_render_runtime_composition_cutover_mode(out_render_mode);
}

bool describe_source_frame(NativeWorkDescription* out) {
  od_render_field_boundary_target target{};
  // Taken from the scene snapshot, so it needs mode 2 and an open scene.
  if (!out || !od_render_boundary_target_from_snapshot(&target)) return false;
  describe(target, out);
  return true;
}

bool describe_fragment(NativeWorkDescription* out) {
  od_render_field_boundary_target target{};
  // Taken from the boundary source, which brings its own serial, so no open scene is required on
  // this path.
  if (!out || !od_render_boundary_target_from_source(&target)) return false;
  describe(target, out);
  return true;
}

bool bind_source_frame(const NativeWorkDescription* description, SubmissionBinding* out) {
  if (!description || !composition_state().configured) return false;
  od_render_field_boundary_target target{};
  od_render_boundary_source source{};
  // The order matters: the target must be rebuilt within its ranges before the authority is asked
  // to accept it.
  if (!target_of(*description, &target, &source) || !authority().boundary_acceptance(&target, &source)) return false;
  uint64_t scene[2] = {};
  SubmissionBinding binding{};
  // The scene is read after the acceptance, so the binding shows the producer handle as it stands
  // then. The ids are needed only to make the call.
  if (!current_scene(scene, &binding)) return false;
  if (out) *out = binding;
  return true;
}

bool native_allowed() { return composition_state().configured && authority().configure_callback(); }

// Never 0, because the composition reports generation 0 as 1.
uint64_t temporal_scene(const GpuSemanticDraw*) { return od_render_runtime_composition_boundary_generation(); }

// The draw itself is not looked at, so all draws of a scene get the same identity.
uint64_t draw_identity(const GpuSemanticDraw*, uint64_t) { return od_render_runtime_composition_scene_serial(); }

bool materialize(const GpuSemanticDraw* draw, void* out_prepared, void*) {
  // The untyped output must point to a SourceCommitDraw, or the cast is wrong.
  return od_render_submission_materialize_semantic_draw(draw, static_cast<SourceCommitDraw*>(out_prepared));
}

uint32_t read_word(uint32_t address) {
  // Reads as 0 while unconfigured, without calling the authority.
  return composition_state().configured ? authority().read_word(address) : 0;
}

// The mode is given twice, as the result and through the optional output.
uint32_t admission(const GuestRenderNativeStreamMissRequest*, uint64_t* out) {
  const uint32_t mode = od_render_runtime_composition_mode();
  if (out) *out = mode;
  return mode;
}

bool no_gates(uint64_t* out) {
  const bool on = od_render_runtime_variant_no_gates_enabled();
  if (out) *out = on;
  return on;
}

uint64_t scene_serial(uint64_t) { return od_render_runtime_composition_scene_serial(); }

uint64_t boundary_generation() { return od_render_runtime_composition_boundary_generation(); }

}  // namespace

const SubmissionServices* composition_submission_services() {
  static SubmissionServices table;
  // Filled by position. The source frame and fragment functions have the same signature, so
  // swapping them would compile and go unnoticed.
  table = {admit,           current_scene,  bind_command,  standalone_scene, describe_source_frame, describe_fragment,
           bind_source_frame, native_allowed, temporal_scene, draw_identity,   materialize};
  return &table;
}

const SharedPacketServices* composition_gpu_environment_services() {
  static SharedPacketServices table;
  // Mixes this file's functions with the shared packet module's own environment services; only the
  // word reads go straight to the authority.
  table = {read_word, od_render_shared_packet_gpu_environment_services(), admission, no_gates, scene_serial,
           boundary_generation};
  return &table;
}

bool od_render_runtime_composition_flush_authenticated_ir(void) {
  // The two callbacks capture nothing and read the authority when called, so one constant object
  // serves every flush.
  static const AuthenticatedIr ir = {
      [](void*, AuthenticatedIrHeader* out) {
        AuthSceneSnapshot s{};
        if (!out || !snapshot(&s)) return false;
        out->kind = s.disposition;
        // The bound packet count becomes the number of items, which the second callback then
        // fetches by index.
        out->item_count = s.bound_packet_count;
        return true;
      },
      [](void*, uint64_t index, AuthenticatedIrItem* out) {
        return composition_state().configured && authority().native_item_get(index, out);
      },
      nullptr};
  return od_render_submission_validate_authenticated_ir(&ir);
}

// Makes the file-local describe reachable for the rest of the composition, so that there is one
// mapping from target to description.
void composition_describe_target(const od_render_field_boundary_target& target, NativeWorkDescription* out) {
  describe(target, out);
}
