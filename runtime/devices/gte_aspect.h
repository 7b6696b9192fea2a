// The GTE's display aspect for the widescreen correction: the ratio
// (3N):(4M) reduced, whose inverse is the horizontal squash of projected X.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Stores the ratio for display aspect n:m; 1:1 when a term is 0 or less.
PSX_API void gte_set_display_aspect(int32_t n, int32_t m);
PSX_API void gte_get_display_aspect(int32_t* num, int32_t* den);
