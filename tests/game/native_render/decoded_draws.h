// Draws decoded from GP0 packets by the GPU's own decoder, for the native
// stream and render transaction tests.
#pragma once

#include <gtest/gtest.h>

#include "runtime/gpu/native/gpu_semantic.h"

namespace decoded_draws {

inline uint32_t vertex(int x, int y) { return uint32_t(y) << 16 | uint32_t(x & 0xFFFF); }

// A flat triangle at x.
inline GpuSemanticDraw triangle(int x, uint32_t colour = 0x00336699) {
  const uint32_t words[] = {0x20000000u | colour, vertex(x, 0), vertex(x + 8, 0), vertex(x, 8)};
  GpuNativeEnvironment env{};
  env.draw_right = 1023;
  env.draw_bottom = 511;
  GpuSemanticDraw d;
  EXPECT_EQ(gpu_native_semantic_from_gp0(words, 4, &env, &d), 1);
  return d;
}

}  // namespace decoded_draws
