// The producer families' service tables: the local producer tables of the
// overlay FT4 producer and the field zoom, and the resolver table.
#include "game/authority/composition/runtime_composition_families.h"
#include "game/authority/observation/hook_observation.h"
#include "game/authority/composition/runtime_composition_internal.h"
#include "game/authority/composition/runtime_composition_tables.h"
#include "game/native_render/submission/residuals.h"
#include "game/native_render/submission/active_stage.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/resource_watch.h"
#include "game/native_render/submission/standalone.h"
#include "game/native_render/motion_services.h"
#include "game/producers/capture/guest_capture.h"

namespace {

// The overlay FT4 producer's packet routines (ids 1 and 2): the kind's
// parameter is the packet command the routine writes.
bool overlay_preflight(const LocalProducerCall* call, const LocalProducerKind*) {
  // The parameter is narrowed to its low byte, so 0x164 would reach the producer as command 0x64.
  // Begin, write and commit repeat the same cast; if one of them differed, the steps of a single
  // packet would disagree about its command.
  return od_render_overlay_ft4_local_producer_preflight(call->ctx, call->caller_value, uint8_t(call->parameter),
                                                        od_render_runtime_composition_overlay_ft4_services());
}
// Only the call and the generation are used here. The unnamed arguments are there because the
// overlay and the zoom fill the same LocalProducerOps type, so both begin routines must have its
// signature.
bool overlay_begin(const LocalProducerCall* call, uint32_t, uint32_t, uint64_t generation, uint64_t, const uint8_t*,
                   uint64_t) {
  return od_render_overlay_ft4_local_producer_begin(call->ctx, call->caller_value, generation,
                                                    uint8_t(call->parameter),
                                                    od_render_runtime_composition_overlay_ft4_services());
}
bool overlay_write(const LocalProducerCall* call, uint32_t writes_so_far) {
  // The writer gets no services table, unlike preflight, begin and commit. It is handed just the
  // guest context, the count of writes made so far and the command byte.
  return od_render_overlay_ft4_local_producer_writer(call->ctx, writes_so_far, uint8_t(call->parameter));
}
bool overlay_commit(const LocalProducerCall* call, uint64_t generation, const LocalProducerRecord*) {
  // Commit passes contract_pc where preflight and begin pass caller_value. The record argument is
  // ignored, so the producer has to commit from the context and from what it kept itself.
  return od_render_overlay_ft4_local_producer_commit(call->ctx, generation, call->contract_pc,
                                                     uint8_t(call->parameter),
                                                     od_render_runtime_composition_overlay_ft4_services());
}
// The cancel takes no argument, so nothing tells the producer which call, or which of ids 1 and 2,
// is ending.
void overlay_end(const LocalProducerCall*) { od_render_overlay_ft4_local_producer_cancel(); }

// The field zoom's routine (id 3) runs only in cutover mode on a stack the
// guest can hold its frame on.
bool zoom_preflight(const LocalProducerCall* call, const LocalProducerKind*) {
  // The order of the tests matters: ctx is checked before gpr[29], the MIPS stack pointer, is read
  // through it, so a null context is refused instead of dereferenced. A caller value of 1 fails on
  // the first test and the context is not looked at.
  return call->caller_value == 2 && call->ctx && od_render_runtime_stack_address_is_valid(call->ctx->gpr[29]);
}
bool zoom_begin(const LocalProducerCall* call, uint32_t, uint32_t, uint64_t generation, uint64_t, const uint8_t*,
                uint64_t) {
  return od_field_zoom_local_producer_begin(call->ctx, call->caller_value, generation);
}
bool zoom_write(const LocalProducerCall* call, uint32_t writes_so_far) {
  return od_field_zoom_local_producer_writer(call->ctx, writes_so_far);
}
bool zoom_commit(const LocalProducerCall* call, uint64_t generation, const LocalProducerRecord*) {
  // Static storage keeps the address passed to commit valid after this function returns. The table
  // carries one function, the one through which the commit can add resource watches.
  static const FieldZoomWatchRegistration registration = {od_render_resource_watch_add};
  return od_field_zoom_local_producer_commit(call->ctx, generation, &registration);
}
// The counterpart of overlay_end: it resets the zoom's pending state as a whole and needs nothing
// from the call.
void zoom_end(const LocalProducerCall*) { od_field_zoom_reset_pending(); }

// Adapts the typed lookup to a service slot that passes its result as void*. The cast is
// unchecked, so out must really point to an OdRenderMotionSource.
bool world_motion_source(uint32_t pc, void* out) {
  return od_render_runtime_composition_motion_source(pc, static_cast<OdRenderMotionSource*>(out));
}
// The result points at the view inside the composition state and is not a copy, so a caller that
// holds on to it sees later configurations of the view.
const od_native_view* native_view() { return od_render_runtime_composition_native_view(); }

// Lets the field sprite family publish through the overlay FT4 producer with that producer's own
// services. The overlay table is fetched when the call is made and not while the sprite table is
// being filled, so neither getter depends on the other having run, although the overlay table also
// refers back to the sprite templates.
bool publish_field_sprite(const OverlayFt4PublishRecord* record, uint32_t* error) {
  return od_render_overlay_ft4_publish_field_sprite(record, od_render_runtime_composition_overlay_ft4_services(),
                                                    error);
}

// Supplies the field sprite services itself, so the projected effects can capture a template
// without knowing that family's table.
bool capture_field_sprite_template(const FieldSpriteTemplateSource* source) {
  return od_render_field_sprite_capture_template(source, od_render_runtime_composition_field_sprite_services());
}

// The compass stores its FT4 source in the model repository through this adapter, which adds the
// repository's services. The repository's int result is handed back unchanged.
int store_model_ft4_source(const ModelFt4Source* source, const ModelSourceSpan* span) {
  return od_render_model_repository_store_ft4_source(source, span, od_render_runtime_composition_model_services());
}

// Reduces a flags word to the yes or no that the range check takes: 0 gives false, while 1 and 4
// both give true, so separate bits can't be told apart past this point.
bool line_range_valid(uint32_t address, uint32_t size, uint32_t alignment, uint32_t flags) {
  return od_render_guest_range_valid(address, size, alignment, flags != 0);
}

// Reads guest memory through the authority table, whose slots are null until a table is stored;
// testing configured first avoids a call through a null pointer. Without a configuration the
// result is 0, which looks the same as a word that really holds 0.
uint32_t authority_read_word(uint32_t address) {
  const CompositionState& s = composition_state();
  return s.configured ? s.authority.read_word(address) : 0;
}

}  // namespace

// Ids 1 and 2 share one table, since the overlay routines take their command from the call's
// parameter, and id 3 has the zoom's. Other ids, such as 0 or 4, give null. The tables are static,
// so unregistering an id passes the same address that registering it did.
const LocalProducerOps* composition_local_producer_ops(uint32_t id) {
  static LocalProducerOps overlay, zoom;
  if (id < 1 || id > 3) return nullptr;
  if (id == 3) {
    // The initialiser is positional: preflight, begin, write, commit, end. The compiler can catch
    // a swap between routines of different signatures, but not one between routines that share a
    // signature.
    zoom = {zoom_preflight, zoom_begin, zoom_write, zoom_commit, zoom_end};
    return &zoom;
  }
  overlay = {overlay_preflight, overlay_begin, overlay_write, overlay_commit, overlay_end};
  return &overlay;
}

const FieldCharacterFamilyServices* od_render_runtime_composition_field_character_services(void) {
  // Like the getters below, this one refills a static table and returns its address, so the result
  // is never null and stays valid for the life of the program. It does not need the composition to
  // be configured.
  static FieldCharacterFamilyServices table;
  table = {od_render_runtime_composition_field_character_authorize,
           od_render_runtime_composition_source_site_lookup,
           od_render_runtime_composition_field_character_bind_capture,
           od_render_runtime_composition_scene_serial,
           od_render_runtime_composition_boundary_generation,
           od_render_runtime_composition_field_character_stage,
           od_render_runtime_composition_field_character_notify_reject};
  return &table;
}

const WorldCoordinatorServices* od_render_runtime_composition_world_coordinator_services(void) {
  static WorldCoordinatorServices table;
  // Entries go in by position, and neighbours such as the cutover and standalone functions may
  // share a signature. When a service is added or moved, compare this list with the struct field
  // by field, because a swap of equal types still compiles.
  table = {world_motion_source,
           od_render_runtime_composition_cutover_readiness,
           od_render_runtime_composition_cutover_draw_allowed,
           od_render_runtime_composition_next_scene_serial,
           od_render_runtime_composition_boundary_generation,
           od_render_runtime_composition_native_view_margin,
           native_view,
           od_render_guest_range_valid,
           od_render_runtime_stack_address_is_valid,
           od_render_runtime_word_address_is_valid,
           od_render_submission_standalone_begin,
           od_render_submission_stage_standalone_primitive_identified,
           od_render_submission_stage_standalone_primitive_deferred_anchors,
           od_render_submission_stage_temporal_primitive_identified,
           od_render_submission_standalone_abort,
           od_render_submission_standalone_finalize,
           od_render_submission_complete_source_frame};
  return &table;
}

const OverlayFt4Services* od_render_runtime_composition_overlay_ft4_services(void) {
  static OverlayFt4Services table;
  // The last service is handed over as null, so code that receives this table must not call that
  // slot without testing it. The template invalidation entry is the overlay's link back to the
  // field sprite family.
  table = {od_render_producer_proof_services_table(),
           od_render_runtime_composition_generation_for_pc,
           od_render_guest_range_valid,
           od_render_submission_stage_standalone_primitive_identified,
           od_render_field_sprite_invalidate_template,
           od_render_resource_watch_add,
           nullptr};
  return &table;
}

const FieldZoomServices* od_render_runtime_composition_field_zoom_services(void) {
  static FieldZoomServices table;
  // The zoom can stage in two places, as an active primitive or in the pre-scene, and the table
  // carries the availability test next to both. Its reject service is the field character's,
  // shared with the particles.
  table = {od_render_runtime_composition_open_and_unproven,
           od_render_submission_pre_scene_available,
           od_render_submission_stage_active_primitive,
           od_render_submission_pre_scene_stage,
           od_render_runtime_composition_field_zoom_binding_check,
           od_render_runtime_composition_boundary_generation,
           od_render_runtime_composition_field_character_reject};
  return &table;
}

const FieldSpriteServices* od_render_runtime_composition_field_sprite_services(void) {
  static FieldSpriteServices table;
  // Publishing goes through the local adapter above, because the overlay producer's function needs
  // a services argument that this slot has no room for.
  table = {od_render_producer_proof_services_table(),
           od_render_submission_stage_standalone_primitive_with_detail,
           od_render_runtime_composition_draw_resolution_check,
           publish_field_sprite,
           od_render_runtime_composition_hint_field_sprite,
           od_render_resource_watch_add,
           od_render_runtime_composition_boundary_generation};
  return &table;
}

const ModelRepositoryServices* od_render_runtime_composition_model_services(void) {
  static ModelRepositoryServices table;
  // The three FT3 descriptor entries belong together: one adds a descriptor watch, one resets them
  // and one tests for overlap. Replace them as a group so they keep working on the same set of
  // watches.
  table = {od_render_producer_proof_services_table(),
           od_render_runtime_composition_hint_model_ft3,
           od_render_runtime_composition_hint_model_ft4,
           od_render_runtime_composition_boundary_generation,
           od_render_submission_record_interpolation_anchors,
           od_render_resource_watch_add,
           od_render_resource_watch_add_model_ft3_descriptor,
           od_render_resource_watch_reset_model_ft3_descriptors,
           od_render_resource_watch_model_ft3_descriptor_overlaps};
  return &table;
}

const ModelPipelineServices* od_render_runtime_composition_model_pipeline_services(void) {
  static ModelPipelineServices table;
  // This table holds pointers to two others. Calling the model services getter here fills that
  // table before its address is stored, so the pipeline does not depend on someone having asked
  // for it earlier.
  table = {world_motion_source,
           od_render_producer_proof_services_table(),
           od_render_runtime_composition_model_services(),
           od_render_runtime_composition_native_view_margin,
           od_render_submission_pre_scene_available,
           od_render_submission_pre_scene_stage,
           od_render_submission_stage_standalone_primitive_with_detail};
  return &table;
}

const F4SourcesServices* od_render_runtime_composition_f4_services(void) {
  static F4SourcesServices table;
  // Four address checks are supplied, for ranges, words, stack addresses and vectors. They are
  // separate tests and not interchangeable, even where their signatures match.
  table = {od_render_producer_proof_services_table(),
           od_render_guest_range_valid,
           od_render_runtime_word_address_is_valid,
           od_render_runtime_stack_address_is_valid,
           od_render_runtime_vector_address_is_valid,
           od_render_runtime_capture_shadow_projection,
           od_render_runtime_composition_boundary_generation,
           od_render_resource_watch_add};
  return &table;
}

const ResidentTextServices* od_render_runtime_composition_resident_text_services(void) {
  static ResidentTextServices table;
  // The first entry is the same native text check that the native target table uses, so a change
  // to that check affects both.
  table = {od_render_runtime_composition_native_text_ok, od_render_guest_range_valid, od_render_resource_watch_add};
  return &table;
}

const od_render_native_target_services* od_render_runtime_composition_native_target_services(void) {
  static od_render_native_target_services table;
  // Words are read through the local wrapper and not through a copied authority slot. The table
  // therefore stays usable when the composition is configured or forgotten later, and reads give 0
  // while it is not configured.
  table = {od_render_runtime_composition_native_text_ok, od_render_guest_range_valid,
           od_render_runtime_composition_scene_serial, authority_read_word};
  return &table;
}

const FieldPolylineServices* od_render_runtime_composition_field_polyline_services(void) {
  static FieldPolylineServices table;
  table = {od_render_guest_range_valid, od_render_submission_stage_standalone_semantic_identified,
           od_render_runtime_composition_hint_field_polyline, od_render_runtime_composition_boundary_generation,
           od_render_packet_binding_check};
  return &table;
}

const ResidentLineServices* od_render_runtime_composition_resident_line_services(void) {
  static ResidentLineServices table;
  // The range check is the adapter that turns flags into a bool; the other families get the plain
  // function. Staging is paired with the standalone abort, so a line sequence can be dropped
  // partway.
  table = {od_render_runtime_word_address_is_valid, line_range_valid,
           od_render_submission_stage_standalone_semantic_identified, od_render_submission_standalone_abort};
  return &table;
}

const FieldProjectedServices* od_render_runtime_composition_field_projected_services(void) {
  static FieldProjectedServices table;
  // The template entries let an effect ask whether a template exists and how much capacity is left
  // before it captures one. The reject service here is the variant that depends on the proof,
  // where the zoom and the particles get the unconditional one.
  table = {od_render_runtime_composition_open_and_unproven,
           od_render_submission_stage_active_primitive,
           od_render_submission_stage_standalone_primitive_identified,
           od_render_submission_pre_scene_available,
           od_render_submission_pre_scene_stage,
           od_render_submission_stage_temporal_primitive_identified,
           od_render_producer_proof_issue,
           od_render_field_sprite_has_template,
           od_render_field_sprite_available_template_capacity,
           capture_field_sprite_template,
           native_view,
           od_render_runtime_composition_field_character_reject_if_unproven};
  return &table;
}

const FieldParticlesServices* od_render_runtime_composition_field_particles_services(void) {
  static FieldParticlesServices table;
  table = {od_render_submission_stage_active_primitive, od_render_submission_stage_temporal_primitive_identified,
           od_render_runtime_composition_field_character_reject};
  return &table;
}

const FieldCompassServices* od_render_runtime_composition_field_compass_services(void) {
  static FieldCompassServices table;
  // The model source slot is filled with the local adapter, since the repository's store function
  // takes a third argument that the compass does not supply.
  table = {od_field_compass_pre_scene_available, od_render_producer_proof_issue, od_render_submission_pre_scene_stage,
           store_model_ft4_source};
  return &table;
}
