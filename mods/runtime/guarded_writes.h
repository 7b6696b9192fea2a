// The plan's guarded writes into the game's executable in guest RAM, and the
// guest-memory functions that plugins, native modules and texture banks use.
//
// A committed plan's main_exe writes are compared and made once, all or
// nothing, at the first dispatch of the game's entry address (the hook is
// mod_runtime_on_dispatch, declared with the other generated-code hooks in
// mod_runtime.h), and again after every savestate load. The functions below
// go through the guest memory bus exactly as a guest access of that width
// would; they add no alignment or range check and are not guarded.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Bit of g_mod_dispatch_hooks that the guarded writes own: set while the
// plan in force has writes that are neither applied nor rejected.
#define MOD_DISPATCH_HOOK_WRITES 1

// 1 once the game's own code has started running, else 0.
PSX_API int psx_mod_game_started(void);
PSX_API uint32_t psx_mod_read_byte(uint32_t address);
PSX_API uint32_t psx_mod_read_half(uint32_t address);
PSX_API uint32_t psx_mod_read_word(uint32_t address);
PSX_API void psx_mod_write_byte(uint32_t address, uint32_t value);
PSX_API void psx_mod_write_half(uint32_t address, uint32_t value);
PSX_API void psx_mod_write_word(uint32_t address, uint32_t value);
// A word store that also marks the 4 bytes as code changed at run time, so
// the dispatcher stops trusting compiled code for them.
PSX_API void psx_mod_write_code_word(uint32_t address, uint32_t value);
// Zero-filled bytes from the 1 MiB mod memory region (0x9F000000) or the
// 8 MiB mod GPU-DMA region (0x80800000); size > 0, alignment 0 (= 1) or a
// power of two up to 4096; 0 on failure.
PSX_API uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
PSX_API uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);
// The widescreen layer's horizontal margin in guest pixels.
PSX_API int psx_mod_widescreen_x_margin(void);
// The current display geometry's picture size.
PSX_API int psx_mod_display_width(void);
PSX_API int psx_mod_display_height(void);

#ifdef __cplusplus
namespace CorvaneV4 {
// Arms the entry hook when the plan in force has writes still to decide;
// the commit and start-up call it after changing the plan.
void mod_runtime_arm_entry_writes();
}  // namespace CorvaneV4
#endif
