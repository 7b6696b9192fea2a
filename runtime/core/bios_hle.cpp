// BIOS HLE while the kernel services run as the BIOS's own compiled code:
// whatever the request, HLE and the boot skip stay off and no hook is
// installed, so every PC reaches the BIOS table.
#include "runtime/core/bios_hle.h"

PSX_DEFINE PsxBiosHleHook g_psx_bios_hle_hook = nullptr;

PsxBiosHleHook psx_bios_hle_configure(int, int) {
  g_psx_bios_hle_hook = nullptr;
  return nullptr;
}

int psx_bios_hle_enabled(void) { return 0; }
int psx_bios_hle_boot_skip_enabled(void) { return 0; }
