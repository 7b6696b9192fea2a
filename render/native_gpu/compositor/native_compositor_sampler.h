// The compositor's texture sampler: one texel of a surface edge's source
// through the texture window, the wrap modes and the palettes, and the
// bilinear mix of four. Compile thread.
#pragma once

#include <stdint.h>

#include "render/native_gpu/compositor/native_compositor_context.h"

struct NativeSample {
  uint32_t colour;  // RGBA, bytes R, G, B, A
  bool transparent;
};

// u wrapped against size by mode (1 clamp, 2 repeat, 3 mirror); false in
// *ok for another mode or a mirror wider than 2^30 - 1.
int64_t native_compositor_wrap(int64_t u, uint32_t size, uint32_t mode, bool* ok);
// False when there is no texel (a blocker may have been recorded).
bool native_compositor_sample(NativeCompositor* c, const SurfaceEdge& e, const NativeResourceEntry* src,
                              const NativeResourceEntry* palette, int64_t u, int64_t v, uint32_t index,
                              NativeSample* out);
bool native_compositor_bilinear(NativeCompositor* c, const SurfaceEdge& e, const NativeResourceEntry* src,
                                const NativeResourceEntry* palette, double u, double v, uint32_t index,
                                NativeSample* out);
// An edge's whole destination sampled from a direct-format source by the
// per-edge sampler into colours and clear (W x H each), as the per-sample
// functions would: 1 when done, 0 when the edge needs those functions (an
// indexed source, or a position without a texel, which they report), -1
// when the source view could not be acquired (blocker recorded unless the
// resource is not the copy's).
int native_compositor_sample_edge(NativeCompositor* c, const SurfaceEdge& e, const NativeResourceEntry* src,
                                  uint32_t blocker, uint32_t index, uint32_t* colours, uint8_t* clear);
// Console colour to RGBA: channels << 3, alpha 255 with the mask bit.
inline uint32_t native_colour_from_console(uint16_t c) {
  return uint32_t(c & 31) << 3 | uint32_t((c >> 5) & 31) << 11 | uint32_t((c >> 10) & 31) << 19 |
         ((c & 0x8000) ? 0xFF000000u : 0u);
}
