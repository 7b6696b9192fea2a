// Root counters as the memory bus reaches them (0x1F801100-0x1F80112F).
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_API uint32_t timers_read(uint32_t address);
PSX_API void timers_write(uint32_t address, uint32_t value);
