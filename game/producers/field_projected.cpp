// The field projected primitives family's entry points (see field_projected.h).
#include "game/producers/field_projected.h"

#include <cstring>

// Accepts the begin, commit and result notes without recording them, so nothing passes from the
// initializer calls to the cutover, which returns 0 and leaves the drawing to the guest. The
// snapshot and the code-write classification zero their output when it is non-null, and the latter
// also returns false, meaning no write is claimed.
void od_field_projected_observe_initializer_begin(PsxCpuContext*, uint32_t) {}
void od_field_projected_observe_initializer_commit(PsxCpuContext*) {}
void od_field_projected_note_initializer_result(PsxCpuContext*) {}
void od_field_projected_note_cutover_attempt() {}
bool od_field_projected_reject(uint32_t, const FieldProjectedServices*) { return false; }
uint8_t od_field_projected_cutover(PsxCpuContext*, uint32_t, const FieldProjectedServices*) { return 0; }
void od_field_projected_reset() {}

void od_field_projected_lifecycle_snapshot(ProjectedLifecycleCounters* out) {
  if (out) std::memset(out, 0, sizeof *out);
}

bool od_field_projected_classify_code_write(uint32_t, uint32_t, MutationClassification* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return false;
}

void od_field_projected_register_code_watches(MutationWatchCallback) {}

void od_field_projected_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
