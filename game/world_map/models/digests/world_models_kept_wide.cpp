// The kept copy's comparison with AVX-512 (see world_models_kept_wide.h),
// in 32-byte registers: 64-byte ones would hold the core at a lower clock
// for a while after each check, and the builds between the checks pay for
// it. A run's state sits in five registers while its records go by; each
// record is read in 32-byte blocks, and the block that holds the end of the
// state and the start of the kept bytes is put together from both. The
// differences of a run are gathered into one register and tested once.
#include "game/world_map/models/digests/world_models_kept_wide.h"

#include <immintrin.h>

#include "game/world_map/models/world_models_prepare.h"

namespace world_models_builder {
namespace {

#define KEPT_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vl")))

constexpr unsigned kState = kKeptStateBytes;
constexpr unsigned kStateTail = kKeptStateTail;

KEPT_WIDE_TARGET inline __mmask32 first_bytes(unsigned n) { return n >= 32 ? ~__mmask32(0) : (__mmask32(1) << n) - 1; }

// a | (b ^ c)
KEPT_WIDE_TARGET inline __m256i gather_difference(__m256i a, __m256i b, __m256i c) {
  return _mm256_ternarylogic_epi64(a, b, c, 0xF6);
}

// One record against its run's state (its five blocks in s, the last with
// zeros after the state's end) and its kept bytes k, its differences
// gathered into diff.
template <unsigned R>
KEPT_WIDE_TARGET inline __m256i record_difference(__m256i diff, const uint8_t* r, const uint8_t* k, const __m256i* s) {
  constexpr unsigned kBlocks = (R + 31) / 32;
  static_assert(R >= 160, "a record fills its fifth block");
  for (unsigned b = 0; b < 4; ++b)
    diff = gather_difference(diff, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 32 * b)), s[b]);
  // The first eight kept bytes follow the state's end in the fifth block.
  const __m256i fifth = _mm256_mask_broadcastq_epi64(s[4], 0x8, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k)));
  diff = gather_difference(diff, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 128)), fifth);
  for (unsigned b = 5; b < kBlocks; ++b) {
    const unsigned n = R - 32 * b < 32 ? R - 32 * b : 32;
    const __mmask32 m = first_bytes(n);
    diff = gather_difference(diff, _mm256_maskz_loadu_epi8(m, r + 32 * b),
                             _mm256_maskz_loadu_epi8(m, k + 32 * b - kState));
  }
  return diff;
}

template <unsigned R>
KEPT_WIDE_TARGET bool equal_runs(const uint8_t* bytes, const uint32_t* run_first, uint64_t runs,
                                 const uint8_t (*states)[kState], const uint8_t* rest) {
  constexpr unsigned kRest = R - kState;
  for (uint64_t run = 0; run < runs; ++run) {
    __m256i s[5];
    for (unsigned b = 0; b < 4; ++b)
      s[b] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states[run] + 32 * b));
    s[4] = _mm256_maskz_loadu_epi8(first_bytes(kStateTail), states[run] + 128);
    __m256i diff = _mm256_setzero_si256();
    for (uint64_t i = run_first[run], end = run_first[run + 1]; i < end; ++i)
      diff = record_difference<R>(diff, bytes + uint64_t(R) * i, rest + uint64_t(kRest) * i, s);
    if (!_mm256_testz_si256(diff, diff)) return false;
  }
  return true;
}

}  // namespace

bool kept_wide_available() {
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vl");
  return available;
}

bool kept_records_equal_wide(const uint8_t* bytes, unsigned record, const uint32_t* run_first, uint64_t runs,
                             const uint8_t (*states)[kKeptStateBytes], const uint8_t* rest) {
  return kept_records_equal_sized(record, equal_runs<sizeof(WorldModelAnchorVertex)>,
                                  equal_runs<sizeof(WorldModelPrimitive)>, bytes, run_first, runs, states, rest);
}

}  // namespace world_models_builder
