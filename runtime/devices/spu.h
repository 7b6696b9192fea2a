// SPU registers as the memory bus reaches them (0x1F801C00-0x1F801FFF).
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_API uint32_t spu_read(uint32_t address);
// width is 4 or 2.
PSX_API void spu_write(uint32_t address, uint32_t value, uint32_t width);
