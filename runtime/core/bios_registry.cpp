// BIOS registry (see bios_registry.h): lookups over the generated registry.
#include "runtime/core/bios_registry.h"

#include <string.h>

// Linear scans of the generated registry in which the first match wins; each skips null entries
// and backends without an image, so an incomplete entry is passed over, not dereferenced.
const PsxBiosBackend* psx_bios_find(const char* name) {
  if (!name) return nullptr;
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (b && b->image && b->image->image_id && strcmp(b->image->image_id, name) == 0) return b;
  }
  return nullptr;
}

PsxBiosBundled psx_bios_bundled(void) {
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (b && b->image && b->image->bundled) return {b, 1};
  }
  return {nullptr, 0};
}

// Answers 0 for an empty registry as well as for one whose images are all bundled.
int psx_bios_has_selectable(void) {
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (b && b->image && !b->image->bundled) return 1;
  }
  return 0;
}
