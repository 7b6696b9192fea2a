// The state-step tables (see world_models_state_step.h), built with AVX2
// from the string's non-zero bytes (a zero byte only multiplies by the
// prime, so the multiplies are gathered until the next non-zero one).
#include "game/world_map/models/digests/world_models_state_step.h"

#include <immintrin.h>

#include "game/world_map/models/digests/world_models_digest_parts.h"

namespace world_models_builder {
namespace {

// prime^0 to prime^160: a string's length and every gap inside it.
constexpr DigestPowers<kStateStepMaxBytes + 1> kPowers;

// The table comes from the low bytes alone. Let t_j be the low
// byte before byte j's xor and d_j = (t_j ^ s_j) - t_j, the xor's change to
// the state; then f(l) = l x prime^n + the sum of d_j x prime^(n - j). The
// low bytes need only 16-bit lanes (a product's low byte depends only on
// its factors' low bytes, and d_j only on t_j's low byte), sixteen chains to
// a register. Each prime^(n - j) is cut into four signed 16-bit pieces, so
// the sum is four 32-bit sums of 16-bit products, two bytes' products to an
// instruction: a difference is at most 255 and a piece 2^15 in size, so the
// 160 bytes this road takes stay inside 31 bits.

// Two non-zero bytes side by side (the second may be a blank: byte 0,
// pieces 0, multiply 1).
struct BytePair {
  int32_t pieces[4];       // the first's piece in the low half, the second's in the high
  uint16_t byte[2];
  uint16_t multiply[2];    // prime^(gap to the next non-zero byte), low 16 bits
};

constexpr unsigned kMaxPairs = kStateStepMaxBytes / 2;

// The string's non-zero bytes as pairs; the multiply from the start to the
// first of them.
unsigned byte_pairs(const uint8_t* bytes, unsigned length, BytePair* out, uint16_t* lead) {
  unsigned count = 0, previous = 0;
  *lead = 1;
  for (unsigned at = 0; at < length; at += 64) {
    uint64_t nonzero = nonzero_bytes_within(bytes + at, length - at < 64 ? length - at : 64);
    for (; nonzero; nonzero &= nonzero - 1) {
      const unsigned j = at + unsigned(__builtin_ctzll(nonzero));
      const uint16_t gap = uint16_t(kPowers.p[j - previous]);
      if (!count) *lead = gap;
      else out[(count - 1) / 2].multiply[(count - 1) % 2] = gap;
      BytePair& p = out[count / 2];
      const unsigned half = count % 2;
      if (!half) p = {{0, 0, 0, 0}, {0, 0}, {1, 1}};
      uint64_t a = kPowers.p[length - j];
      for (unsigned k = 0; k < 4; ++k) {
        const int16_t piece = int16_t(uint16_t(a));
        p.pieces[k] |= int32_t(uint32_t(uint16_t(piece)) << (16 * half));
        a = (a - uint64_t(int64_t(piece))) >> 16;
      }
      p.byte[half] = bytes[j];
      previous = j;
      ++count;
    }
  }
  return (count + 1) / 2;
}

// Four registers of 16 lanes at a time: first their low bytes' walks, four
// chains side by side, leaving each pair's differences interleaved for the
// multiplies; then each register's sums, eight of them in registers.
__attribute__((target("avx2"))) void build_avx2(const uint8_t* bytes, unsigned length, uint64_t (&after)[256]) {
  constexpr unsigned kRegisters = 4;
  BytePair pairs[kMaxPairs];
  uint16_t lead = 1;
  const unsigned count = byte_pairs(bytes, length, pairs, &lead);
  const uint64_t whole = kPowers.p[length];
  const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // Per pair and register: the differences of lanes 0-3 and 8-11, then of
  // 4-7 and 12-15; per pair, its pieces in every lane (read by the multiplies
  // from memory, which leaves the sums their registers).
  __m256i differences[kMaxPairs][kRegisters][2];
  __m256i pieces[kMaxPairs][4];
  for (unsigned i = 0; i < count; ++i)
    for (unsigned k = 0; k < 4; ++k) pieces[i][k] = _mm256_set1_epi32(pairs[i].pieces[k]);
  for (unsigned l0 = 0; l0 < 256; l0 += 16 * kRegisters) {
    __m256i t[kRegisters];
    for (unsigned r = 0; r < kRegisters; ++r)
      t[r] = _mm256_mullo_epi16(_mm256_add_epi16(lanes, _mm256_set1_epi16(int16_t(l0 + 16 * r))),
                                _mm256_set1_epi16(int16_t(lead)));
    for (unsigned i = 0; i < count; ++i) {
      const BytePair& p = pairs[i];
      const __m256i b0 = _mm256_set1_epi16(int16_t(p.byte[0])), b1 = _mm256_set1_epi16(int16_t(p.byte[1]));
      const __m256i m0 = _mm256_set1_epi16(int16_t(p.multiply[0])), m1 = _mm256_set1_epi16(int16_t(p.multiply[1]));
      for (unsigned r = 0; r < kRegisters; ++r) {
        __m256i x = _mm256_xor_si256(t[r], b0);
        const __m256i d0 = _mm256_sub_epi16(x, t[r]);
        t[r] = _mm256_mullo_epi16(x, m0);
        x = _mm256_xor_si256(t[r], b1);
        const __m256i d1 = _mm256_sub_epi16(x, t[r]);
        t[r] = _mm256_mullo_epi16(x, m1);
        differences[i][r][0] = _mm256_unpacklo_epi16(d0, d1);
        differences[i][r][1] = _mm256_unpackhi_epi16(d0, d1);
      }
    }
    for (unsigned r = 0; r < kRegisters; ++r) {
      __m256i low[4], high[4];  // lanes 0-3 and 8-11, lanes 4-7 and 12-15
      for (unsigned k = 0; k < 4; ++k) low[k] = high[k] = _mm256_setzero_si256();
      for (unsigned i = 0; i < count; ++i) {
        const __m256i lo = differences[i][r][0], hi = differences[i][r][1];
        for (unsigned k = 0; k < 4; ++k) {
          low[k] = _mm256_add_epi32(low[k], _mm256_madd_epi16(lo, pieces[i][k]));
          high[k] = _mm256_add_epi32(high[k], _mm256_madd_epi16(hi, pieces[i][k]));
        }
      }
      // The pieces' sums widened, shifted into place and added.
      alignas(32) uint64_t parts[16];
      for (unsigned h = 0; h < 2; ++h)
        for (unsigned side = 0; side < 2; ++side) {
          const __m256i* sums = side ? high : low;
          __m256i f = _mm256_setzero_si256();
          for (unsigned k = 0; k < 4; ++k) {
            const __m128i half = h ? _mm256_extracti128_si256(sums[k], 1) : _mm256_castsi256_si128(sums[k]);
            f = _mm256_add_epi64(f, _mm256_slli_epi64(_mm256_cvtepi32_epi64(half), int(16 * k)));
          }
          _mm256_store_si256(reinterpret_cast<__m256i*>(parts + 8 * h + 4 * side), f);
        }
      const unsigned base = l0 + 16 * r;
      for (unsigned i = 0; i < 16; ++i) after[base + i] = (base + i) * whole + parts[i];
    }
  }
}

}  // namespace

bool state_steps_available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

void state_step_build(const uint8_t* bytes, unsigned length, StateStep* out) {
  build_avx2(bytes, length, out->after);
  out->power = kPowers.p[length];
}

}  // namespace world_models_builder
