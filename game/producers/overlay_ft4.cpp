// The overlay FT4 producer's invalidation entry points (see overlay_ft4.h).
#include "game/producers/overlay_ft4.h"

void od_render_overlay_ft4_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
