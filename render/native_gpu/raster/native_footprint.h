// The texture footprint of a draw: every VRAM word its texture coordinates
// can reach through page, window and CLUT, at scale 1 and at the render
// scale, widened by bounds on the rounding of the planes' evaluation. The
// recipes use it to find target feedback before they append a draw.
//
// Compile thread only: the 2,048-entry cache is module state.
#pragma once

#include <stdint.h>

#include "runtime/gpu/native/gpu_semantic.h"

#define NATIVE_FOOTPRINT_WORDS 8192u

// One bit per VRAM word: bit x & 63 of word y * 16 + x / 64. Exactly the
// words in `index` are non-zero; clearing walks the list.
struct NativeTextureFootprint {
  uint64_t bitmap[NATIVE_FOOTPRINT_WORDS];
  uint32_t count;
  uint16_t index[NATIVE_FOOTPRINT_WORDS];
  // The cache fill the words are a copy of (0: none), so that asking for
  // the same footprint again copies nothing.
  uint64_t fill;
};

// The wide mapping of a wide target's recipe: source width, full width
// (0: none) and margin, in guest pixels.
struct NativeWideMapping {
  uint16_t source_width, full_width, margin;
};

void native_texture_footprint(const GpuSemanticDraw& draw, NativeTextureFootprint* fp, uint32_t scale,
                              const NativeWideMapping* wide);
struct NativePoint {
  double x, y;
};
// Clips a closed polygon of up to 12 points against y = limit, keeping
// y >= limit (keep_below 0) or y <= limit (1); the new count.
uint32_t clip_polygon_y(NativePoint* points, uint32_t count, int keep_below, double limit);
// Forgets every cached footprint.
void native_texture_footprint_cache_clear(void);
