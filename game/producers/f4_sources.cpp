// The F4 sources's invalidation entry points (see f4_sources.h).
#include "game/producers/f4_sources.h"

void od_render_f4_sources_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
