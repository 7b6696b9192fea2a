// The field sprite producer's entry points (see field_sprite.h).
#include "game/producers/field_sprite.h"

// Gives the same answers whatever was called before, since no template is stored. Capture returns
// false, and the queries agree with that: no packet has a template and the capacity is 0, so a
// caller that checks capacity first is turned away before it tries to capture.
bool od_render_field_sprite_observe(PsxCpuContext*, uint32_t, uint32_t, uint32_t, bool, const FieldSpriteServices*) {
  return false;
}

bool od_render_field_sprite_resolve(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw*, uint32_t,
                                    const FieldSpriteServices*) {
  return false;
}

bool od_render_field_sprite_capture_template(const FieldSpriteTemplateSource*, const FieldSpriteServices*) {
  return false;
}

void od_render_field_sprite_invalidate_template(uint32_t) {}
bool od_render_field_sprite_has_template(uint32_t) { return false; }
uint32_t od_render_field_sprite_available_template_capacity() { return 0; }
uint32_t od_render_field_sprite_reset() { return 0; }

void od_render_field_sprite_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
