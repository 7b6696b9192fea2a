// Life of guest memory outside the access path: initialisation with the BIOS
// ROM image, the optional 8 MiB developer RAM and the accessors other
// subsystems use to reach RAM and the scratchpad directly.
//
// memory_init is called once during run preparation, after BIOS selection
// has verified the image; the mod regions, the cache-control register, the
// counters and the traces keep their state across it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config/input_file.h"
#include "runtime/core/cpu/call_memo.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/overlays/data_shards.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory_state.h"

using namespace psx_memory;

namespace {

[[noreturn]] void bios_load_failed(const char* reason) {
  psx_crash_trace_set_exit_origin("memory_init");
  psx_crash_trace_note_fatal_exit(reason);
  exit(1);
}

uint32_t rom_word_sum() {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < PSX_BIOS_BYTES; i += 4) sum += load_le(g_mem.rom + i, 4);
  return sum;
}

// Guest RAM is static storage, zero at process start, and nothing stores to
// it before the first memory_init: that one has nothing to clear.
bool s_ram_pristine = true;

}  // namespace

void memory_init(const char* bios_path) {
  g_psx_ram_size = PSX_RAM_BYTES_DEFAULT;
  g_psx_ram_mask = PSX_RAM_BYTES_DEFAULT - 1;
  g_psx_ram = g_mem.ram;
  // Only the active 2 MiB: the rest is read only with developer RAM, whose
  // switch copies these 2 MiB over it first.
  if (!s_ram_pristine) memset(g_mem.ram, 0, PSX_RAM_BYTES_DEFAULT);
  s_ram_pristine = false;
  memset(g_mem.scratchpad, 0, sizeof g_mem.scratchpad);
  memset(g_mem.memctl, 0, sizeof g_mem.memctl);
  g_mem.ram_size_reg = 0;
  i_stat = 0;
  i_mask = 0;
  memory_store_refusals_reset();
  dirty_ram_reset_for_boot();
  psx_kernel_bless_reset_for_boot();

  FILE* f = CorvaneV4::open_input_stream(bios_path);
  if (!f) {
    fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", bios_path ? bios_path : "(null)");
    bios_load_failed("bios_open_failed");
  }
  size_t got = fread(g_mem.rom, 1, PSX_BIOS_BYTES, f);
  fclose(f);
  if (got < PSX_BIOS_BYTES) {
    fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, got, int(PSX_BIOS_BYTES));
    bios_load_failed("bios_short_file");
  }
  g_mem.bios_checksum = rom_word_sum();
}

int memory_enable_developer_ram(void) {
  if (g_psx_ram_size == PSX_RAM_BYTES_MAX) return 0;
  for (uint32_t copy = 1; copy < 4; ++copy)
    memcpy(g_mem.ram + copy * PSX_RAM_BYTES_DEFAULT, g_mem.ram, PSX_RAM_BYTES_DEFAULT);
  g_psx_ram_size = PSX_RAM_BYTES_MAX;
  g_psx_ram_mask = PSX_RAM_BYTES_MAX - 1;
  ds_set_enabled(0);
  ++g_dirty_ram_code_gen;
  psx_call_memo_forget();
  return 1;
}

int memory_developer_ram_enabled(void) { return g_psx_ram_size == PSX_RAM_BYTES_MAX; }
uint8_t* memory_get_ram_ptr(void) { return g_psx_ram; }
uint8_t* memory_get_scratchpad_ptr(void) { return g_mem.scratchpad; }
uint32_t memory_get_ram_size(void) { return g_psx_ram_size; }
uint32_t memory_get_ram_mask(void) { return g_psx_ram_mask; }
uint32_t memory_get_ram_word_mask(void) { return g_psx_ram_mask & ~3u; }
uint32_t memory_get_bios_checksum(void) { return g_mem.bios_checksum; }
void memory_clear_low_boot_scratch(void) { memset(g_mem.ram, 0, 16); }
