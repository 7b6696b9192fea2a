// The field polyline family's invalidation entry points (see field_polyline.h).
#include "game/producers/field_polyline.h"

void od_render_field_polyline_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
