// BIOS HLE as the dispatcher loop sees it: an optional hook offered every
// physical PC before the BIOS table is consulted.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// 1 = the address was served natively; the dispatcher continues at r31.
typedef int (*PsxBiosHleHook)(PsxCpuContext* ctx, uint32_t phys);

PSX_DATA PsxBiosHleHook g_psx_bios_hle_hook;

// Installs or removes the hook; returns the installed hook or null.
PSX_API PsxBiosHleHook psx_bios_hle_configure(int enable, int boot_skip);
PSX_API int psx_bios_hle_enabled(void);
PSX_API int psx_bios_hle_boot_skip_enabled(void);
