// Producer proofs, the guest range check, field boundary targets and the
// draw resolution check (see runtime_composition.h).
#include <cstring>

#include "game/authority/proofs/authority_scene.h"
#include "game/authority/proofs/digest_prefix.h"
#include "game/authority/proofs/local_producer_auth.h"
#include "game/authority/composition/runtime_composition_internal.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/vram/vram_resources.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/model_sprite_pipeline.h"
#include "runtime/gpu/gpu.h"

namespace {

// Issues and re-checks the proofs that a producer routine may draw, and decides whether a guest
// range, a field boundary target or a textured draw is usable. A proof carries the scene serial
// and a token from the shared composition state. Validation repeats the check for the proof's kind
// against the state at that moment, so all but resident proofs lapse with their scene. Boundary
// targets start from the authority's boundary source or from a scene snapshot, and both paths end
// in one fill function that does the range checks. Only the token counter is changed in the shared
// state.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

// Routines that draw from the resident image and need no scene's proof.
bool resident_pc(uint32_t pc) {
  // Dropping the top three bits makes 0x8002675C and 0x0002675C the same routine; the pipeline's
  // own check gets the address unmasked.
  const uint32_t p = pc & kPhysicalMask;
  return p == 0x0002675Cu || p == 0x000273C4u || p == 0x00045ED0u ||
         od_render_model_sprite_pipeline_resident_lifecycle_pc(pc) != 0;
}

// Writes the handle only on success, and a record whose handle is 0 counts as no proof.
bool authority_proof(uint32_t pc, uint64_t* handle) {
  const CompositionState& s = composition_state();
  od_render_authority_proof_record record{};
  if (!s.configured || !s.authority.proof_lookup(od_render_runtime_guest_address(pc), &record) || !record.handle)
    return false;
  *handle = record.handle;
  return true;
}

}  // namespace

// The first kind that applies wins, in the order resident, no gates, local producer, authority. On
// failure neither the output nor the token counter changes.
bool od_render_producer_proof_issue(uint32_t pc, od_render_producer_proof* out) {
  CompositionState& s = composition_state();
  // Token 0 is what validation rejects, so a counter at 0 can issue nothing.
  if (!out || s.token_counter == 0) return false;
  const uint64_t serial = composition_status().scene_serial;
  od_render_producer_proof proof{};
  if (resident_pc(pc)) {
    // The handle stays 0 for this kind and for no gates; validation insists on it.
    proof.kind = OD_RENDER_PROOF_RESIDENT;
  } else if (od_render_runtime_variant_no_gates_enabled()) {
    proof.kind = OD_RENDER_PROOF_NO_GATES;
  } else if (const uint64_t generation = od_render_local_producer_auth_generation_for_pc(pc, serial)) {
    proof.kind = OD_RENDER_PROOF_LOCAL_PRODUCER;
    proof.handle = generation;
  } else if (authority_proof(pc, &proof.handle)) {
    proof.kind = OD_RENDER_PROOF_AUTHORITY;
  } else {
    return false;
  }
  // The serial was read once at the top, so the local producer lookup and this stamp name the same
  // scene.
  proof.scene_serial = serial;
  proof.guest_address = od_render_runtime_guest_address(pc);
  proof.token_serial = s.token_counter++;
  *out = proof;
  return true;
}

// Asks anew whether the claim holds now; a proof that was good when issued can fail later.
bool od_render_producer_proof_validate(const od_render_producer_proof* proof) {
  if (!proof || proof->token_serial == 0) return false;
  // Resident proofs return before the serial is compared, so they outlive a change of scene.
  if (proof->kind == OD_RENDER_PROOF_RESIDENT) return proof->handle == 0 && resident_pc(proof->guest_address);
  const uint64_t serial = composition_status().scene_serial;
  // A proof stamped in scene 7 fails as soon as the serial reads 8.
  if (proof->scene_serial != serial) return false;
  switch (proof->kind) {
    case OD_RENDER_PROOF_AUTHORITY: {
      uint64_t handle = 0;
      // The handle is looked up again and must be equal, so the proof fails once the authority
      // holds another record for that address or none.
      return authority_proof(proof->guest_address, &handle) && handle == proof->handle;
    }
    case OD_RENDER_PROOF_NO_GATES:
      return proof->handle == 0 && od_render_runtime_variant_no_gates_enabled();
    case OD_RENDER_PROOF_LOCAL_PRODUCER:
      return proof->handle != 0 && od_render_local_producer_auth_matches(proof->guest_address, &proof->handle, serial);
    default:
      return false;
  }
}

bool od_render_producer_proof_validate_binding(const od_render_producer_proof* proof,
                                               const od_render_packet_binding* binding) {
  // Kinds run from 1 to 4, and a bad binding is refused before the proof is looked at.
  if (!binding || binding->packet_address == 0 || binding->kind < 1 || binding->kind > 4) return false;
  return od_render_producer_proof_validate(proof);
}

bool od_render_packet_binding_check(const od_render_packet_binding* binding) {
  if (!binding) return false;
  // Only kind 3 ties the packet to a tag address; the other kinds pass without a test.
  if (binding->kind != 3) return true;
  // A tag binding: the packet is the word after its tag.
  return binding->packet_address >= 4 &&
         ((binding->packet_address - 4) & kPhysicalMask) == (binding->tag_address & kPhysicalMask);
}

bool od_render_guest_range_valid(uint32_t address, uint32_t length, uint32_t alignment, bool allow_scratchpad) {
  // Accepts addresses whose top three bits are 000, 100 or 101, that is those starting at
  // 0x00000000, 0x80000000 and 0xA0000000, the three views of the same physical memory.
  const bool segment = (address & 0x60000000u) == 0 || (address >> 29) == 5u;
  // Alignment 0 must be caught before the modulo, which would divide by zero.
  if (!segment || length == 0 || alignment == 0 || address % alignment != 0) return false;
  // The sum is 64-bit so that a wrap shows: 0xA0000000 with length 0x60000001 ends at 0x100000000
  // and is refused.
  if (uint64_t{address} + length - 1 > 0xFFFFFFFFull) return false;
  const uint64_t p = address & kPhysicalMask;
  // The end may touch the 2 MB limit: 4 bytes at 0x801FFFFC give 0x200000 and pass.
  if (p + length <= 0x200000u) return true;
  // The scratchpad is 1 KB, and the whole range must lie inside it.
  return allow_scratchpad && p >= 0x1F800000u && p + length <= 0x1F800400u;
}

const od_render_producer_proof_services* od_render_producer_proof_services_table(void) {
  static const od_render_producer_proof_services table = {
      od_render_producer_proof_issue, od_render_producer_proof_validate, od_render_producer_proof_validate_binding,
      od_render_packet_binding_check, od_render_guest_range_valid};
  return &table;
}

// The output is cleared before the checks, so a refused target reads as empty with valid at 0.
bool od_render_boundary_target_fill(od_render_field_boundary_target* out, const od_render_boundary_source* source,
                                    uint64_t scene_serial, const GpuDisplayInfo* display) {
  if (!out) return false;
  *out = od_render_field_boundary_target{};
  if (!source || !display || source->profile_id == 0 || !source->digest_prefix[0] || !source->digest_prefix[1])
    return false;
  // The record keeps a 32-bit serial: a larger one cannot name the scene.
  if (scene_serial == 0 || scene_serial > 0xFFFFFFFFull || source->scene_mode > 6) return false;
  // Checked before the 16-bit casts below, where a width of 65536 would turn into 0. Sizes start
  // at 1, positions may be 0.
  if (display->width < 1 || display->width > 65535 || display->height < 1 || display->height > 65535) return false;
  if (display->vram_x < 0 || display->vram_x > 65535 || display->vram_y < 0 || display->vram_y > 65535) return false;
  const NativeViewConfig& view = composition_state().native_view;
  out->profile_id = source->profile_id;
  out->digest_prefix[0] = source->digest_prefix[0];
  out->digest_prefix[1] = source->digest_prefix[1];
  out->source_words[0] = source->source_words[0];
  out->source_words[1] = source->source_words[1];
  out->scene_mode = source->scene_mode;
  out->display_width = uint16_t(display->width);
  out->display_height = uint16_t(display->height);
  out->display_x = uint16_t(display->vram_x);
  out->display_y = uint16_t(display->vram_y);
  // Without a valid host view the aspect is 4:3.
  out->aspect_width = view.valid ? view.host_width : 4;
  out->aspect_height = view.valid ? view.host_height : 3;
  out->display_24bit = display->is_24bit != 0;
  out->interlaced = display->interlaced != 0;
  out->display_disabled = display->display_disabled != 0;
  out->scene_serial = uint32_t(scene_serial);
  out->valid = 1;
  return true;
}

bool od_render_boundary_target_from_source(od_render_field_boundary_target* out) {
  const CompositionState& s = composition_state();
  // Cleared here as well, because the early returns below never reach the fill function.
  if (out) *out = od_render_field_boundary_target{};
  // The boundary source is an optional service, hence the null test before the call.
  if (!out || !s.configured || !s.authority.boundary_source) return false;
  od_render_boundary_source source{};
  uint64_t serial = 0;
  if (!s.authority.boundary_source(&source, &serial)) return false;
  GpuDisplayInfo display{};
  gpu_get_display_info(&display);
  return od_render_boundary_target_fill(out, &source, serial, &display);
}

// Builds the source from the authority's scene snapshot instead of its boundary source, and only
// in mode 2 with a scene open. The source words stay 0 on this path.
bool od_render_boundary_target_from_snapshot(od_render_field_boundary_target* out) {
  const CompositionState& s = composition_state();
  if (out) *out = od_render_field_boundary_target{};
  if (!out || !s.configured) return false;
  const od_render_authority_status status = composition_status();
  if (status.mode != 2 || !status.scene_open || status.scene_serial == 0 || status.scene_serial > 0xFFFFFFFFull)
    return false;
  AuthSceneSnapshot snapshot{};
  if (!s.authority.scene_snapshot(&snapshot) || snapshot.reason != 0) return false;
  // The first version word serves as profile id and the second as scene mode, with the same limits
  // that the fill function applies.
  if (snapshot.run.version[0] == 0 || snapshot.run.version[1] > 6) return false;
  od_render_boundary_source source{};
  source.profile_id = snapshot.run.version[0];
  source.scene_mode = snapshot.run.version[1];
  source.digest_prefix[0] = od_render_auth_digest_prefix(snapshot.observed_game[0].sha256);
  source.digest_prefix[1] = od_render_auth_digest_prefix(snapshot.producer.sha256);
  GpuDisplayInfo display{};
  gpu_get_display_info(&display);
  return od_render_boundary_target_fill(out, &source, status.scene_serial, &display);
}

namespace {

bool resource_current(const ResourceRef& ref) {
  ResourceView view{};
  return od_render_resource_view(ref.identity_id, ref.generation, &view) == 0 && view.current;
}

}  // namespace

// The code is 0 for an accepted draw and also for a null one, which is refused without a reason.
bool od_render_runtime_composition_draw_resolution_check(const RenderPrimitive* draw, uint32_t* code) {
  if (code) *code = 0;
  if (!draw) return false;
  if (!draw->material.textured) return true;
  // Scene modes 1 and 2 draw from VRAM the guest keeps itself.
  const CompositionState& s = composition_state();
  od_render_boundary_source source{};
  uint64_t serial = 0;
  // If the source is absent, fails or reports another mode, the draw goes on to the resource
  // checks.
  if (s.configured && s.authority.boundary_source && s.authority.boundary_source(&source, &serial) &&
      (source.scene_mode == 1 || source.scene_mode == 2))
    return true;
  auto refuse = [&](uint32_t c) {
    if (code) *code = c;
    return false;
  };
  VramDrawResources resources{};
  if (!od_render_vram_resources_resolve_draw(draw, &resources)) return refuse(OD_RENDER_DRAW_UNRESOLVED);
  if (!resources.image_found) return refuse(OD_RENDER_DRAW_NO_RESOURCE);
  // At depth 2 a found image is enough; neither the clut nor currency is asked about.
  if (draw->material.color_depth == 2) return true;
  if (resource_current(resources.image) && resources.clut_found && resource_current(resources.clut)) return true;
  // Also the answer when the clut is not found, not just when a resource is out of date.
  return refuse(OD_RENDER_DRAW_NOT_CURRENT);
}
