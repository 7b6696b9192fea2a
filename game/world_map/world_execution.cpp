// The world map's execution tracker's invalidation entry points (see world_execution.h).
#include "game/world_map/world_execution.h"

void od_render_world_execution_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
