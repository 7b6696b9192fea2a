// Dispatcher globals other modules read.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_DATA uint32_t g_debug_current_func_addr;  // guest function the dispatcher entered last
