// The kept copy's comparison with AVX2 (see world_models_kept_wide.h), laid
// out as the AVX-512 one: a run's state sits in five registers while its
// records go by, each record is read in 32-byte blocks, and the differences
// of a run are gathered into one register and tested once. Without masked
// loads, the block that holds the end of the state and the start of the kept
// bytes takes its last quadword from the kept bytes by a blend, and a
// record's last partial block is read by a load that ends at the record's
// end: no read leaves the record or its kept bytes, as the arrays may end at
// the last record.
#include "game/world_map/models/digests/world_models_kept_wide.h"

#include <immintrin.h>

#include <cstring>

#include "game/world_map/models/world_models_prepare.h"

namespace world_models_builder {
namespace {

#define KEPT_AVX2_TARGET __attribute__((target("avx2")))

constexpr unsigned kState = kKeptStateBytes;

KEPT_AVX2_TARGET inline __m256i load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KEPT_AVX2_TARGET inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// a | (b ^ c)
KEPT_AVX2_TARGET inline __m256i gather_difference(__m256i a, __m256i b, __m256i c) {
  return _mm256_or_si256(a, _mm256_xor_si256(b, c));
}

// One record against its run's state (its five blocks in s, the last with
// the state's final 24 bytes) and its kept bytes k, its differences
// gathered into diff.
template <unsigned R>
KEPT_AVX2_TARGET inline __m256i record_difference(__m256i diff, const uint8_t* r, const uint8_t* k, const __m256i* s) {
  constexpr unsigned kRest = R - kState;
  // After the fifth block, record byte 160 + j is kept byte 8 + j.
  constexpr unsigned kAfter = R - 160, kLeft = kAfter % 32;
  static_assert(R >= 160, "a record fills its fifth block");
  static_assert(kLeft == 0 || kRest >= (kLeft > 16 ? 32 : 16), "the last load stays in the record's kept bytes");
  for (unsigned b = 0; b < 4; ++b) diff = gather_difference(diff, load32(r + 32 * b), s[b]);
  // The first eight kept bytes follow the state's end in the fifth block.
  uint64_t first_kept;
  std::memcpy(&first_kept, k, 8);
  const __m256i fifth = _mm256_blend_epi32(s[4], _mm256_set1_epi64x(int64_t(first_kept)), 0xC0);
  diff = gather_difference(diff, load32(r + 128), fifth);
  for (unsigned j = 0; j + 32 <= kAfter; j += 32)
    diff = gather_difference(diff, load32(r + 160 + j), load32(k + 8 + j));
  // The last partial block, by a load that ends at the record's end (and
  // at the end of its kept bytes), 16 bytes when they cover it.
  if constexpr (kLeft > 16) {
    diff = gather_difference(diff, load32(r + R - 32), load32(k + kRest - 32));
  } else if constexpr (kLeft > 0) {
    diff = _mm256_or_si256(diff, _mm256_zextsi128_si256(_mm_xor_si128(load16(r + R - 16), load16(k + kRest - 16))));
  }
  return diff;
}

template <unsigned R>
KEPT_AVX2_TARGET bool equal_runs(const uint8_t* bytes, const uint32_t* run_first, uint64_t runs,
                                 const uint8_t (*states)[kState], const uint8_t* rest) {
  constexpr unsigned kRest = R - kState;
  for (uint64_t run = 0; run < runs; ++run) {
    __m256i s[5];
    for (unsigned b = 0; b < 4; ++b) s[b] = load32(states[run] + 32 * b);
    // The state's last 24 bytes, read without going past its end.
    s[4] = _mm256_set_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(states[run] + 144)),
                            load16(states[run] + 128));
    __m256i diff = _mm256_setzero_si256();
    for (uint64_t i = run_first[run], end = run_first[run + 1]; i < end; ++i)
      diff = record_difference<R>(diff, bytes + uint64_t(R) * i, rest + uint64_t(kRest) * i, s);
    if (!_mm256_testz_si256(diff, diff)) return false;
  }
  return true;
}

}  // namespace

bool kept_avx2_available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

bool kept_records_equal_avx2(const uint8_t* bytes, unsigned record, const uint32_t* run_first, uint64_t runs,
                             const uint8_t (*states)[kKeptStateBytes], const uint8_t* rest) {
  return kept_records_equal_sized(record, equal_runs<sizeof(WorldModelAnchorVertex)>,
                                  equal_runs<sizeof(WorldModelPrimitive)>, bytes, run_first, runs, states, rest);
}

}  // namespace world_models_builder
