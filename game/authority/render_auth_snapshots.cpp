// Snapshots of producers that do not report yet leave the record as the
// caller zeroed it.
#include "game/authority/render_auth_snapshots.h"

void psx_od_render_auth_ui_ot_snapshot(OdRenderAuthUiOtSnapshot* out) { (void)out; }
void psx_od_render_auth_producer_family_snapshot(OdRenderAuthProducerFamilySnapshot* out) { (void)out; }
void psx_od_render_auth_source_snapshot(OdRenderAuthSourceSnapshot* out) { (void)out; }
void psx_od_render_auth_source_collector_snapshot(OdRenderAuthSourceCollectorSnapshot* out) { (void)out; }
void psx_od_render_auth_ft4_geometry_snapshot(OdRenderAuthFt4GeometrySnapshot* out) { (void)out; }
void psx_od_render_auth_zoom_template_contract_snapshot(OdRenderAuthZoomTemplateContractSnapshot* out) { (void)out; }
void psx_od_render_auth_overlay_ft4_snapshot(OdRenderAuthOverlayFt4Snapshot* out) { (void)out; }
void psx_od_render_auth_projected_lifecycle_snapshot(OdRenderAuthProjectedLifecycleSnapshot* out) { (void)out; }
void psx_od_render_auth_model_ft4_shadow_snapshot(OdRenderAuthModelFt4Snapshot* out) { (void)out; }
void psx_od_render_auth_model_ft3_shadow_snapshot(OdRenderAuthModelFt3Snapshot* out) { (void)out; }
void psx_od_render_auth_sprite_ft4_shadow_snapshot(OdRenderAuthSpriteFt4Snapshot* out) { (void)out; }
void psx_od_render_auth_field_polyline_snapshot(OdRenderAuthFieldPolylineSnapshot* out) { (void)out; }
void psx_od_render_auth_world_horizon_shadow_snapshot(OdRenderAuthWorldHorizonSnapshot* out) { (void)out; }
void psx_od_render_auth_world_effects_shadow_snapshot(OdRenderAuthWorldEffectsSnapshot* out) { (void)out; }
void psx_od_render_auth_world_terrain_water_shadow_snapshot(OdRenderAuthWorldTerrainWaterSnapshot* out) { (void)out; }
void psx_od_render_auth_world_entity_shadows_shadow_snapshot(OdRenderAuthWorldEntityShadowsSnapshot* out) { (void)out; }
void psx_od_render_auth_world_decorations_shadow_snapshot(OdRenderAuthWorldDecorationsSnapshot* out) { (void)out; }
void psx_od_render_auth_world_minimap_shadow_snapshot(OdRenderAuthWorldMinimapSnapshot* out) { (void)out; }
void psx_od_render_auth_world_models_native_snapshot(OdRenderAuthWorldModelsSnapshot* out) { (void)out; }
void psx_od_render_auth_world_actor_sprites_native_snapshot(OdRenderAuthWorldActorSpritesSnapshot* out) { (void)out; }
void psx_od_render_auth_world_sky_native_snapshot(OdRenderAuthWorldSkySnapshot* out) { (void)out; }
void psx_od_render_auth_world_execution_snapshot(OdRenderAuthWorldExecutionSnapshot* out) { (void)out; }
