// The composition's snapshot forwarders (see runtime_composition_snapshots.h).
#include "game/authority/composition/runtime_composition_snapshots.h"

// Forwards the composition's diagnostic entries to the producer family or world module that owns
// the data. The functions hand their arguments on unchanged and keep nothing here, so they work
// the same whether or not the composition is configured. Null pointers are not tested on this
// side, which leaves them to the owner.
void od_render_runtime_composition_source_snapshot(FieldCharacterSourceLog* out) {
  od_render_field_character_source_snapshot(out);
}
void od_render_runtime_composition_source_collector_snapshot(FieldCharacterShadowSnapshot* out) {
  od_render_field_character_source_collector_snapshot(out);
}
// Not a snapshot: the flag goes to the same owner that the pop and geometry snapshot entries below
// read from.
void od_render_runtime_composition_ft4_geometry_enable(bool enabled) {
  od_render_field_character_ft4_geometry_enable(enabled);
}
// The owner's answer must be looked at before the record is used, since false means that the ring
// had nothing to give.
bool od_render_runtime_composition_ft4_geometry_pop(FieldCharacterGeometryRecord* out) {
  return od_render_field_character_ft4_geometry_pop(out);
}
void od_render_runtime_composition_ft4_geometry_snapshot(FieldCharacterGeometrySnapshot* out) {
  od_render_field_character_ft4_geometry_snapshot(out);
}
void od_render_runtime_composition_producer_family_snapshot(FieldCharacterFamilyCounters* out) {
  od_render_field_character_producer_family_snapshot(out);
}
// This owner function starts with od_field_, as the projected lifecycle one does, and the clouds
// one with od_world_; a search for od_render_ alone misses them.
void od_render_runtime_composition_zoom_template_contract_snapshot(FieldZoomTemplateContractSnapshot* out) {
  od_field_zoom_template_contract_snapshot(out);
}
void od_render_runtime_composition_overlay_ft4_snapshot(OverlayFt4Diagnostics* out) {
  od_render_overlay_ft4_snapshot(out);
}
void od_render_runtime_composition_projected_lifecycle_snapshot(ProjectedLifecycleCounters* out) {
  od_field_projected_lifecycle_snapshot(out);
}
// The FT4, FT3, card and sprite entries all read the model sprite pipeline, so a change to that
// module can reach four snapshots here.
void od_render_runtime_composition_model_ft4_shadow_snapshot(ModelPipelineFt4Snapshot* out) {
  od_render_model_sprite_pipeline_ft4_snapshot(out);
}
void od_render_runtime_composition_model_ft3_shadow_snapshot(ModelPipelineFt3Snapshot* out) {
  od_render_model_sprite_pipeline_ft3_snapshot(out);
}
// The capacity counts cards, not bytes, and the array must have room for that many.
uint32_t od_render_runtime_composition_sprite_cards(ModelSpriteCard* out, uint32_t capacity) {
  return od_render_model_sprite_pipeline_cards(out, capacity);
}
// Goes through the entry above instead of calling the pipeline itself, so both names keep giving
// the same cards.
uint32_t psx_od_render_auth_sprite_cards(ModelSpriteCard* out, uint32_t capacity) {
  return od_render_runtime_composition_sprite_cards(out, capacity);
}
void od_render_runtime_composition_sprite_ft4_shadow_snapshot(ModelPipelineSpriteSnapshot* out) {
  od_render_model_sprite_pipeline_sprite_snapshot(out);
}
void od_render_runtime_composition_field_polyline_snapshot(FieldPolylineDiagnostics* out) {
  od_render_field_polyline_snapshot(out);
}
// The world entries are separate calls. A reader that takes several gets them one after another,
// not as a single picture of one moment.
void od_render_runtime_composition_world_horizon_shadow_snapshot(WorldHorizonSnapshot* out) {
  od_render_world_horizon_snapshot(out);
}
void od_render_runtime_composition_world_effects_shadow_snapshot(WorldEffectsSnapshot* out) {
  od_render_world_effects_snapshot(out);
}
void od_render_runtime_composition_world_terrain_water_shadow_snapshot(WorldTerrainWaterSnapshot* out) {
  od_render_world_terrain_water_snapshot(out);
}
void od_render_runtime_composition_world_entity_shadows_shadow_snapshot(WorldEntityShadowsSnapshot* out) {
  od_render_world_entity_shadows_snapshot(out);
}
void od_render_runtime_composition_world_decorations_shadow_snapshot(WorldDecorationsSnapshot* out) {
  od_render_world_decorations_snapshot(out);
}
void od_render_runtime_composition_world_clouds_shadow_snapshot(WorldCloudsShadowSnapshot* out) {
  od_world_clouds_shadow_snapshot(out);
}
void od_render_runtime_composition_world_minimap_shadow_snapshot(WorldMinimapSnapshot* out) {
  od_render_world_minimap_snapshot(out);
}
void od_render_runtime_composition_world_models_native_snapshot(WorldModelsSnapshot* out) {
  od_render_world_models_snapshot(out);
}
void od_render_runtime_composition_world_actor_sprites_native_snapshot(WorldActorSnapshot* out) {
  od_render_world_actor_snapshot(out);
}
void od_render_runtime_composition_world_sky_native_snapshot(WorldSkySnapshot* out) {
  od_render_world_sky_snapshot(out);
}
void od_render_runtime_composition_world_execution_snapshot(WorldExecutionSnapshot* out) {
  od_render_world_execution_snapshot(out);
}
void od_render_runtime_composition_resident_text_snapshot(ResidentTextSnapshot* out) {
  od_render_resident_text_snapshot(out);
}
void od_render_runtime_composition_ui_ot_snapshot(UiOtDiagnostics* out) { od_render_ui_ot_snapshot(out); }
