// The terrain and water shadow state (see terrain_shadow.h).
#include "game/world_map/terrain/terrain_shadow.h"

void od_world_terrain_water_shadow_reset() {}
void od_world_terrain_water_shadow_lifecycle_invalidate() {}
