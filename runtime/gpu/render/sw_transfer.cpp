// VRAM fills, copies, single-pixel access and CPU transfers of the software
// rasteriser. Coordinates wrap at 1024 x 512 (and at the high-resolution
// buffer's size there); none of these use the drawing area or blending.
// Every VRAM row written is marked dirty while tracking is on, and the
// high-resolution copy receives each pixel as its scale x scale block.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "runtime/gpu/render/sw_backend.h"
#include "runtime/gpu/render/sw_state.h"

using namespace psx_sw;

namespace {

constexpr size_t kVramWords = size_t(1024) * 512;

// The scale x scale block of VRAM pixel (x, y) in the high-resolution copy.
inline void hires_block(int32_t x, int32_t y, uint16_t value) {
  const SwState& s = g_sw;
  int32_t k = s.scale;
  for (int32_t j = 0; j < k; ++j) {
    uint16_t* row = s.hires + size_t(y * k + j) * size_t(s.hires_w) + size_t(x * k);
    for (int32_t i = 0; i < k; ++i) row[i] = value;
  }
}

// x and y must not be negative, because % would keep the sign and index before the buffer.
void fill_wrapped(uint16_t* buf, int32_t bw, int32_t bh, int32_t x, int32_t y, int32_t w, int32_t h,
                  uint16_t color) {
  for (int32_t j = 0; j < h; ++j) {
    uint16_t* row = buf + size_t((y + j) % bh) * size_t(bw);
    int32_t c = x % bw, left = w;
    while (left > 0) {
      // Each run stops at the right edge and the next starts at column 0: x = 1000 and w = 100 in
      // a 1024-wide buffer fill 24 pixels, then 76.
      int32_t run = std::min(left, bw - c);
      std::fill(row + c, row + c + run, color);
      left -= run;
      c = 0;
    }
  }
}

}  // namespace

void sw_fill_rect(int x, int y, int w, int h, uint16_t color) {
  const SwState& s = g_sw;
  if (!s.vram || w <= 0 || h <= 0) return;
  // Masking also brings negative coordinates into range: -1 becomes 1023. fill_wrapped depends on
  // this.
  x &= 1023;
  y &= 511;
  // Anything beyond the full size would only refill the same pixels. The mask settings play no
  // part in a fill.
  fill_wrapped(s.vram, 1024, 512, x, y, std::min(w, 1024), std::min(h, 512), color);
  gpu_vram_dirty_mark_rect(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h));
  if (s.hires) {
    int32_t k = s.scale;
    fill_wrapped(s.hires, s.hires_w, s.hires_h, x * k, y * k, std::min(w, 1024) * k, std::min(h, 512) * k, color);
  }
}

// Rows are copied from top to bottom, each read completely before it is written. Horizontal
// overlap therefore does no harm, but when the destination starts lower inside the source, later
// rows read what earlier ones wrote.
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  const SwState& s = g_sw;
  if (!s.vram || w <= 0 || h <= 0) return;
  // The limit keeps j inside line and written, and visits each destination column once per row.
  w = std::min(w, 1024);
  h = std::min(h, 512);
  uint16_t line[1024];
  bool written[1024];
  int32_t k = s.scale;
  // The source blocks of one row in the high-resolution copy, read before
  // the row is written; without it only VRAM is copied.
  uint16_t* blocks = s.hires ? static_cast<uint16_t*>(malloc(size_t(w) * size_t(k * k) * sizeof(uint16_t)))
                             : nullptr;
  uint16_t set = s.set_mask ? 0x8000 : 0;
  for (int32_t i = 0; i < h; ++i) {
    int32_t sy = (src_y + i) & 511, dy = (dst_y + i) & 511;
    const uint16_t* src = s.vram + (size_t(sy) << 10);
    for (int32_t j = 0; j < w; ++j) line[j] = src[(src_x + j) & 1023];
    if (blocks) {
      for (int32_t j = 0; j < w; ++j) {
        // Blocks are stored one after another, k * k words each, with row r of block j at (j * k +
        // r) * k: for k = 2, j = 3, r = 1 that is word 14. Copying them keeps detail that VRAM's
        // single pixel does not hold.
        int32_t bx = ((src_x + j) & 1023) * k;
        for (int32_t r = 0; r < k; ++r)
          memcpy(blocks + (size_t(j) * k + r) * k, s.hires + size_t(sy * k + r) * s.hires_w + bx, size_t(k) * 2);
      }
    }
    uint16_t* dst = s.vram + (size_t(dy) << 10);
    for (int32_t j = 0; j < w; ++j) {
      uint16_t* p = dst + ((dst_x + j) & 1023);
      // The mask test is recorded before the store, which may itself set bit 15. The
      // high-resolution pass follows this record and not its own mask bits, so both copies keep or
      // replace the same pixels.
      written[j] = !(s.check_mask && (*p & 0x8000));
      if (written[j]) *p = uint16_t(line[j] | set);
    }
    if (blocks) {
      for (int32_t j = 0; j < w; ++j) {
        if (!written[j]) continue;
        int32_t bx = ((dst_x + j) & 1023) * k;
        for (int32_t r = 0; r < k; ++r) {
          uint16_t* out = s.hires + size_t(dy * k + r) * s.hires_w + bx;
          const uint16_t* in = blocks + (size_t(j) * k + r) * k;
          for (int32_t c = 0; c < k; ++c) out[c] = uint16_t(in[c] | set);
        }
      }
    }
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(uint32_t(dy));
  }
  // blocks is null without a high-resolution copy or after a failed allocation; free accepts that.
  free(blocks);
}

// Stores the value as given, with neither mask setting applied.
void sw_vram_write(int x, int y, uint16_t value) {
  const SwState& s = g_sw;
  if (!s.vram) return;
  x &= 1023;
  y &= 511;
  s.vram[(size_t(y) << 10) | size_t(x)] = value;
  if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(uint32_t(y));
  if (s.hires) hires_block(x, y, value);
}

uint16_t sw_vram_read(int x, int y) {
  const SwState& s = g_sw;
  return s.vram ? s.vram[(size_t(y & 511) << 10) | size_t(x & 1023)] : 0;
}

// words holds w * h pixels, row after row without padding. They are stored unchanged, whatever the
// mask settings.
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* words) {
  const SwState& s = g_sw;
  if (!words || !s.vram || w < 1 || h < 1) return;
  int32_t k = s.scale;
  if (x == 0 && y == 0 && w == 1024 && h == 512) {
    // A caller may pass VRAM itself, which skips the copy but still marks everything dirty and
    // rebuilds the high-resolution copy from it.
    if (words != s.vram) memcpy(s.vram, words, kVramWords * 2);
    gpu_vram_dirty_mark_all();
    if (!s.hires) return;
    uint16_t* row = static_cast<uint16_t*>(malloc(size_t(1024 * k) * sizeof(uint16_t)));
    for (int32_t r = 0; r < 512; ++r) {
      const uint16_t* src = s.vram + (size_t(r) << 10);
      // Without the row buffer the expansion still completes, one block at a time.
      if (!row) {
        for (int32_t c = 0; c < 1024; ++c) hires_block(c, r, src[c]);
        continue;
      }
      for (int32_t c = 0; c < 1024; ++c)
        for (int32_t i = 0; i < k; ++i) row[c * k + i] = src[c];
      for (int32_t j = 0; j < k; ++j) memcpy(s.hires + size_t(r * k + j) * s.hires_w, row, size_t(1024 * k) * 2);
    }
    free(row);
    return;
  }
  x &= 1023;
  y &= 511;
  // Whole rows can be copied only when nothing wraps and there is no high-resolution copy to
  // update.
  if (!s.hires && x + w <= 1024 && y + h <= 512) {
    for (int32_t r = 0; r < h; ++r)
      memcpy(s.vram + (size_t(y + r) << 10) + x, words + size_t(r) * size_t(w), size_t(w) * 2);
    gpu_vram_dirty_mark_rect(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h));
    return;
  }
  for (int32_t r = 0; r < h; ++r) {
    int32_t row = (y + r) & 511;
    const uint16_t* src = words + size_t(r) * size_t(w);
    for (int32_t c = 0; c < w; ++c) {
      // With x = 1020 and w = 8, the columns are 1020..1023 and then 0..3.
      int32_t col = (x + c) & 1023;
      s.vram[(size_t(row) << 10) | size_t(col)] = src[c];
      if (s.hires) hires_block(col, row, src[c]);
    }
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(uint32_t(row));
  }
}

// Reads VRAM only, so the result is one word per pixel at any scale.
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* words) {
  const SwState& s = g_sw;
  if (!words || !s.vram || w < 1 || h < 1) return;
  if (x == 0 && y == 0 && w == 1024 && h == 512) {
    memcpy(words, s.vram, kVramWords * 2);
    return;
  }
  // x and y are not masked beforehand here, so negative values must be ruled out too. They go to
  // the loop below, where -4 reads column 1020.
  if (x >= 0 && y >= 0 && x + w <= 1024 && y + h <= 512) {
    for (int32_t r = 0; r < h; ++r)
      memcpy(words + size_t(r) * size_t(w), s.vram + (size_t(y + r) << 10) + x, size_t(w) * 2);
    return;
  }
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c)
      words[size_t(r) * size_t(w) + size_t(c)] = s.vram[(size_t((y + r) & 511) << 10) | size_t((x + c) & 1023)];
}
