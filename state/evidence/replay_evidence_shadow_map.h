// The field character family's, the world producers', the zoom's, the
// overlay FT4 family's, the projected lifecycle's, the field polyline's, the model FT4, FT3 and sprite passes' and the
// UI ordering table's records, as their owners lay them out, put under the
// names the replay evidence prints.
#pragma once

#include "game/authority/render_auth_snapshots.h"
#include "game/authority/composition/runtime_composition_snapshots.h"
#include "game/world_map/decorations/decorations_shadow.h"
#include "game/world_map/entity_shadows/entity_shadows.h"
#include "game/world_map/minimap/minimap.h"
#include "game/world_map/terrain/terrain_shadow.h"

namespace input_replay {

// Translates one owner's record into the snapshot that the replay evidence prints for it. All
// translations share one name and are told apart by type: no two overloads take the same in type
// or the same out type, so the argument pair alone selects the translation. The owner's record
// arrives by const reference and the result goes to storage the caller provides. Nothing is
// returned, so a caller gets no failure status from a translation.
void map_shadow_record(const FieldCharacterFamilyCounters& in, OdRenderAuthProducerFamilySnapshot* out);
// Four overloads serve the field character family, and two of their targets are close in name: the
// log fills the source snapshot here, while the shadow record on the next line fills the source
// collector snapshot.
void map_shadow_record(const FieldCharacterSourceLog& in, OdRenderAuthSourceSnapshot* out);
void map_shadow_record(const FieldCharacterShadowSnapshot& in, OdRenderAuthSourceCollectorSnapshot* out);
void map_shadow_record(const FieldCharacterGeometrySnapshot& in, OdRenderAuthFt4GeometrySnapshot* out);
void map_shadow_record(const WorldHorizonSnapshot& in, OdRenderAuthWorldHorizonSnapshot* out);
void map_shadow_record(const WorldEffectsSnapshot& in, OdRenderAuthWorldEffectsSnapshot* out);
void map_shadow_record(const WorldTerrainWaterSnapshot& in, OdRenderAuthWorldTerrainWaterSnapshot* out);
void map_shadow_record(const WorldEntityShadowsSnapshot& in, OdRenderAuthWorldEntityShadowsSnapshot* out);
void map_shadow_record(const WorldDecorationsSnapshot& in, OdRenderAuthWorldDecorationsSnapshot* out);
void map_shadow_record(const WorldCloudsShadowSnapshot& in, OdRenderAuthWorldCloudsSnapshot* out);
void map_shadow_record(const WorldMinimapSnapshot& in, OdRenderAuthWorldMinimapSnapshot* out);
void map_shadow_record(const WorldModelsSnapshot& in, OdRenderAuthWorldModelsSnapshot* out);
// The names differ between the two sides: an actor record becomes an actor sprites snapshot.
void map_shadow_record(const WorldActorSnapshot& in, OdRenderAuthWorldActorSpritesSnapshot* out);
void map_shadow_record(const WorldSkySnapshot& in, OdRenderAuthWorldSkySnapshot* out);
void map_shadow_record(const WorldExecutionSnapshot& in, OdRenderAuthWorldExecutionSnapshot* out);
void map_shadow_record(const FieldZoomTemplateContractSnapshot& in, OdRenderAuthZoomTemplateContractSnapshot* out);
void map_shadow_record(const OverlayFt4Diagnostics& in, OdRenderAuthOverlayFt4Snapshot* out);
void map_shadow_record(const UiOtDiagnostics& in, OdRenderAuthUiOtSnapshot* out);
void map_shadow_record(const ProjectedLifecycleCounters& in, OdRenderAuthProjectedLifecycleSnapshot* out);
void map_shadow_record(const FieldPolylineDiagnostics& in, OdRenderAuthFieldPolylineSnapshot* out);
void map_shadow_record(const ModelPipelineFt4Snapshot& in, OdRenderAuthModelFt4Snapshot* out);
void map_shadow_record(const ModelPipelineFt3Snapshot& in, OdRenderAuthModelFt3Snapshot* out);
// Sprites have an FT4 snapshot of their own, separate from the model FT4 snapshot that the
// ModelPipelineFt4Snapshot overload fills.
void map_shadow_record(const ModelPipelineSpriteSnapshot& in, OdRenderAuthSpriteFt4Snapshot* out);

}  // namespace input_replay
