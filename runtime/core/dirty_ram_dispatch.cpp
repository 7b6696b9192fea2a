// Execution caches of the interpreter per 4 KiB RAM page. Only the page
// bitmap is kept: no code has been interpreted, so there are no per-PC
// tables to drop when a page is written, no delayed load and no pump
// bookkeeping to resynchronise.
#include "runtime/core/dirty_ram_dispatch.h"

#include <string.h>

PSX_DEFINE uint32_t g_dirty_ram_exec_pages[PSX_PAGE_WORDS] = {};
PSX_DEFINE uint32_t g_dirty_safe_resume_pc = 0;
PSX_DEFINE uint32_t g_cosim_dirty_pump_site = 0;
PSX_DEFINE int32_t g_dirty_interp_active = 0;

int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }

void dirty_ram_exec_page_forget(uint32_t page) {
  if (page < PSX_PAGE_WORDS * 32) g_dirty_ram_exec_pages[page >> 5] &= ~(1u << (page & 31));
}

void dirty_ram_exec_pages_reset(void) { memset(g_dirty_ram_exec_pages, 0, sizeof g_dirty_ram_exec_pages); }

void dirty_ram_ld_delay_discard(void) {}
void dirty_ram_irq_ambient_resync_after_restore(void) {}
