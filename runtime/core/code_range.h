// A stretch of guest code that compiled code was translated from: the
// evidence that code in RAM is still the code a generated function expects.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

typedef struct PsxCodeRange {
  uint32_t address;  // guest address (any segment)
  uint32_t length;   // bytes
} PsxCodeRange;
