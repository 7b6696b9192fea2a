// The world producers' snapshots (see world_snapshots.h).
#include "game/world_map/world_snapshots.h"

#include <cstring>

void od_render_world_horizon_snapshot(WorldHorizonSnapshot* out) {
  if (out) std::memset(out, 0, sizeof *out);
}

void od_render_world_effects_snapshot(WorldEffectsSnapshot* out) {
  if (out) std::memset(out, 0, sizeof *out);
}

void od_render_world_terrain_water_snapshot(WorldTerrainWaterSnapshot*) {}
void od_render_world_entity_shadows_snapshot(WorldEntityShadowsSnapshot*) {}
void od_render_world_decorations_snapshot(WorldDecorationsSnapshot*) {}
void od_render_world_minimap_snapshot(WorldMinimapSnapshot*) {}
