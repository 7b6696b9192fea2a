// Environment switches of the guest execution core. Each caller reads its
// variable once, on first use, and caches the answer for the process.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Off by default: on when set, non-empty and not beginning with "0".
PSX_API int psx_env_switch_on(const char* name);
// On by default: off only when the value begins with "0".
PSX_API int psx_env_switch_default_on(const char* name);
// Off unless the value begins with "1".
PSX_API int psx_env_switch_one(const char* name);
// A decimal integer; fallback when unset, empty or not a number.
PSX_API int64_t psx_env_integer(const char* name, int64_t fallback);
