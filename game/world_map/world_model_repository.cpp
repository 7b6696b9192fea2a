// The world model repository's invalidation entry points (see world_model_repository.h).
#include "game/world_map/world_model_repository.h"

void od_render_world_model_repository_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
