// The worker's content hash written out step by step, independent of its
// code: the four lanes over whole 32-byte blocks, their fold, then every
// remaining byte.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

inline uint64_t reference_content_hash(const uint8_t* in, size_t size) {
  const uint64_t P = 0x100000001b3ull, seed = 0x14650fb0739d0383ull;
  auto rot = [](uint64_t v) { return (v << 27) | (v >> 37); };
  uint64_t lane[4] = {seed, seed - 1, seed - 2, seed - 3};
  const size_t blocks = size / 32;
  for (size_t b = 0; b < blocks; ++b)
    for (size_t l = 0; l < 4; ++l) {
      uint64_t w = 0;
      memcpy(&w, &in[b * 32 + l * 8], 8);  // little-endian host
      lane[l] = rot((lane[l] ^ w) * P);
    }
  uint64_t h = 0x7a67a97707741120ull;
  if (blocks) {
    h = lane[1] ^ rot((lane[0] ^ seed) * P);
    h = rot(h * P) ^ lane[2];
    h = rot(h * P) ^ lane[3];
    h = rot(h * P);
  }
  for (size_t i = blocks * 32; i < size; ++i) h = (h ^ in[i]) * P;
  return h;
}
