// The facade's thin entry points: each passes its arguments unchanged to the
// runtime composition and answers its result.
#include "game/authority/routing/exact_routes.h"
#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/invalidation/invalidation_fanout.h"
#include "game/authority/composition/runtime_composition_snapshots.h"
#include "game/authority/observation/ui_ordering_table.h"
#include "game/authority/observation/hook_observation.h"
#include "game/authority/render_authority.h"
#include "game/authority/render_authority_diagnostics.h"
#include "game/authority/boundaries/replay_baseline.h"
#include "game/authority/composition/runtime_composition.h"

// Thin calls that carry no state of their own: nearly all go straight to one runtime composition
// function, while the instrumentation and presentation snapshots go to the modules that keep those
// records. Arguments are changed only where the types differ, so int switches become bools and the
// native view sizes become 16-bit. No pointer is checked and no lock is taken here, so a null
// context, record or callback reaches the callee as given. Nothing here enforces an order of calls
// either.
bool psx_od_render_auth_resident_ft4_observe(PsxCpuContext* ctx, uint32_t phase, uint32_t pc, uint32_t word) {
  return od_render_runtime_composition_resident_ft4_observe(ctx, phase, pc, word);
}

void psx_od_render_auth_capture_clear_tile(PsxCpuContext* ctx) { od_render_runtime_composition_capture_clear_tile(ctx); }

// Takes no CPU context, unlike the tile write below, so the composition has only the address and
// the byte to go by.
void psx_od_render_auth_capture_logo_sprite(uint32_t ram_address, uint8_t value) {
  od_render_runtime_composition_capture_logo_sprite(ram_address, value);
}

// The routine's pc travels beside the RAM address, so the composition is told both which code
// wrote the byte and where it went.
void psx_od_render_auth_capture_tile_write(PsxCpuContext* ctx, uint32_t ram_address, uint32_t routine_pc,
                                           uint8_t value) {
  od_render_runtime_composition_capture_tile_write(ctx, ram_address, routine_pc, value);
}

// The cold instruction flags ask the composition this same question and keep the answer per pc and
// word until another instruction takes the cache slot. The answer must therefore stay fixed for a
// given pc, or the cached bit and this call would disagree.
bool psx_od_render_auth_native_cutover_pc_relevant(uint32_t pc) {
  return od_render_runtime_composition_cutover_pc_relevant(pc);
}

// Needs the instruction word as well as the pc, which is why the cold flag cache compares both
// before it reuses an entry.
bool psx_od_render_auth_overlay_cutover_relevant(uint32_t pc, uint32_t word) {
  return od_render_runtime_composition_overlay_relevant(pc, word);
}

// Asked apart from the query above because the cold flags hold the two answers in separate bits,
// and one instruction may have both set.
bool psx_od_render_auth_native_cutover_post_pc_relevant(uint32_t pc) {
  return od_render_runtime_composition_cutover_post_pc_relevant(pc);
}

// Any non-zero value turns the family on, so -1 and 2 act like 1; only 0 turns it off.
void psx_od_render_auth_producer_family_enable(int on) { od_render_runtime_composition_enable_producer_family(on != 0); }
int psx_od_render_auth_producer_family_enabled(void) { return od_render_runtime_composition_producer_family_enabled(); }


// The sizes are narrowed before the composition sees them, so it cannot tell an out-of-range value
// from a valid one: 65552 arrives as 16 and -1 as 65535. Callers must keep all four within 0 to
// 65535. The answer is the composition's own.
int psx_od_render_auth_configure_native_view(int on, int aspect_width, int aspect_height, int base_width,
                                             int base_height) {
  return od_render_runtime_composition_configure_native_view(on != 0, uint16_t(aspect_width), uint16_t(aspect_height),
                                                             uint16_t(base_width), uint16_t(base_height));
}

// The callback takes a start address and a length, not an end address. It is handed on as a bare
// function pointer with no user argument, so it must find its own state.
void psx_od_render_auth_register_code_watches(void (*set_range)(uint32_t address, uint32_t length)) {
  od_render_runtime_composition_register_code_watches(set_range);
}

// Passes the function pointer itself and does not call it here; the phase goes in as an int and an
// int comes back.
void psx_od_render_auth_set_exec_phase_exchange(int (*exchange)(int phase)) {
  od_render_runtime_composition_set_exec_phase_exchange(exchange);
}

void psx_od_render_auth_before_gpu_submission(uint32_t word, const GpuGp0Source* source) {
  od_render_runtime_composition_before_gpu_submission(word, source);
}

// Answers 1 whatever the composition does with the draw, so the result tells a caller nothing
// about the outcome. The second argument is fixed at 0 for every draw that comes through here.
int psx_od_render_auth_note_gpu_semantic_current(const GpuSemanticDraw* draw) {
  od_render_runtime_composition_note_gpu_semantic_current(draw, 0);
  return 1;
}

int psx_od_render_auth_complete_gpu_source_frame(void) { return od_render_runtime_composition_complete_gpu_source_frame(); }

// The int answer is the only outcome given to the caller here; the completion call below returns
// nothing. Running totals of prepares, completions and failures are read from the UI ordering
// table snapshot.
int psx_od_render_auth_prepare_ui_ot(uint32_t head) { return od_render_runtime_composition_prepare_ui_ot(head); }

void psx_od_render_auth_complete_ordering_table(uint32_t list, uint32_t nodes) {
  od_render_runtime_composition_complete_ordering_table(list, nodes);
}

void psx_od_render_auth_capture_model_ft3_link(PsxCpuContext* ctx) { od_render_runtime_composition_capture_model_ft3_link(ctx); }

// As with the producer family switch, every non-zero value means on.
void psx_od_render_auth_ft4_geometry_enable(int on) { od_render_runtime_composition_ft4_geometry_enable(on != 0); }

// The record is the caller's storage, and the bool is the composition's answer; test it before
// using the record.
bool psx_od_render_auth_ft4_geometry_pop(FieldCharacterGeometryRecord* out) {
  return od_render_runtime_composition_ft4_geometry_pop(out);
}

void psx_od_render_auth_source_reset(void) { od_render_runtime_composition_source_reset(); }

// Bypasses the composition: the instrumentation module keeps these counts itself. The cold hook
// records there directly, and only while the cold switch is on.
void psx_od_render_auth_instrumentation_snapshot(RenderInstrumentation* out) { od_render_instrumentation_snapshot(out); }

// Also bypasses the composition, since the semantic presentation module answers for its own
// diagnostics.
void psx_od_render_auth_presentation_snapshot(PresentationDiagnostics* out) {
  od_render_semantic_presentation_diagnostics(out);
}

void psx_od_render_auth_resident_text_snapshot(ResidentTextSnapshot* out) {
  od_render_runtime_composition_resident_text_snapshot(out);
}

void psx_od_render_auth_tim_route_diagnostics(od_render_tim_route_diagnostics* out) {
  od_render_runtime_composition_tim_route_diagnostics(out);
}

// The result counts what is staged, not what was copied, so it can exceed capacity. With 10 items
// staged and a capacity of 4, 4 entries are filled and 10 is returned; a caller must stop its loop
// at the smaller of the two.
uint32_t psx_od_render_auth_pre_scene_snapshot(od_render_pre_scene_entry* out, uint32_t capacity) {
  return od_render_runtime_composition_pre_scene_snapshot(out, capacity);
}

// Follows the same rule with 64-bit counts: 300 fragments and a length of 256 fill 256 entries and
// return 300.
uint64_t psx_od_render_auth_field_fragment_snapshot(od_render_field_fragment* out, uint64_t length) {
  return od_render_runtime_composition_field_fragment_snapshot(out, length);
}

void psx_od_render_auth_producer_family_snapshot(FieldCharacterFamilyCounters* out) {
  od_render_runtime_composition_producer_family_snapshot(out);
}

void psx_od_render_auth_source_snapshot(FieldCharacterSourceLog* out) {
  od_render_runtime_composition_source_snapshot(out);
}

void psx_od_render_auth_source_collector_snapshot(FieldCharacterShadowSnapshot* out) {
  od_render_runtime_composition_source_collector_snapshot(out);
}

void psx_od_render_auth_ft4_geometry_snapshot(FieldCharacterGeometrySnapshot* out) {
  od_render_runtime_composition_ft4_geometry_snapshot(out);
}

void psx_od_render_auth_world_horizon_shadow_snapshot(WorldHorizonSnapshot* out) {
  od_render_runtime_composition_world_horizon_shadow_snapshot(out);
}

void psx_od_render_auth_world_effects_shadow_snapshot(WorldEffectsSnapshot* out) {
  od_render_runtime_composition_world_effects_shadow_snapshot(out);
}

void psx_od_render_auth_world_terrain_water_shadow_snapshot(WorldTerrainWaterSnapshot* out) {
  od_render_runtime_composition_world_terrain_water_shadow_snapshot(out);
}

void psx_od_render_auth_world_entity_shadows_shadow_snapshot(WorldEntityShadowsSnapshot* out) {
  od_render_runtime_composition_world_entity_shadows_shadow_snapshot(out);
}

void psx_od_render_auth_world_decorations_shadow_snapshot(WorldDecorationsSnapshot* out) {
  od_render_runtime_composition_world_decorations_shadow_snapshot(out);
}

void psx_od_render_auth_world_clouds_shadow_snapshot(WorldCloudsShadowSnapshot* out) {
  od_render_runtime_composition_world_clouds_shadow_snapshot(out);
}

void psx_od_render_auth_world_minimap_shadow_snapshot(WorldMinimapSnapshot* out) {
  od_render_runtime_composition_world_minimap_shadow_snapshot(out);
}

void psx_od_render_auth_world_models_native_snapshot(WorldModelsSnapshot* out) {
  od_render_runtime_composition_world_models_native_snapshot(out);
}

void psx_od_render_auth_world_actor_sprites_native_snapshot(WorldActorSnapshot* out) {
  od_render_runtime_composition_world_actor_sprites_native_snapshot(out);
}

void psx_od_render_auth_world_sky_native_snapshot(WorldSkySnapshot* out) {
  od_render_runtime_composition_world_sky_native_snapshot(out);
}

void psx_od_render_auth_world_execution_snapshot(WorldExecutionSnapshot* out) {
  od_render_runtime_composition_world_execution_snapshot(out);
}

void psx_od_render_auth_zoom_template_contract_snapshot(FieldZoomTemplateContractSnapshot* out) {
  od_render_runtime_composition_zoom_template_contract_snapshot(out);
}

// The per-frame runtime snapshot reads this record straight from the composition, not through this
// call, and copies only the prepares, completions and failures out of it.
void psx_od_render_auth_ui_ot_snapshot(UiOtDiagnostics* out) {
  od_render_runtime_composition_ui_ot_snapshot(out);
}

void psx_od_render_auth_projected_lifecycle_snapshot(ProjectedLifecycleCounters* out) {
  od_render_runtime_composition_projected_lifecycle_snapshot(out);
}

void psx_od_render_auth_field_polyline_snapshot(FieldPolylineDiagnostics* out) {
  od_render_runtime_composition_field_polyline_snapshot(out);
}

void psx_od_render_auth_model_ft4_shadow_snapshot(ModelPipelineFt4Snapshot* out) {
  od_render_runtime_composition_model_ft4_shadow_snapshot(out);
}

void psx_od_render_auth_model_ft3_shadow_snapshot(ModelPipelineFt3Snapshot* out) {
  od_render_runtime_composition_model_ft3_shadow_snapshot(out);
}

void psx_od_render_auth_sprite_ft4_shadow_snapshot(ModelPipelineSpriteSnapshot* out) {
  od_render_runtime_composition_sprite_ft4_shadow_snapshot(out);
}

void psx_od_render_auth_overlay_ft4_snapshot(OverlayFt4Diagnostics* out) {
  od_render_runtime_composition_overlay_ft4_snapshot(out);
}
