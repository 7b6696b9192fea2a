// The field sprite producer's invalidation entry points (see field_sprite.h).
#include "game/producers/field_sprite.h"

void od_render_field_sprite_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
