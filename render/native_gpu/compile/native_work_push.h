// Rectangle and texel ops of a work item that merge with the op before them,
// so that a row-by-row copy, fill or upload costs one op. Only ops the
// worker has not been handed yet are merged.
#pragma once

#include <stdint.h>

#include "render/native_gpu/native_work.h"

// A 16-bit VRAM texel as the compile's 32-bit image holds it: the 5-bit
// channels shifted left by 3 and the mask bit as an opaque alpha byte.
inline uint32_t native_colour32(uint32_t t) {
  return (t & 31u) << 3 | ((t >> 5) & 31u) << 11 | ((t >> 10) & 31u) << 19 | ((t & 0x8000u) ? 0xFF000000u : 0u);
}

// A `copy_quad` op: (x, y, w, h) of pass target `target` from (u, v, sw, sh)
// of `source`, or a fill with `colour` when source is NATIVE_WORK_SOURCE_NONE.
// False when the item cannot grow.
bool native_work_push_rect(NativeWorkItem* item, uint32_t target, int32_t x, int32_t y, int32_t w, int32_t h, float u,
                           float v, float sw, float sh, uint32_t source, uint32_t colour, uint32_t flags);
// One texel written into a pass target; mask flags are check-mask x 2 +
// set-mask. Without an item nothing is pushed and the call succeeds.
bool native_work_push_texel_write(NativeWorkItem* item, uint32_t target, int32_t x, int32_t y, uint32_t value,
                                  uint32_t mask_flags);
