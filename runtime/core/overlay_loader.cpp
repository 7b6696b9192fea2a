// Overlay loader with no compiled shard loaded: no shard code runs, so there
// is no cycle flush to install and no load in progress, and code writes and
// restores retire nothing.
// Translated overlay code is checked against RAM by hashing its ranges on
// every question (nothing is memoised), every matching candidate may run,
// and a foreign entry is refused without a report.
#include "runtime/core/overlay_loader.h"

#include <string.h>

#include "runtime/core/checksum.h"
#include "runtime/core/memory.h"

PSX_DEFINE PsxFlushCyclesFn g_overlay_flush_pending_cycles = nullptr;
uint32_t overlay_loader_get_inprogress(void) { return 0; }

void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}

int psx_overlay_static_code_matches(const PsxCodeRange* ranges, uint32_t count, const uint8_t* digest) {
  if (!ranges || !count || !digest || !g_psx_ram) return 0;
  PsxSha256Context sha;
  psx_sha256_init(&sha);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t a = ranges[i].address & 0x1FFFFFFF, len = ranges[i].length;
    if (a >= g_psx_ram_size || len > g_psx_ram_size - a) return 0;
    psx_sha256_update(&sha, g_psx_ram + a, len);
  }
  uint8_t got[32];
  psx_sha256_final(&sha, got);
  return memcmp(got, digest, 32) == 0;
}

int psx_overlay_static_note_candidate_dispatch(const PsxCodeRange*, uint32_t, const uint8_t*, uint32_t, uint32_t,
                                               uint32_t, const uint64_t*, const void*, uint64_t, uint32_t, uint32_t) {
  return 1;
}

void psx_native_bad_entry(PsxCpuContext*, uint32_t, uint32_t) {}
