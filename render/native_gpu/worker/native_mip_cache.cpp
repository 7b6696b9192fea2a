#include "render/native_gpu/worker/native_mip_cache.h"

#include <SDL3/SDL.h>

NativeMipEntry g_native_mip_cache[NATIVE_MIP_ENTRIES];

namespace {
SDL_AtomicInt s_stale;

void mark(NativeMipEntry& e) {
  if (e.stale) return;
  e.stale = 1;
  SDL_AddAtomicInt(&s_stale, 1);
}

bool touches(const NativeMipEntry& e, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1) {
  if (e.depth < 2 && r0 <= e.palette_y && e.palette_y < r1) return true;
  const uint32_t top = e.page_y * 256u + e.top, bottom = e.page_y * 256u + e.bottom;
  if (!(r1 > top && r0 <= bottom)) return false;
  const uint32_t k = e.depth == 0 ? 2u : e.depth == 1 ? 1u : 0u;
  const uint32_t w0 = e.page_x * 64u + (e.left >> k), w1 = e.page_x * 64u + (e.right >> k) + 1u;
  return (w0 < c1 && c0 < w1) || w1 > 1024u;
}
}  // namespace

uint32_t native_mip_cache_entries(void) {
  uint32_t n = 0;
  for (const NativeMipEntry& e : g_native_mip_cache) n += e.used != 0;
  return n;
}

void native_mip_cache_mark_all_stale(void) {
  for (NativeMipEntry& e : g_native_mip_cache)
    if (e.used) mark(e);
}

void native_mip_cache_mark_rect_stale(uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1) {
  for (NativeMipEntry& e : g_native_mip_cache)
    if (e.used && touches(e, r0, r1, c0, c1)) mark(e);
}

uint32_t native_mip_cache_stale_count(void) { return uint32_t(SDL_GetAtomicInt(&s_stale)); }
