// The R3000's 4 KiB instruction cache as a cost model: 256 lines of four
// words, refilled from the fetched word to the end of its line. Generated
// code calls psx_icache_fetch at every fetch point (block starts and every
// instruction at a multiple of 16 bytes); a hit costs nothing, a miss in
// cached memory 7, 6, 5 or 4 cycles by the word's place in its line, and
// every fetch from the uncached segments (KSEG1, the BIOS ROM) 4 cycles.
//
// Tags: one word per cached instruction word (slot (pc >> 2) & 0x3FF). A
// valid tag holds the address of the word it caches; bit 1 set (or the reset
// value 1) marks it invalid, so a hit is one compare.
//
// Guest thread only. Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define PSX_ICACHE_WORDS 1024
#define PSX_ICACHE_STATE_BYTES 4096  // savestate section 16: the tags, little-endian
#define PSX_ICACHE_STATE_SECTION_ID 16

PSX_DATA uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
PSX_DATA int32_t g_psx_icache_active;  // the model is on; -1 until PSX_ICACHE is read

// Reads PSX_ICACHE (on unless it begins with '0') and invalidates every tag.
PSX_API void psx_icache_reset(void);
PSX_API int psx_icache_enabled(void);
// One instruction fetch at pc; charges a miss through the clock.
PSX_API void psx_icache_fetch(PsxCpuContext* ctx, uint32_t pc);
// The same operation under the names the interpreter and compiled shards use.
PSX_API void psx_icache_fetch_miss(PsxCpuContext* ctx, uint32_t pc);
PSX_API void psx_icache_fetch_fn(PsxCpuContext* ctx, uint32_t pc);
// 1 when every one of the 1,024 tags is one the cache can hold: 0 (never
// reset) or the reset value 1, or an address in the cached segments whose
// word slot is the tag's own, word aligned, with bit 1 set when invalid.
PSX_API int psx_icache_tags_valid(const uint32_t* tags);

// The inline form for generated code and the interpreter: only a mismatching
// tag leaves the caller.
static inline void psx_icache_fetch_inline(PsxCpuContext* ctx, uint32_t pc) {
  if (PSX_UNLIKELY(g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1)] != pc)) psx_icache_fetch_miss(ctx, pc);
}

// Shadow of the tags for one load/store replay: record (snapshot the live
// tags), replay (run on the snapshot, keeping the live tags aside), end or
// abort (the live tags back). The begin calls return 1 when they started.
PSX_API int psx_icache_shadow_record_begin(void);
PSX_API int psx_icache_shadow_replay_begin(void);
PSX_API void psx_icache_shadow_replay_end(void);
PSX_API void psx_icache_shadow_abort(void);
