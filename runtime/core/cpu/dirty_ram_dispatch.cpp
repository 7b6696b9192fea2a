// Execution caches of the interpreter per 4 KiB RAM page: the bit of a page
// whose code the interpreter executed; a store into such a page clears it
// and moves the page's generation.
#include "runtime/core/cpu/dirty_ram_dispatch.h"

#include <string.h>

#include "runtime/core/memory/memory.h"

PSX_DEFINE uint32_t g_dirty_ram_exec_pages[PSX_PAGE_WORDS] = {};
PSX_DEFINE uint32_t g_dirty_ram_exec_page_gen[PSX_PAGE_WORDS * 32] = {};
PSX_DEFINE uint32_t g_dirty_safe_resume_pc = 0;
PSX_DEFINE uint32_t g_cosim_dirty_pump_site = 0;
PSX_DEFINE int32_t g_dirty_interp_active = 0;

int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }

void dirty_ram_exec_page_mark(uint32_t page) {
  if (page >= PSX_PAGE_WORDS * 32) return;
  g_dirty_ram_exec_pages[page >> 5] |= 1u << (page & 31);
  g_psx_store_refusal[page] |= PSX_STORE_REFUSE_EXEC;
}

void dirty_ram_exec_page_forget(uint32_t page) {
  if (page >= PSX_PAGE_WORDS * 32) return;
  g_dirty_ram_exec_pages[page >> 5] &= ~(1u << (page & 31));
  g_psx_store_refusal[page] &= uint8_t(~PSX_STORE_REFUSE_EXEC);
  ++g_dirty_ram_exec_page_gen[page];
}

void dirty_ram_exec_pages_reset(void) {
  memset(g_dirty_ram_exec_pages, 0, sizeof g_dirty_ram_exec_pages);
  for (uint32_t& gen : g_dirty_ram_exec_page_gen) ++gen;  // no store is seen until a page is marked again
  memory_store_refusal(0, PSX_PAGE_WORDS * 32 - 1, PSX_STORE_REFUSE_EXEC, 0);
}
