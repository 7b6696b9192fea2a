// BIOS HLE as the dispatcher loop sees it: an optional hook offered every
// physical PC before the BIOS table is consulted (bios_hle.cpp).
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// 1 = the address was served natively; the dispatcher continues at r31.
typedef int (*PsxBiosHleHook)(PsxCpuContext* ctx, uint32_t phys);

PSX_DATA PsxBiosHleHook g_psx_bios_hle_hook;

// Installs or removes the hook; returns the installed hook or null. HLE
// needs the image's event-return address, the boot skip its shell entry.
PSX_API PsxBiosHleHook psx_bios_hle_configure(int enable, int boot_skip);
PSX_API int psx_bios_hle_enabled(void);
PSX_API int psx_bios_hle_boot_skip_enabled(void);
// Boot skip on and the game not started yet.
PSX_API int psx_bios_hle_boot_turbo_active(void);
PSX_API const char* psx_bios_hle_backend_name(void);
// The hook itself: 1 when phys was served (B0 event calls, the shell skip).
PSX_API int psx_bios_hle_dispatch_hook(PsxCpuContext* ctx, uint32_t phys);

// The configuration from the wishes and what the image offers. HLE needs
// the image's event-return address; the boot skip needs its shell entry and
// a known game range, and is wanted with skip_intro or hle_wanted unless
// keep_intro is on. The two unavailable flags report a wish the image
// cannot serve.
typedef struct PsxBiosHlePlan {
  int enable, boot_skip, hle_unavailable, skip_unavailable;
} PsxBiosHlePlan;
PSX_API PsxBiosHlePlan psx_bios_hle_plan(int hle_wanted, int keep_intro, int skip_intro, int image_has_event_return,
                                         int image_has_shell_entry, int game_range_known);

// The latest kernel call the hook saw (mode 0 left to the BIOS code, 1
// handled, 2 boot skip); consecutive equal calls only count repeats.
typedef struct PsxHleRingEntry {
  uint64_t seq, first_cycle, last_cycle;
  uint32_t vector, function, a0, a1, a2, a3, r31, result, repeat, tcb;
  uint8_t mode, in_exception;
} PsxHleRingEntry;
PSX_API uint64_t psx_hle_ring_seq(void);
// The latest entry when i = count - 1, else null.
PSX_API const PsxHleRingEntry* psx_hle_ring_entry(uint64_t i);
