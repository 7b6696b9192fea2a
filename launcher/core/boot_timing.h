// Boot-timing marks: named points of the program's start-up, printed on
// standard error with the time since the previous mark and since the first
// one when PSX_LAUNCHER_BOOT_TIMING (or, when that is unset or empty,
// DUD_BOOT_TIMING) is set, not empty and does not begin with "0".
#pragma once

#include "runtime/core/export.h"

// Records one mark; does nothing while boot timing is off.
PSX_API void launcher_boot_timing_mark(const char* label);
