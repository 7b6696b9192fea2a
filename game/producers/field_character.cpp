// The field character producer's invalidation entry points (see field_character.h).
#include "game/producers/field_character.h"

void od_render_field_character_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
