// The world models' digests: 64-bit FNV-1a with their own offset basis.
// A zero byte only multiplies the state by the prime, so the state is kept
// as h x prime^g with g the multiplies still owed: the chain takes one step
// per non-zero byte and zero runs cost nothing but a count. The records are
// mostly zero bytes (small halfwords and words, doubles of short mantissas,
// unused normals and packet words), so this gives the plain byte loop's
// value several times faster (byte for byte the same digest).
#include <emmintrin.h>

#include <cstring>

#include "game/world_map/models/world_models_guest.h"
#include "game/world_map/models/world_models_prepare.h"

namespace {

constexpr uint64_t kPrime = OD_WORLD_MODELS_DIGEST_PRIME;
constexpr unsigned kBlock = 64;

// prime^0 to prime^191: owed is below 64 when a block starts and a block
// adds at most 64.
struct Powers {
  uint64_t p[3 * kBlock];
  constexpr Powers() : p{} {
    p[0] = 1;
    for (unsigned i = 1; i < 3 * kBlock; ++i) p[i] = p[i - 1] * kPrime;
  }
};
constexpr Powers kPowers;

struct Chain {
  uint64_t h = OD_WORLD_MODELS_DIGEST_BASIS;
  uint64_t owed = 0;  // the state is h x prime^owed
};

// Bit j set for each non-zero byte j of the 64 at p.
inline uint64_t nonzero_bytes(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (unsigned k = 0; k < kBlock / 16; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    zeros |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))) << (16 * k);
  }
  return ~zeros;
}

// One block of 64 bytes: a step for each non-zero byte, the zeros owed
// (at most 127 after the block).
inline void step_block(Chain& c, const uint8_t* p) {
  uint64_t nonzero = nonzero_bytes(p);
  unsigned next = 0;
  while (nonzero) {
    const unsigned j = unsigned(__builtin_ctzll(nonzero));
    c.h = (c.h * kPowers.p[c.owed + j - next]) ^ p[j];
    c.owed = 1;
    next = j + 1;
    nonzero &= nonzero - 1;
  }
  c.owed += kBlock - next;
}

// Pays what is owed once it reaches a block, so a block starts below 64.
inline void settle(Chain& c) {
  if (c.owed >= kBlock) c.h *= kPowers.p[c.owed], c.owed = 0;
}

// The last length % 64 bytes, copied into a zeroed block; the padding's
// zeros come after every real byte, so they are only taken off the owed
// count.
inline void step_tail(Chain& c, const uint8_t* p, unsigned length) {
  if (!length) return;
  alignas(16) uint8_t block[kBlock] = {};
  std::memcpy(block, p, length);
  step_block(c, block);
  c.owed -= kBlock - length;
}

inline uint64_t finish(const Chain& c) { return c.h * kPowers.p[c.owed]; }

}  // namespace

uint64_t od_world_models_digest(const void* bytes, uint64_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  Chain c;
  const uint64_t blocks = length / kBlock;
  for (uint64_t i = 0; i < blocks; ++i) step_block(c, p + kBlock * i), settle(c);
  step_tail(c, p + kBlock * blocks, unsigned(length % kBlock));
  return finish(c);
}

namespace world_models_builder {

// One array after the other: stepping the chains side by side a block at a
// time measured slower, the blocks' varying counts of non-zero bytes
// defeating the branch predictor that learns one array's repeating records.
void digests3(const DigestInput in[3], uint64_t out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = od_world_models_digest(in[k].bytes, in[k].length);
}

}  // namespace world_models_builder
