/* The diagnostic snapshots of the world producers that have no module of
 * their own yet (horizon, effects, terrain and water, entity shadows,
 * decorations, minimap). Each record is laid out by the producer that
 * fills it; until the producers exist nothing is written. Guest thread
 * only.
 *
 * Valid C and C++. */
#pragma once

#include "runtime/core/export.h"

typedef struct WorldHorizonSnapshot WorldHorizonSnapshot;
typedef struct WorldEffectsSnapshot WorldEffectsSnapshot;
typedef struct WorldTerrainWaterSnapshot WorldTerrainWaterSnapshot;
typedef struct WorldEntityShadowsSnapshot WorldEntityShadowsSnapshot;
typedef struct WorldDecorationsSnapshot WorldDecorationsSnapshot;
typedef struct WorldMinimapSnapshot WorldMinimapSnapshot;

PSX_API void od_render_world_horizon_snapshot(WorldHorizonSnapshot* out);
PSX_API void od_render_world_effects_snapshot(WorldEffectsSnapshot* out);
PSX_API void od_render_world_terrain_water_snapshot(WorldTerrainWaterSnapshot* out);
PSX_API void od_render_world_entity_shadows_snapshot(WorldEntityShadowsSnapshot* out);
PSX_API void od_render_world_decorations_snapshot(WorldDecorationsSnapshot* out);
PSX_API void od_render_world_minimap_snapshot(WorldMinimapSnapshot* out);
