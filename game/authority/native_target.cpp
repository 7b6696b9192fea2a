// The native target holds nothing yet (see native_target.h).
#include "game/authority/native_target.h"

void od_render_native_target_reset(void) {}

bool od_render_native_target_observe(PsxCpuContext*, uint32_t, uint32_t, const od_render_native_target_services*) {
  return false;
}
