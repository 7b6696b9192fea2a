// The resident text producer's entry points (see resident_text.h).
#include "game/producers/resident_text/resident_text.h"

#include <cstring>

bool od_render_resident_text_observe(PsxCpuContext*, uint32_t, uint32_t, uint32_t, uint32_t,
                                     const ResidentTextServices*) {
  return false;
}

void od_render_resident_text_snapshot(ResidentTextSnapshot* out) {
  if (out) std::memset(out, 0, sizeof *out);
}

bool od_render_resident_text_classify_code_write(uint32_t, uint32_t, MutationClassification* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return false;
}

void od_render_resident_text_register_code_watches(MutationWatchCallback) {}

void od_render_resident_text_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
