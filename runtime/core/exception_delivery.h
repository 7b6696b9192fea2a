// Interrupt and exception delivery as other modules ask about it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Non-zero while a guest exception handler runs.
PSX_API uint32_t psx_get_in_exception(void);
