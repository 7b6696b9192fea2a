// The terrain and water hooks (see terrain_hooks.h).
#include "game/world_map/terrain/terrain_hooks.h"

#include "game/world_map/world_snapshots.h"

void od_render_world_terrain_water_note_entry(PsxCpuContext*, bool) {}
void od_render_world_terrain_water_shadow_begin(PsxCpuContext*, const WorldProducerServices*) {}
void od_render_world_terrain_water_shadow_finish(PsxCpuContext*) {}
bool od_render_world_terrain_water_cutover(PsxCpuContext*, const WorldProducerServices*) { return false; }
void od_render_world_terrain_water_hook_reset() {}
void od_render_world_terrain_water_snapshot(WorldTerrainWaterSnapshot*) {}
