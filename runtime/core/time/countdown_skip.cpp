// Countdown loops made at once (see countdown_skip.h).
#include "runtime/core/time/countdown_skip.h"

uint32_t psx_countdown_skip(PsxCpuContext* ctx, uint32_t head, uint32_t reg) {
  return psx_countdown_cached(head) ? psx_countdown_make_passes(ctx, reg) : 0;
}
