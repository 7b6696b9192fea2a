// The field zoom family's invalidation entry points (see field_zoom.h).
#include "game/producers/field_zoom.h"

#include <cstring>

bool od_field_zoom_classify_code_write(uint32_t, uint32_t, MutationClassification* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return false;
}

void od_field_zoom_register_code_watches(MutationWatchCallback) {}

void od_field_zoom_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
