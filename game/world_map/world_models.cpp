// The world map's models's invalidation entry points (see world_models.h).
#include "game/world_map/world_models.h"

void od_render_world_models_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}

void od_render_world_models_snapshot(WorldModelsSnapshot*) {}
