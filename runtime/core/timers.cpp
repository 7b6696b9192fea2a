// Root counters with no clock source: every register reads 0 and writes are
// ignored.
#include "runtime/core/timers.h"

uint32_t timers_read(uint32_t) { return 0; }
void timers_write(uint32_t, uint32_t) {}
