// The field particles family's entry points (see field_particles.h).
#include "game/producers/field_particles.h"

#include <cstring>

// Leaves guest state and services untouched: the observers and reset have empty bodies, the
// cutover's 0 keeps the guest's routine drawing, and classification zeroes a non-null result
// before answering false, so callers never read stale fields.
void od_field_particles_observe_initializer(PsxCpuContext*, uint32_t, bool, uint32_t) {}
uint8_t od_field_particles_cutover(PsxCpuContext*, uint32_t, const FieldParticlesServices*) { return 0; }
void od_field_particles_reset() {}

bool od_field_particles_classify_code_write(uint32_t, uint32_t, MutationClassification* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return false;
}

void od_field_particles_register_code_watches(MutationWatchCallback) {}

void od_field_particles_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
