// MDEC registers as the memory bus reaches them: 0x1F801820 (data/command)
// and 0x1F801824 (status/control); narrow writes are merged by the bus.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_API uint32_t mdec_read(uint32_t address);
PSX_API void mdec_write(uint32_t address, uint32_t value);
