// The facade's diagnostic reads for the debug server and the evidence
// writer: each passes the caller's record on to the module that owns it and
// answers what that module answers. The records are the owners' own.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/observation/render_instrumentation.h"
#include "game/authority/routing/route_router.h"
#include "game/authority/composition/runtime_composition_snapshots.h"
#include "game/authority/observation/ui_ordering_table.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/producers/resident_text/resident_text.h"
#include "runtime/core/export.h"

PSX_API void psx_od_render_auth_instrumentation_snapshot(RenderInstrumentation* out);
PSX_API void psx_od_render_auth_presentation_snapshot(PresentationDiagnostics* out);
PSX_API void psx_od_render_auth_resident_text_snapshot(ResidentTextSnapshot* out);
PSX_API void psx_od_render_auth_tim_route_diagnostics(od_render_tim_route_diagnostics* out);
// The number of staged pre-scene items; up to capacity of them copied.
PSX_API uint32_t psx_od_render_auth_pre_scene_snapshot(od_render_pre_scene_entry* out, uint32_t capacity);
// The number of field fragments; up to length of them copied.
PSX_API uint64_t psx_od_render_auth_field_fragment_snapshot(od_render_field_fragment* out, uint64_t length);

// The field character family, the world producers, the zoom's template
// contract, the overlay FT4 family, the projected lifecycle, the field
// polyline, the model FT4 and FT3 and sprite FT4 shadow passes and the UI
// ordering table, in their owners' records (the evidence writer maps them
// onto its own).
PSX_API void psx_od_render_auth_producer_family_snapshot(FieldCharacterFamilyCounters* out);
PSX_API void psx_od_render_auth_source_snapshot(FieldCharacterSourceLog* out);
PSX_API void psx_od_render_auth_source_collector_snapshot(FieldCharacterShadowSnapshot* out);
PSX_API void psx_od_render_auth_ft4_geometry_snapshot(FieldCharacterGeometrySnapshot* out);
PSX_API void psx_od_render_auth_world_horizon_shadow_snapshot(WorldHorizonSnapshot* out);
PSX_API void psx_od_render_auth_world_effects_shadow_snapshot(WorldEffectsSnapshot* out);
PSX_API void psx_od_render_auth_world_terrain_water_shadow_snapshot(WorldTerrainWaterSnapshot* out);
PSX_API void psx_od_render_auth_world_entity_shadows_shadow_snapshot(WorldEntityShadowsSnapshot* out);
PSX_API void psx_od_render_auth_world_decorations_shadow_snapshot(WorldDecorationsSnapshot* out);
PSX_API void psx_od_render_auth_world_clouds_shadow_snapshot(WorldCloudsShadowSnapshot* out);
PSX_API void psx_od_render_auth_world_minimap_shadow_snapshot(WorldMinimapSnapshot* out);
PSX_API void psx_od_render_auth_world_models_native_snapshot(WorldModelsSnapshot* out);
PSX_API void psx_od_render_auth_world_actor_sprites_native_snapshot(WorldActorSnapshot* out);
PSX_API void psx_od_render_auth_world_sky_native_snapshot(WorldSkySnapshot* out);
PSX_API void psx_od_render_auth_world_execution_snapshot(WorldExecutionSnapshot* out);
PSX_API void psx_od_render_auth_zoom_template_contract_snapshot(FieldZoomTemplateContractSnapshot* out);
PSX_API void psx_od_render_auth_overlay_ft4_snapshot(OverlayFt4Diagnostics* out);
PSX_API void psx_od_render_auth_ui_ot_snapshot(UiOtDiagnostics* out);
PSX_API void psx_od_render_auth_projected_lifecycle_snapshot(ProjectedLifecycleCounters* out);
PSX_API void psx_od_render_auth_field_polyline_snapshot(FieldPolylineDiagnostics* out);
PSX_API void psx_od_render_auth_model_ft4_shadow_snapshot(ModelPipelineFt4Snapshot* out);
PSX_API void psx_od_render_auth_model_ft3_shadow_snapshot(ModelPipelineFt3Snapshot* out);
PSX_API void psx_od_render_auth_sprite_ft4_shadow_snapshot(ModelPipelineSpriteSnapshot* out);
