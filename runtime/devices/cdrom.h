// CD-ROM controller registers as the memory bus reaches them.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Registers 0x1F801800-0x1F801803: one byte each.
PSX_API uint32_t cdrom_read(uint32_t address);
// width is 4 for a word store, 1 for a byte store.
PSX_API void cdrom_write(uint32_t address, uint32_t value, uint32_t width);
