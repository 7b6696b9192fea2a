// Pseudo-random texels for the compile tests' uploads, some with the mask
// bit unless `mask_bits` is false (a CLUT gets none: the console does not
// store a texel's bit 15 when it draws, the reference renderer does).
#pragma once

#include <stdint.h>

#include <vector>

inline std::vector<uint16_t> compile_texels(uint32_t w, uint32_t h, uint32_t seed, bool mask_bits = true) {
  std::vector<uint16_t> t(size_t(w) * h);
  uint32_t s = seed;
  for (uint16_t& v : t) {
    s = s * 1103515245u + 12345u;
    v = uint16_t(s >> 9);
    if ((s >> 3) % 5 == 0 || !mask_bits) v &= 0x7FFF;
  }
  return t;
}
