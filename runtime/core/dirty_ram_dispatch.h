// The interpreter's per-page execution caches as guest stores see them: a
// page whose code the interpreter has executed has its bit set here, and a
// store into such a page makes the interpreter forget what it knew of it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/export.h"

PSX_DATA uint32_t g_dirty_ram_exec_pages[PSX_PAGE_WORDS];
// The interpreter's resume state as interrupt delivery reads it: the PC at
// which interpreted code resumes safely after an interrupt (0 none), the
// dirty-code check site running (0 none), and whether it is running.
PSX_DATA uint32_t g_dirty_safe_resume_pc;
PSX_DATA uint32_t g_cosim_dirty_pump_site;
PSX_DATA int32_t g_dirty_interp_active;
PSX_API int dirty_ram_interp_is_active(void);

// A store hit executed page `page` (4 KiB pages of RAM).
PSX_API void dirty_ram_exec_page_forget(uint32_t page);
PSX_API void dirty_ram_exec_pages_reset(void);

// After a savestate load: drop a delayed load the interpreter still owed,
// and restart its pump bookkeeping.
PSX_API void dirty_ram_ld_delay_discard(void);
PSX_API void dirty_ram_irq_ambient_resync_after_restore(void);

// The dispatcher's second chance for a PC its BIOS table will not or cannot
// run: 1 when guest code ran (the next PC is in pending_pc), 0 when nothing
// can run pc.
PSX_API int dirty_ram_dispatch(PsxCpuContext* ctx, uint32_t pc, uint32_t return_address);
