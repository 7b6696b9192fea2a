// Configuration, its undo, and the composition's lifecycle: reset, source
// reset, scene boundaries, native work mode and the native view (see
// runtime_composition.h).
#include <cstring>

#include "game/authority/invalidation/invalidation_fanout.h"
#include "game/authority/invalidation/invalidation_registry.h"
#include "game/authority/proofs/local_producer_auth.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/authority/frames/native_target.h"
#include "game/authority/routing/route_router.h"
#include "game/authority/composition/runtime_composition_families.h"
#include "game/authority/composition/runtime_composition_internal.h"
#include "game/authority/composition/runtime_composition_seam.h"
#include "game/authority/composition/runtime_composition_tables.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/observation/ui_ordering_table.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/resources/ui_resources.h"
#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/resolver_registry.h"
#include "game/native_render/submission/ui_ot_adapter.h"
#include "game/native_render/vram/vram_resources.h"
#include "game/producers/field_character/field_character.h"
#include "game/producers/field_effects/field_zoom.h"
#include "game/producers/model/model_resources.h"
#include "game/world_map/world_coordinator.h"
#include "game/world_map/world_hooks.h"

namespace {

using Slot = void (*)(void);

// The table's slots as plain words, in order (every slot is a function pointer).
constexpr uint32_t kSlots = sizeof(od_render_authority_services) / sizeof(Slot);
// The slot numbers used below rest on this layout. A table that grows or shrinks stops the build
// here, but a reorder that keeps 18 slots does not, so the indices 5, 8 and 11 must then be
// checked by hand.
static_assert(kSlots == 18, "the authority services hold 18 slots");

// Copies the table's bytes into an array so the slots can be walked by index. Using memcpy avoids
// reading a struct through a pointer to another type.
void slots_of(const od_render_authority_services& table, Slot out[kSlots]) { std::memcpy(out, &table, sizeof table); }

// The index counts from 0 and the slot names from 1, so index 5 is slot 6.
bool optional_slot(uint32_t index) { return index == 5 || index == 8 || index == 11; }  // slots 6, 9, 12

bool complete(const od_render_authority_services& table) {
  Slot slots[kSlots];
  slots_of(table, slots);
  // One missing required slot is enough to refuse the table; the other 15 must all be set.
  for (uint32_t i = 0; i < kSlots; ++i)
    if (!slots[i] && !optional_slot(i)) return false;
  return true;
}

// Slots 6 and 9 may change between configurations (the facade's boundary
// source and candidate lookups come and go); every other slot must not.
bool same_table(const od_render_authority_services& a, const od_render_authority_services& b) {
  Slot x[kSlots], y[kSlots];
  slots_of(a, x);
  slots_of(b, y);
  // Slot 12 may be null but is still compared: a table configured without it does not match one
  // that has it.
  for (uint32_t i = 0; i < kSlots; ++i)
    if (i != 5 && i != 8 && x[i] != y[i]) return false;
  return true;
}

// Undoes the local producer registrations from id `below - 1` down to 1.
void unregister_local_producers(uint32_t below) {
  // The bound is exclusive and the decrement happens in the test. With below = 4 the body runs for
  // 3, 2 and 1; with below = 1 it does not run, which suits a failure on the very first id.
  for (uint32_t id = below; id-- > 1;) od_render_local_producer_auth_unregister(id, composition_local_producer_ops(id));
  // Cleared after a partial undo as well, so the next registration starts again from id 1.
  composition_state().local_producers_registered = false;
}

// Drops the stored table by setting its slots to null. The configured flag is left alone, as this
// is called on failure paths that run before it is set.
void clear_table() {
  CompositionState& s = composition_state();
  s.authority = od_render_authority_services{};
}

// The guest render bridge's settings for the authority's mode.
void apply_bridge_settings() {
  // The status is read through the authority only while configured, so this must run after the
  // configured flag is set. Mode 2 installs the resolver and the observer; any other mode removes
  // both, so they are switched as a pair.
  const bool cutover = composition_status().mode == 2;
  guest_render_native_stream_set_miss_resolver(cutover ? od_render_resolver_registry_resolve : nullptr);
  guest_render_native_stream_set_resolved_semantic_observer(cutover ? composition_resolved_semantic_observer()
                                                                    : nullptr);
  // This setting follows the runtime variant and not the mode, so it is applied in cutover and
  // outside it alike.
  guest_render_native_stream_set_shared_packet_bindings(od_render_runtime_variant_no_gates_enabled());
}

}  // namespace

bool od_render_runtime_composition_register_local_producers(void) {
  CompositionState& s = composition_state();
  if (s.local_producers_registered) return true;
  for (uint32_t id = 1; id <= OD_RENDER_LOCAL_PRODUCER_KINDS; ++id) {
    if (od_render_local_producer_auth_register(id, composition_local_producer_ops(id))) continue;
    // The failing id is excluded because it was not registered: a failure on id 3 undoes 2 and
    // then 1.
    unregister_local_producers(id);
    return false;
  }
  s.local_producers_registered = true;
  return true;
}

bool od_render_runtime_composition_configure(const od_render_authority_services* services) {
  if (!services || !complete(*services)) return false;
  CompositionState& s = composition_state();
  if (s.configured) {
    if (!same_table(*services, s.authority)) return false;
    // The mode may have changed since the last configuration, so the bridge is set again even
    // though nothing is registered anew.
    apply_bridge_settings();
    return true;
  }
  // The table is stored before the registrations, but configured stays false until they have all
  // succeeded. Until then the status and the word reads do not go through it.
  s.authority = *services;
  if (!od_render_runtime_composition_register_local_producers()) {
    // The registration has already undone its own partial work, so only the table is left to
    // clear.
    clear_table();
    return false;
  }
  if (!od_render_resolver_registry_register(composition_resolver_table())) {
    // The bound is one past the last id, so all local producers go: with three kinds, 4 removes 3,
    // 2 and 1. This includes producers registered by an earlier direct call.
    unregister_local_producers(OD_RENDER_LOCAL_PRODUCER_KINDS + 1);
    clear_table();
    return false;
  }
  if (!od_render_invalidation_modules_configure()) {
    // A failed configure may have left some modules and sources in place, so both are cleared
    // first. The remaining steps are then undone in the reverse of the order they were done. A new
    // step added above needs its undo here too.
    od_render_invalidation_clear_modules();
    od_render_mutation_classifier_clear_sources();
    od_render_resolver_registry_unregister(composition_resolver_table());
    unregister_local_producers(OD_RENDER_LOCAL_PRODUCER_KINDS + 1);
    clear_table();
    return false;
  }
  // The submission layer reads the status through its own table from now on.
  s.configured = true;
  od_render_submission_configure(composition_submission_services());
  // Has to follow the configured flag, or the status read inside would not reach the authority and
  // its mode.
  apply_bridge_settings();
  return true;
}

// Clears run-time data but keeps the configured flag, the authority table, the local producer flag
// and the native view, so the composition need not be configured again afterwards.
void od_render_runtime_composition_reset(void) {
  CompositionState& s = composition_state();
  od_render_native_target_reset();
  od_render_runtime_composition_invalidation_counts_reset();
  od_render_tim_route_diagnostics_reset();
  // Starts at 1 because 0 is never issued as a token serial.
  s.token_counter = 1;
  od_render_runtime_composition_ui_ot_reset();
  od_render_model_resources_reset();
  od_render_ui_resources_reset();
  od_render_pending_vram_upload_clear();
  od_render_vram_resources_reset();
  od_render_surface_graph_reset();
  od_render_resolver_registry_reset();
  od_render_world_coordinator_reset();
  od_render_fragment_runtime_invalidate();
}

// Narrower than the full reset: the token counter, the invalidation counts and the model and UI
// resources are not touched here, while the field character, submission and zoom source state is
// cleared as well.
void od_render_runtime_composition_source_reset(void) {
  od_render_native_target_reset();
  od_render_field_character_source_reset();
  od_render_submission_source_reset();
  od_field_zoom_counters_reset();
  od_render_pending_vram_upload_clear();
  od_render_vram_resources_reset();
  od_render_surface_graph_reset();
}

void od_render_runtime_composition_scene_boundary(bool advanced) {
  // Taken once at the start, so the UI and VRAM resources below are given the same scene serial
  // even if a step in between affects the authority.
  const od_render_authority_status status = composition_status();
  od_render_model_resources_scene_boundary();
  // Serial 0 stands for a boundary at which the scene did not advance.
  od_render_ui_resources_scene_boundary(advanced ? status.scene_serial : 0);
  od_render_resource_invalidate_scene_boundary();
  od_render_world_coordinator_scene_boundary(advanced);
  od_render_fragment_runtime_invalidate();
  // Without an advance, the field fragments, the pending VRAM upload, the VRAM resources and the
  // surface graph are kept. The steps above run at both kinds of boundary.
  if (!advanced) return;
  od_render_runtime_composition_field_fragments_clear();
  od_render_pending_vram_upload_clear();
  od_render_vram_resources_scene_boundary(status.scene_serial);
  od_render_surface_graph_reset();
}

void od_render_runtime_composition_enable_producer_family(bool enabled) {
  // The resets after this run for enabling and disabling alike, and also when the value does not
  // change, so a repeated call still discards submission source state and zoom counters.
  od_render_field_character_producer_family_enable(enabled);
  od_render_submission_source_reset();
  od_field_zoom_counters_reset();
}

bool od_render_runtime_composition_producer_family_enabled(void) {
  return od_render_field_character_producer_family_enabled();
}

void od_render_runtime_composition_disable(void) {
  // Only the world coordinator is disabled. The registrations and the authority table stay until
  // the composition is forgotten.
  od_render_world_coordinator_disable(od_render_runtime_composition_world_coordinator_services());
}

void od_render_runtime_composition_set_terrain_temporal_coverage(uint32_t coverage) {
  od_render_world_simple_set_terrain_temporal_coverage(coverage);
}

void od_render_runtime_composition_set_exec_phase_exchange(int (*callback)(int phase)) {
  od_render_world_coordinator_set_exec_phase_exchange(callback);
}

void od_render_runtime_composition_set_native_work_mode(bool on) {
  if (!on) od_render_native_target_reset();
  od_render_ui_ot_clear_pending();
  // The old mode must be compared before it is overwritten below, or a change would go unnoticed.
  // Setting the same mode twice clears the pending UI work again but keeps the fragments and the
  // source frame.
  if (on != od_render_submission_native_work_mode()) {
    od_render_fragment_runtime_invalidate();
    od_render_source_frame_reset();
  }
  od_render_submission_set_native_work_mode(on);
}

bool od_render_runtime_composition_configure_native_view(bool enabled, uint16_t aspect_width, uint16_t aspect_height,
                                                         uint16_t base_width, uint16_t base_height) {
  NativeViewConfig& view = composition_state().native_view;
  // Copied by value because the configure call works on the view in place and may have altered it
  // by the time it fails.
  const NativeViewConfig previous = view;
  if (od_native_view_configure(&view, enabled, aspect_width, aspect_height, base_width, base_height)) return true;
  // Restores the view by configuring it again with the saved sizes, the host pair standing for the
  // aspect and the guest pair for the base. The call still reports false, so the caller knows its
  // request was refused.
  od_native_view_configure(&view, previous.valid != 0, previous.host_width, previous.host_height,
                           previous.guest_width, previous.guest_height);
  return false;
}

const NativeViewConfig* od_render_runtime_composition_native_view(void) { return &composition_state().native_view; }

// The structure is both input and output: skip_aspect and width must be set by the caller. With no
// valid view, the native sizes and the margin come back as 0 and the aspect fields keep what the
// caller put there.
void od_render_runtime_composition_native_work_view(od_render_native_work_view* out) {
  if (!out) return;
  out->native_width = out->native_height = 0;
  out->margin = 0;
  const NativeViewConfig& view = composition_state().native_view;
  if (!view.valid) return;
  // The width is 16.16 fixed point and its fraction is dropped: 0x01AA8000, which is 426.5, gives
  // 426.
  out->native_width = view.view_width >> 16;
  out->native_height = view.guest_height;
  // The signed cast keeps a negative margin negative: 0xFFCB0000 gives -53, where an unsigned
  // shift would give 65483.
  out->margin = int32_t(view.left_margin) >> 16;
  // The aspect is replaced only for work as wide as the guest view and not marked to skip it;
  // other widths keep the caller's aspect.
  if (out->skip_aspect == 0 && out->width == view.guest_width) {
    out->aspect_width = view.host_width;
    out->aspect_height = view.host_height;
  }
}

bool od_render_runtime_composition_ensure_source_frame(const NativeWorkDescription* description) {
  return od_render_submission_ensure_source_frame(description);
}

bool od_render_runtime_composition_begin_source_frame(const NativeWorkDescription* description,
                                                      SubmissionBinding* out_binding) {
  return od_render_submission_begin_source_frame(description, out_binding);
}

bool od_render_runtime_composition_prepare_authenticated_scene(void) {
  return od_render_submission_prepare_authenticated_scene();
}

void od_render_runtime_composition_forget(void) {
  CompositionState& s = composition_state();
  // Nothing here needs undoing if configure never succeeded, so forgetting an unconfigured
  // composition is allowed.
  if (s.configured) {
    od_render_invalidation_clear_modules();
    od_render_mutation_classifier_clear_sources();
    od_render_resolver_registry_unregister(composition_resolver_table());
    od_render_submission_configure(nullptr);
  }
  // Tested apart from configured, because the local producers can be registered without a
  // configuration.
  if (s.local_producers_registered) unregister_local_producers(OD_RENDER_LOCAL_PRODUCER_KINDS + 1);
  od_native_view_configure(&s.native_view, false, 0, 0, 0, 0);
  // Must come last: it wipes the flags tested above, along with the authority table and the host
  // services, and sets the token counter back to 1.
  s = CompositionState{};
}
