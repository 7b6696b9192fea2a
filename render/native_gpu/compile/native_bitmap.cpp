// VRAM bitmaps (see native_bitmap.h).
#include "render/native_gpu/compile/native_bitmap.h"

#include <algorithm>

namespace {

// Tests and changes rectangles of VRAM texels a 64-bit word at a time. The wrapping entry points
// first cut their rectangle with native_rect_split, so the row loops see pieces that cross no
// edge. word_bits then gives the bits of an inclusive column span that fall in one word: columns
// 60 to 70 are bits 60 to 63 of word 0 and bits 0 to 6 of word 1.
uint64_t word_bits(int32_t x0, int32_t x1, int32_t w) {
  const int32_t lo = std::max(x0, w * 64) - w * 64, hi = std::min(x1, w * 64 + 63) - w * 64;
  return (hi == 63 ? ~0ull : ((1ull << (hi + 1)) - 1)) & ~((1ull << lo) - 1);
}

}  // namespace

uint32_t native_rect_split(int64_t x, int64_t y, int64_t w, int64_t h, NativeVramRect out[4]) {
  if (w <= 0 || h <= 0) return 0;
  // The second modulo folds negative remainders back into range: x of -24 becomes column 1000.
  const uint32_t X = uint32_t(((x % 1024) + 1024) % 1024), Y = uint32_t(((y % 512) + 512) % 512);
  const uint32_t W = uint32_t(std::min<int64_t>(w, 1024)), H = uint32_t(std::min<int64_t>(h, 512));
  // With x 1000 and w 100 the first piece holds 24 columns and the wrapped one the other 76.
  const uint32_t w0 = std::min(W, 1024 - X), h0 = std::min(H, 512 - Y);
  uint32_t n = 0;
  out[n++] = {X, Y, w0, h0};
  if (W > w0) out[n++] = {0, Y, W - w0, h0};
  if (H > h0) out[n++] = {X, 0, w0, H - h0};
  if (W > w0 && H > h0) out[n++] = {0, 0, W - w0, H - h0};
  return n;
}

int native_rect_in_bitmap(const NativeDirtyBitmap* b, int64_t x, int64_t y, int64_t w, int64_t h) {
  if (b->nonzero_words == 0) return 0;
  NativeVramRect p[4];
  const uint32_t n = native_rect_split(x, y, w, h, p);
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t x0 = int32_t(p[i].x), x1 = int32_t(p[i].x + p[i].w - 1);
    for (uint32_t r = p[i].y; r < p[i].y + p[i].h; ++r)
      for (int32_t wd = x0 >> 6; wd <= x1 >> 6; ++wd)
        if (b->rows[r][wd] & word_bits(x0, x1, wd)) return 1;
  }
  return 0;
}

void native_bitmap_clear_rect(NativeDirtyBitmap* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, 1023), y1 = std::min(y1, 511);
  if (x1 < x0 || y1 < y0) return;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t wd = x0 >> 6; wd <= x1 >> 6; ++wd) {
      uint64_t& word = b->rows[y][wd];
      // Words already zero are skipped, so the count below drops just when this clear empties a
      // word, as the early exit of native_rect_in_bitmap needs.
      if (!word) continue;
      word &= ~word_bits(x0, x1, wd);
      if (!word) --b->nonzero_words;
    }
}

void native_bitmap_set_wrapped(NativeDirtyBitmap* b, int64_t x, int64_t y, int64_t w, int64_t h) {
  NativeVramRect p[4];
  const uint32_t n = native_rect_split(x, y, w, h, p);
  for (uint32_t i = 0; i < n; ++i)
    native_dirty_bitmap_mark(b, int32_t(p[i].x), int32_t(p[i].y), int32_t(p[i].x + p[i].w - 1),
                             int32_t(p[i].y + p[i].h - 1));
}

void native_bitmap_clear_wrapped(NativeDirtyBitmap* b, int64_t x, int64_t y, int64_t w, int64_t h) {
  NativeVramRect p[4];
  const uint32_t n = native_rect_split(x, y, w, h, p);
  for (uint32_t i = 0; i < n; ++i)
    native_bitmap_clear_rect(b, int32_t(p[i].x), int32_t(p[i].y), int32_t(p[i].x + p[i].w - 1),
                             int32_t(p[i].y + p[i].h - 1));
}
