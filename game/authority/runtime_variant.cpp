// Runtime variant descriptors (see runtime_variant.h).
#include "game/authority/runtime_variant.h"

#include <cstring>

// Answers the runtime variant hooks with no effect: a code write is never classified, its optional
// result is zeroed, and watch callbacks and invalidation events are ignored.
bool od_render_runtime_variant_classify_code_write(uint32_t, uint32_t, MutationClassification* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return false;
}

void od_render_runtime_variant_register_descriptor_code_watches(MutationWatchCallback) {}

void od_render_runtime_variant_handle_invalidation(const od_render_invalidation_event*,
                                                   const od_render_invalidation_fanout*) {}
