// The native worker's cache of mipmapped guest textures: one entry per
// sampled rectangle of a texture page (with its palette for indexed
// textures). Entries whose VRAM words changed are marked stale and rebuilt
// on their next use.
#pragma once

#include <stdint.h>

#define NATIVE_MIP_ENTRIES 128u

struct NativeMipEntry {
  uint32_t used;
  uint32_t stale;
  uint32_t depth;             // 0 4-bit, 1 8-bit, 2 15-bit
  uint32_t page_x, page_y;    // texture page (64-word columns, 256-row bands)
  uint32_t left, top;         // sample rectangle in texels, inclusive
  uint32_t right, bottom;
  uint32_t palette_x, palette_y;
  uint32_t texture;
  uint64_t last_use;
  uint64_t hash;  // of the VRAM words the texture was decoded from
};

extern NativeMipEntry g_native_mip_cache[NATIVE_MIP_ENTRIES];

// Entries in use.
uint32_t native_mip_cache_entries(void);
// Marks every entry stale.
void native_mip_cache_mark_all_stale(void);
// Marks stale every entry whose texels or palette lie in rows r0..r1 and
// word columns c0..c1 (ends exclusive).
void native_mip_cache_mark_rect_stale(uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1);
// Entries newly marked stale since start-up.
uint32_t native_mip_cache_stale_count(void);

// The mipmapped texture of a texel rectangle (inclusive, page texels, at
// most 256 x 256, no texture window) of a page and palette, decoded from
// `mirror` (1024 x 512 words) when new or stale and bound on `unit`; 0 when
// none could be made. A 129th rectangle takes the least recently used entry.
uint32_t native_mip_cache_bind(uint32_t page_x, uint32_t page_y, uint32_t depth, uint32_t palette_x,
                               uint32_t palette_y, const uint32_t rect[4], const uint16_t* mirror, int unit);
// Every texture deleted and the cache emptied (the switch went off, the
// worker ends).
void native_mip_cache_clear(void);

// Counters since start-up: draws with mips, reuses without decoding,
// decodes that found the content unchanged, uploads.
struct NativeMipCounters {
  uint32_t draws, reuses, unchanged, uploads, stale, count;
};
NativeMipCounters native_mip_cache_counters(void);
void native_mip_cache_count_draw(void);
