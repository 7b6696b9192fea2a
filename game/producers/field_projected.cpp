// The field projected primitives family's invalidation entry points (see field_projected.h).
#include "game/producers/field_projected.h"

#include <cstring>

bool od_field_projected_classify_code_write(uint32_t, uint32_t, MutationClassification* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return false;
}

void od_field_projected_register_code_watches(MutationWatchCallback) {}

void od_field_projected_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
