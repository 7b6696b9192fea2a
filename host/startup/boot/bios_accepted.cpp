// The accepted BIOS list (see bios_accepted.h), read from the registry.
#include "host/startup/boot/bios_accepted.h"

#include "runtime/core/bios_registry.h"

std::string psx_bios_accepted_list() {
  std::string list;
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    // Null slots and backends without an image are skipped like the bundled ones, so the list can
    // stay empty even when the registry is not.
    if (!b || !b->image || b->image->bundled) continue;
    if (!list.empty()) list += ", ";
    list += b->image->image_id ? b->image->image_id : "";
    // Whole kilobytes: 524288 / 1024 gives 512, and a remainder is dropped.
    list += " (" + std::to_string(b->image->size / 1024) + " KB)";
  }
  if (list.empty() && psx_bios_bundled().backend) return "(this build ships its own BIOS)";
  return list;
}
