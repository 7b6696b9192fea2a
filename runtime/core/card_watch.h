// The memory-card read watch as guest stores feed it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_API void card_data_writes_check(uint32_t address, uint32_t value, uint32_t width);
