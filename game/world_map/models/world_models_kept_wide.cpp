// The kept copy's comparison with AVX-512 (see world_models_kept_wide.h).
// A run's state sits in three registers while its records go by; each
// record is read in 64-byte blocks, and the block that holds the end of the
// state and the start of the kept bytes is put together from both. The
// differences of a run are gathered into one register and tested once.
#include "game/world_map/models/world_models_kept_wide.h"

#include <immintrin.h>

#include "game/world_map/models/world_models_prepare.h"

namespace world_models_builder {
namespace {

#define KEPT_WIDE_TARGET __attribute__((target("avx512f,avx512bw")))

constexpr unsigned kState = kKeptStateBytes;
// The state ends 24 bytes (three quadwords) into the third block.
constexpr unsigned kStateTail = kState - 128;
static_assert(kStateTail == 24, "the state's end falls three quadwords into its third block");

KEPT_WIDE_TARGET inline __mmask64 first_bytes(unsigned n) { return n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1; }

// a | (b ^ c)
KEPT_WIDE_TARGET inline __m512i gather_difference(__m512i a, __m512i b, __m512i c) {
  return _mm512_ternarylogic_epi64(a, b, c, 0xF6);
}

template <unsigned R>
KEPT_WIDE_TARGET bool equal_runs(const uint8_t* bytes, const uint32_t* run_first, uint64_t runs,
                                 const uint8_t (*states)[kState], const uint8_t* rest) {
  constexpr unsigned kRest = R - kState;
  constexpr unsigned kBlocks = (R + 63) / 64;
  static_assert(kBlocks >= 3 && R > 128 + kStateTail, "a record reaches past its state's third block");
  // The kept bytes that fill the third block after the state's end.
  constexpr unsigned kThird = (R < 192 ? R : 192) - kState;
  for (uint64_t run = 0; run < runs; ++run) {
    const __m512i s0 = _mm512_loadu_si512(states[run]), s1 = _mm512_loadu_si512(states[run] + 64);
    const __m512i s2 = _mm512_maskz_loadu_epi8(first_bytes(kStateTail), states[run] + 128);
    __m512i diff = _mm512_setzero_si512();
    for (uint64_t i = run_first[run], end = run_first[run + 1]; i < end; ++i) {
      const uint8_t* r = bytes + uint64_t(R) * i;
      const uint8_t* k = rest + uint64_t(kRest) * i;
      diff = gather_difference(diff, _mm512_loadu_si512(r), s0);
      diff = gather_difference(diff, _mm512_loadu_si512(r + 64), s1);
      // Kept bytes 0 .. kThird moved up past the state's three quadwords.
      const __m512i kept = _mm512_maskz_loadu_epi8(first_bytes(kThird), k);
      const __mmask8 after_state = __mmask8(0xFF << (kStateTail / 8));
      const __m512i third = _mm512_or_si512(s2, _mm512_maskz_alignr_epi64(after_state, kept, kept, 8 - kStateTail / 8));
      diff = gather_difference(diff, _mm512_maskz_loadu_epi8(first_bytes(R - 128), r + 128), third);
      for (unsigned p = 3; p < kBlocks; ++p) {
        const unsigned n = R - 64 * p < 64 ? R - 64 * p : 64;
        const __mmask64 m = first_bytes(n);
        diff = gather_difference(diff, _mm512_maskz_loadu_epi8(m, r + 64 * p),
                                 _mm512_maskz_loadu_epi8(m, k + 64 * p - kState));
      }
    }
    if (_mm512_test_epi64_mask(diff, diff)) return false;
  }
  return true;
}

}  // namespace

bool kept_wide_available() {
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return available;
}

bool kept_records_equal_wide(const uint8_t* bytes, unsigned record, const uint32_t* run_first, uint64_t runs,
                             const uint8_t (*states)[kKeptStateBytes], const uint8_t* rest) {
  if (record == sizeof(WorldModelAnchorVertex))
    return equal_runs<sizeof(WorldModelAnchorVertex)>(bytes, run_first, runs, states, rest);
  if (record == sizeof(WorldModelPrimitive))
    return equal_runs<sizeof(WorldModelPrimitive)>(bytes, run_first, runs, states, rest);
  return false;
}

}  // namespace world_models_builder
