// CD-ROM controller with no drive behind it: its registers read 0 and writes
// are accepted without effect; no command ever completes, so nothing is
// ever scheduled.
#include "runtime/devices/cdrom.h"

uint32_t cdrom_read(uint32_t) { return 0; }
void cdrom_write(uint32_t, uint32_t, uint32_t) {}
void cdrom_advance(uint32_t) {}
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
