// The world map's clouds's invalidation entry points (see world_clouds.h).
#include "game/world_map/world_clouds.h"

void od_render_world_clouds_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}

void od_world_clouds_shadow_snapshot(WorldCloudsShadowSnapshot*) {}
