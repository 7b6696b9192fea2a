// What the digest walks and the state-step tables share: the prime's
// powers, from a table made at compile time, and the masks of a block's
// non-zero bytes (a zero byte only multiplies the state by the prime, so
// both step the non-zero bytes and count the zeros).
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "game/world_map/models/world_models_prepare.h"

namespace world_models_builder {

// prime^0 to prime^(N - 1).
template <unsigned N>
struct DigestPowers {
  uint64_t p[N];
  constexpr DigestPowers() : p{} {
    p[0] = 1;
    for (unsigned i = 1; i < N; ++i) p[i] = p[i - 1] * OD_WORLD_MODELS_DIGEST_PRIME;
  }
};

// Bit j set for each non-zero byte j of the 64 at p.
inline uint64_t nonzero_bytes(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    zeros |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))) << (16 * k);
  }
  return ~zeros;
}

// The same for the first n bytes at p (n at most 64), reading none past them.
inline uint64_t nonzero_bytes_within(const uint8_t* p, unsigned n) {
  if (n == 64) return nonzero_bytes(p);
  uint64_t zeros = 0;
  unsigned j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
    zeros |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())))) << j;
  }
  for (; j < n; ++j) zeros |= uint64_t(p[j] == 0) << j;
  return ~zeros & ((uint64_t(1) << n) - 1);
}

}  // namespace world_models_builder
