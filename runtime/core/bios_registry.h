// The registry of BIOS images compiled into the program. Each translated
// image contributes one backend; a program built without translated BIOS
// code has an empty registry and can only run its first-run setup.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Number of BIOS backends compiled into the program.
PSX_DATA const uint32_t psx_bios_registry_count;
