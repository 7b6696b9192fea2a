// One render target of the native GPU worker: an RGBA8 colour texture and
// an optional R32UI depth-key texture on one framebuffer, at the target's
// scaled size, with the bookkeeping that decides when a draw that reads its
// own target needs a texture barrier.
#pragma once

#include <stdint.h>

struct NativeRenderTarget {
  uint32_t color;        // colour texture; 0: the target does not exist
  uint32_t framebuffer;  // colour at attachment 0, depth keys at 1
  uint32_t depth;        // depth-key texture, 0: none
  uint32_t width, height;
  uint32_t tile_width, tile_height;  // 128 x 64 tiles cover the target
  int32_t written[4];                // x0, y0, x1, y1 since the last barrier
  uint32_t whole_written;
  uint32_t generation;  // counts texture barriers
  uint64_t tile_bits[64][2];
  uint32_t tile_generation[64][2];
};
