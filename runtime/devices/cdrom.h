// CD-ROM controller registers as the memory bus reaches them.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Registers 0x1F801800-0x1F801803: one byte each.
PSX_API uint32_t cdrom_read(uint32_t address);
// width is 4 for a word store, 1 for a byte store.
PSX_API void cdrom_write(uint32_t address, uint32_t value, uint32_t width);

// Time: the device clock advances the drive by that many cycles.
PSX_API void cdrom_advance(uint32_t cycles);
// Cycles to the drive's next interrupt-relevant event; 0xFFFFFFFF when mask
// lacks bit 2 or nothing is scheduled, 0 when one is due.
PSX_API uint32_t cdrom_cycles_to_irq(uint32_t mask);
