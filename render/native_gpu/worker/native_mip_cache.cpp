/*
 * Turns rectangles of guest VRAM into mipmapped GL textures and keeps them in a fixed table. A
 * bind looks the rectangle up by its full key, then either reuses the texture or decodes the words
 * again and compares a hash before uploading. VRAM writes reach the table through the two mark
 * functions, which just set a stale flag and leave the decoding to the next bind. The table and
 * its use clock are plain data without a lock, while the counters are atomics, so calls that touch
 * entries belong on the thread that owns the GL context.
 */
#include "render/native_gpu/worker/native_mip_cache.h"

#include <SDL3/SDL.h>
#include <string.h>

#include <vector>

#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/native_diag.h"
#include "render/native_gpu/native_settings.h"

NativeMipEntry g_native_mip_cache[NATIVE_MIP_ENTRIES];

namespace {
SDL_AtomicInt s_stale, s_count, s_draws, s_reuses, s_unchanged, s_uploads;
// Clock for the least recently used choice: raised before it is stored, so a bound entry holds at
// least 1 and no two hold the same value.
uint64_t s_use = 0;

void publish_count() { SDL_SetAtomicInt(&s_count, int(native_mip_cache_entries())); }

// One texel of the rectangle as the guest samples it: the colour word.
uint16_t fetch(const uint16_t* vram, uint32_t page_x, uint32_t page_y, uint32_t depth, uint32_t palette_x,
               uint32_t palette_y, uint32_t u, uint32_t v) {
  // The masks wrap rows at 512 and columns at 1024, so a page at the right edge continues at
  // column 0 and no index leaves the mirror.
  const uint16_t* row = vram + size_t((v + page_y * 256u) & 511u) * 1024u;
  const uint16_t* palette = vram + size_t(palette_y & 511u) * 1024u;
  if (depth == 2) return row[(u + page_x * 64u) & 1023u];
  if (depth == 0) {
    // Four texels share a word, the lowest nibble first: u = 5 on page 1 reads column 64 + 1 = 65
    // and shifts by 4.
    const uint32_t index = (row[(page_x * 64u + u / 4u) & 1023u] >> ((u & 3u) * 4u)) & 0xFu;
    return palette[(index + palette_x) & 1023u];
  }
  const uint32_t index = (row[(page_x * 64u + u / 2u) & 1023u] >> ((u & 1u) * 8u)) & 0xFFu;
  return palette[(index + palette_x) & 1023u];
}

uint32_t rgba_of(uint16_t w) {
  // Word 0 is the transparent texel, while 0x8000 becomes opaque black: bit 15 makes the word
  // non-zero yet adds no colour. Five bits widen by repeating the top ones: 16 gives 128 | 4 = 132
  // and 31 gives 255.
  if (w == 0) return 0;
  auto c = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return c(w & 31u) | c((w >> 5) & 31u) << 8 | c((w >> 10) & 31u) << 16 | 0xFF000000u;
}

void upload(NativeMipEntry& e, const std::vector<uint32_t>& texels, uint32_t w, uint32_t h, int unit) {
  g_gl.ActiveTexture(GL_TEXTURE0 + unit);
  g_gl.BindTexture(GL_TEXTURE_2D, e.texture);
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // The smaller levels are derived from level 0, so this has to follow the TexImage2D that
  // replaced it.
  g_gl.GenerateMipmap(GL_TEXTURE_2D);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  SDL_AddAtomicInt(&s_uploads, 1);
}

void mark(NativeMipEntry& e) {
  // Counts changes from fresh to stale, so marking an entry twice before its next use counts once.
  if (e.stale) return;
  e.stale = 1;
  SDL_AddAtomicInt(&s_stale, 1);
}

bool touches(const NativeMipEntry& e, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1) {
  // An indexed entry depends on its palette row too. Columns are not compared, so a write
  // elsewhere in that row costs a decode that finds the same hash.
  if (e.depth < 2 && r0 <= e.palette_y && e.palette_y < r1) return true;
  const uint32_t top = e.page_y * 256u + e.top, bottom = e.page_y * 256u + e.bottom;
  if (!(r1 > top && r0 <= bottom)) return false;
  // Shift from texels to words. A 4-bit rectangle from 10 to 21 on page 0 covers words 2 to 5, so
  // w0 = 2 and w1 = 6. Past 1024 the columns wrap, and the entry counts as touched once the rows
  // meet.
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

uint32_t native_mip_cache_bind(uint32_t page_x, uint32_t page_y, uint32_t depth, uint32_t palette_x,
                               uint32_t palette_y, const uint32_t rect[4], const uint16_t* mirror, int unit) {
  const uint32_t left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
  // The order tests come first because the unsigned differences would wrap. What passes is 1 to
  // 256 texels a side.
  if (right < left || bottom < top || right - left > 255 || bottom - top > 255 || !mirror) return 0;
  // 2. The entry of this key, a free one, or the least recently used.
  NativeMipEntry* e = nullptr;
  for (NativeMipEntry& c : g_native_mip_cache)
    if (c.used && c.page_x == page_x && c.page_y == page_y && c.depth == depth && c.palette_x == palette_x &&
        c.palette_y == palette_y && c.left == left && c.top == top && c.right == right && c.bottom == bottom) {
      e = &c;
      break;
    }
  if (!e) {
    for (NativeMipEntry& c : g_native_mip_cache)
      if (!c.used) {
        e = &c;
        break;
      }
    if (!e) {
      e = &g_native_mip_cache[0];
      for (NativeMipEntry& c : g_native_mip_cache)
        if (c.last_use < e->last_use) e = &c;
      // Reached when no slot is free. The texture has to go before the entry is overwritten below,
      // as its name would be lost.
      if (e->texture) g_gl.DeleteTextures(1, &e->texture);
    }
    *e = NativeMipEntry{};
    e->used = 1, e->stale = 1, e->depth = depth, e->page_x = page_x, e->page_y = page_y;
    e->left = left, e->top = top, e->right = right, e->bottom = bottom;
    e->palette_x = palette_x, e->palette_y = palette_y;
    publish_count();
  }
  // 3.
  e->last_use = ++s_use;
  if (!e->stale && e->texture) {
    SDL_AddAtomicInt(&s_reuses, 1);
  } else {
    const uint32_t w = right - left + 1, h = bottom - top + 1;
    std::vector<uint32_t> texels(size_t(w) * h);
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint16_t word =
            fetch(mirror, page_x, page_y, depth, palette_x, palette_y, (left + x) & 255u, (top + y) & 255u);
        // The hash runs over the colour words after the palette lookup, so a change to palette
        // colours this rectangle does not use still counts as unchanged.
        hash = (hash ^ (word & 0xFFu)) * 0x100000001b3ull;
        hash = (hash ^ (word >> 8)) * 0x100000001b3ull;
        texels[size_t(y) * w + x] = rgba_of(word);
      }
    // 4.
    if (!e->texture) {
      g_gl.GenTextures(1, &e->texture);
      // The entry stays stale and without a texture, so the next bind of this rectangle tries
      // again.
      if (!e->texture) return 0;
      upload(*e, texels, w, h, unit);
    } else if (hash != e->hash) {
      upload(*e, texels, w, h, unit);
    } else {
      SDL_AddAtomicInt(&s_unchanged, 1);
    }
    e->hash = hash;
    e->stale = 0;
  }
  // 5.
  g_gl.ActiveTexture(GL_TEXTURE0 + unit);
  g_gl.BindTexture(GL_TEXTURE_2D, e->texture);
  g_gl.ActiveTexture(GL_TEXTURE0);
  return e->texture;
}

void native_mip_cache_clear(void) {
  for (NativeMipEntry& e : g_native_mip_cache) {
    if (e.texture) g_gl.DeleteTextures(1, &e.texture);
    e = NativeMipEntry{};
  }
  publish_count();
}

void native_mip_cache_count_draw(void) { SDL_AddAtomicInt(&s_draws, 1); }

NativeMipCounters native_mip_cache_counters(void) {
  NativeMipCounters c;
  c.draws = uint32_t(SDL_GetAtomicInt(&s_draws));
  c.reuses = uint32_t(SDL_GetAtomicInt(&s_reuses));
  c.unchanged = uint32_t(SDL_GetAtomicInt(&s_unchanged));
  c.uploads = uint32_t(SDL_GetAtomicInt(&s_uploads));
  c.stale = uint32_t(SDL_GetAtomicInt(&s_stale));
  c.count = uint32_t(SDL_GetAtomicInt(&s_count));
  return c;
}

void gl_renderer_debug_mipmap_diagnostics(GlMipmapDiagnostics* out) {
  if (!out) return;
  *out = GlMipmapDiagnostics{};
  out->enabled = uint32_t(gl_renderer_debug_mipmaps());
  const NativeMipCounters c = native_mip_cache_counters();
  out->resident = c.count, out->uploads = c.uploads, out->revalidations = c.unchanged;
  out->hits = c.reuses, out->invalidations = c.stale, out->bound_draws = c.draws;
}
