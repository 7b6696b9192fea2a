// The world producers' snapshots (see world_snapshots.h).
#include "game/world_map/world_snapshots.h"

void od_render_world_minimap_snapshot(WorldMinimapSnapshot*) {}
