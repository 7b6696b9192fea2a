// BIOS registry (see bios_registry.h): the program links no translated BIOS
// image, so the registry holds no backend.
#include "runtime/core/bios_registry.h"

const uint32_t psx_bios_registry_count = 0;  // C linkage and visibility from the header
