// The model repository's invalidation entry points (see model_repository.h).
#include "game/producers/model_repository.h"

void od_render_model_repository_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
