// The memory-card read watch as guest stores feed it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// A RAM store; the bus reports them while MEMORY_OBSERVE_CARD_WATCH is registered.
PSX_API void card_data_writes_check(uint32_t address, uint32_t value, uint32_t width);
