// Fixed-size clears, copies and comparisons of the world producers' large
// records with straight 16-byte moves. A memset or a copy of a few hundred
// bytes compiles to a string store or move, which is slow to start for
// every record; a loop of vector stores is turned back into one. Sizes are
// constants, so each call unrolls into its moves. Guest thread or not:
// nothing here keeps state.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace world_bytes {

template <size_t n, size_t... i>
inline void zero_moves(uint8_t* p, std::index_sequence<i...>) {
  const __m128i zero = _mm_setzero_si128();
  (_mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * i), zero), ...);
  if constexpr (n % 16 != 0) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 16), zero);
}

template <size_t n, size_t... i>
inline void copy_moves(uint8_t* to, const uint8_t* from, std::index_sequence<i...>) {
  (_mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * i),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i))),
   ...);
  if constexpr (n % 16 != 0)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16)));
}

// Bytes [p, p + n) zeroed; n at least 16.
template <size_t n>
inline void zero(void* p) {
  static_assert(n >= 16, "at least one move");
  zero_moves<n>(static_cast<uint8_t*>(p), std::make_index_sequence<n / 16>{});
}

// *to = *from for a trivially copyable record of at least 16 bytes, the
// two not overlapping.
template <typename T>
inline void copy(T& to, const T& from) {
  static_assert(sizeof(T) >= 16 && std::is_trivially_copyable_v<T>, "a plain record of at least one move");
  copy_moves<sizeof(T)>(reinterpret_cast<uint8_t*>(&to), reinterpret_cast<const uint8_t*>(&from),
                        std::make_index_sequence<sizeof(T) / 16>{});
}

// Whether the n bytes at a and b are equal (n at least 16): one test over
// the OR of their 16-byte differences.
template <size_t n>
inline bool equal(const void* a, const void* b) {
  static_assert(n >= 16, "whole 16-byte loads");
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  const auto diff = [&](size_t i) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i)));
  };
  __m128i acc = _mm_setzero_si128();
  for (size_t i = 0; i + 16 <= n; i += 16) acc = _mm_or_si128(acc, diff(i));
  if constexpr (n % 16 != 0) acc = _mm_or_si128(acc, diff(n - 16));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace world_bytes
