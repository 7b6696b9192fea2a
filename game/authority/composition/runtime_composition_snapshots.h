/* The composition's diagnostic snapshots: one entry per producer family or
 * module, each copying its owner's record as the owner lays it out (the
 * owner's header says what it holds). The facade's runtime snapshot and the
 * debug server read the families through these.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/submission/ui_ot_adapter.h"
#include "game/producers/field_character/field_character.h"
#include "game/producers/field_ui/field_polyline.h"
#include "game/producers/field_effects/field_projected.h"
#include "game/producers/field_effects/field_zoom.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/producers/overlay_ft4/overlay_ft4.h"
#include "game/producers/resident_text/resident_text.h"
#include "game/world_map/world_actor.h"
#include "game/world_map/world_clouds.h"
#include "game/world_map/world_execution.h"
#include "game/producers/world_models/world_models.h"
#include "game/world_map/world_sky.h"
#include "game/world_map/world_snapshots.h"
#include "runtime/core/export.h"

PSX_API void od_render_runtime_composition_source_snapshot(FieldCharacterSourceLog* out);
PSX_API void od_render_runtime_composition_source_collector_snapshot(FieldCharacterShadowSnapshot* out);
PSX_API void od_render_runtime_composition_ft4_geometry_enable(bool enabled);
/* False when the field character's geometry ring is empty. */
PSX_API bool od_render_runtime_composition_ft4_geometry_pop(FieldCharacterGeometryRecord* out);
PSX_API void od_render_runtime_composition_ft4_geometry_snapshot(FieldCharacterGeometrySnapshot* out);
PSX_API void od_render_runtime_composition_producer_family_snapshot(FieldCharacterFamilyCounters* out);
PSX_API void od_render_runtime_composition_zoom_template_contract_snapshot(FieldZoomTemplateContractSnapshot* out);
PSX_API void od_render_runtime_composition_overlay_ft4_snapshot(OverlayFt4Diagnostics* out);
PSX_API void od_render_runtime_composition_projected_lifecycle_snapshot(ProjectedLifecycleCounters* out);
PSX_API void od_render_runtime_composition_model_ft4_shadow_snapshot(ModelPipelineFt4Snapshot* out);
PSX_API void od_render_runtime_composition_model_ft3_shadow_snapshot(ModelPipelineFt3Snapshot* out);
/* Up to capacity cards; answers how many were written. */
PSX_API uint32_t od_render_runtime_composition_sprite_cards(ModelSpriteCard* out, uint32_t capacity);
/* The authority's face of the sprite cards for diagnostics: the same copy. */
PSX_API uint32_t psx_od_render_auth_sprite_cards(ModelSpriteCard* out, uint32_t capacity);
PSX_API void od_render_runtime_composition_sprite_ft4_shadow_snapshot(ModelPipelineSpriteSnapshot* out);
PSX_API void od_render_runtime_composition_field_polyline_snapshot(FieldPolylineDiagnostics* out);
PSX_API void od_render_runtime_composition_world_horizon_shadow_snapshot(WorldHorizonSnapshot* out);
PSX_API void od_render_runtime_composition_world_effects_shadow_snapshot(WorldEffectsSnapshot* out);
PSX_API void od_render_runtime_composition_world_terrain_water_shadow_snapshot(WorldTerrainWaterSnapshot* out);
PSX_API void od_render_runtime_composition_world_entity_shadows_shadow_snapshot(WorldEntityShadowsSnapshot* out);
PSX_API void od_render_runtime_composition_world_decorations_shadow_snapshot(WorldDecorationsSnapshot* out);
PSX_API void od_render_runtime_composition_world_clouds_shadow_snapshot(WorldCloudsShadowSnapshot* out);
PSX_API void od_render_runtime_composition_world_minimap_shadow_snapshot(WorldMinimapSnapshot* out);
PSX_API void od_render_runtime_composition_world_models_native_snapshot(WorldModelsSnapshot* out);
PSX_API void od_render_runtime_composition_world_actor_sprites_native_snapshot(WorldActorSnapshot* out);
PSX_API void od_render_runtime_composition_world_sky_native_snapshot(WorldSkySnapshot* out);
PSX_API void od_render_runtime_composition_world_execution_snapshot(WorldExecutionSnapshot* out);
PSX_API void od_render_runtime_composition_resident_text_snapshot(ResidentTextSnapshot* out);
PSX_API void od_render_runtime_composition_ui_ot_snapshot(UiOtDiagnostics* out);
