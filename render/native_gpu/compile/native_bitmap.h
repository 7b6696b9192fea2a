// VRAM rectangle tests and changes on one-bit-per-texel bitmaps (the
// history's native coverage, a recipe's derived content): 512 rows of 16
// words, bit b of word w in row y for texel (64 w + b, y), with the count of
// non-zero words kept exact.
#pragma once

#include <stdint.h>

#include "render/native_gpu/raster/native_reference.h"

struct NativeVramRect {
  uint32_t x, y, w, h;
};

// Splits a rectangle of VRAM into the pieces that wrap at column 1024 and
// row 512: x and y taken modulo the VRAM size, width limited to 1024 and
// height to 512. Returns the piece count (0 for an empty rectangle).
uint32_t native_rect_split(int64_t x, int64_t y, int64_t w, int64_t h, NativeVramRect out[4]);
// Whether any texel of the (wrapping) rectangle is set.
int native_rect_in_bitmap(const NativeDirtyBitmap* b, int64_t x, int64_t y, int64_t w, int64_t h);
// Clears an inclusive rectangle, x clamped to 0..1023 and y to 0..511.
void native_bitmap_clear_rect(NativeDirtyBitmap* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Sets or clears every piece of a wrapping rectangle.
void native_bitmap_set_wrapped(NativeDirtyBitmap* b, int64_t x, int64_t y, int64_t w, int64_t h);
void native_bitmap_clear_wrapped(NativeDirtyBitmap* b, int64_t x, int64_t y, int64_t w, int64_t h);
inline bool native_bitmap_test(const NativeDirtyBitmap* b, uint32_t x, uint32_t y) {
  return (b->rows[y & 511][(x & 1023) >> 6] >> (x & 63)) & 1u;
}
