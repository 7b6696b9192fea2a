// SHA-256 of FIPS 180-4. The context buffers a partial 64-byte block; every
// complete block is compressed as soon as it is filled. Where the CPU has the
// SHA extensions (checked once, at run time) the blocks go through them,
// several times faster than the portable rounds, which stay the fallback.
#include <string.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "runtime/core/util/checksum.h"

namespace {

// Hashes a byte stream in the order init, update, final: update compresses whole 64-byte blocks
// and keeps the tail in the context, and final pads that tail and writes the digest.
// compress_blocks chooses between two routines that must produce the same state from the same
// blocks, so use_sha may change even in the middle of a message. These round constants serve both;
// the SHA path loads them four at a time.
const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
           uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
  // Each further word depends on the words 2, 7, 15 and 16 places back, so the schedule has to be
  // filled in ascending order.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The shift runs from h down so that each variable takes its neighbour's old value; e needs d
    // before d is replaced by c, and a comes last because b needs it.
    h = g; g = f; f = e; e = d + t1;
    d = c; c = b; b = a; a = t1 + t2;
  }
  state[0] += a; state[1] += b; state[2] += c; state[3] += d;
  state[4] += e; state[5] += f; state[6] += g; state[7] += h;
}

void compress_portable(uint32_t state[8], const uint8_t* blocks, uint64_t count) {
  for (; count; --count, blocks += 64) compress(state, blocks);
}

#if defined(__x86_64__)
// compress_sha needs all three features: the byte shuffle and alignr are SSSE3, the 16-bit blend
// is SSE4.1 and the rounds are SHA. A CPU without leaf 1 or leaf 7 counts as lacking them.
bool cpu_has_sha_extensions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & (1u << 29));
}

// The state lives in two registers as ABEF and CDGH, the layout the round
// instruction wants. Each group of four rounds takes W[4g..4g+3] + K; the
// schedule word group g + 4 is made from groups g .. g + 3 right after.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_sha(uint32_t state[8], const uint8_t* blocks,
                                                            uint64_t count) {
  // Reverses the bytes within each 32-bit lane, since message words are big-endian and the load is
  // little-endian.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  // Register names list lanes from high to low. Swapping pairs gives CDAB and reversing gives
  // EFGH; joining their middle halves then yields ABEF, and the blend takes CD and GH.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count; --count, blocks += 64) {
    const __m128i abef_in = abef, cdgh_in = cdgh;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byte_swap);
    for (int g = 0; g < 16; ++g) {
      // w is a ring of the latest sixteen schedule words: group g uses slot g & 3, which is then
      // overwritten with group g + 4.
      __m128i wk = _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
      // One instruction does two rounds with the low two words of wk, so the shuffle below brings
      // down the high two. After two rounds the old ABEF is the new CDGH, which is why the two
      // registers swap roles instead of being moved.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      wk = _mm_shuffle_epi32(wk, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
      // Groups 0 to 11 produce W[16..63], 48 words; the last four groups only consume.
      if (g < 12) {
        __m128i next = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
        // Adds the words seven places back: for W[16..19] the alignr picks W[9..12] out of
        // W[8..15].
        next = _mm_add_epi32(next, _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
        w[g & 3] = _mm_sha256msg2_epu32(next, w[(g + 3) & 3]);
      }
    }
    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
  }
  // Undoes the shuffles above, so the caller's state is back in plain a to h order.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

const bool kHaveSha = cpu_has_sha_extensions();
#else
const bool kHaveSha = false;
void compress_sha(uint32_t state[8], const uint8_t* blocks, uint64_t count) {
  compress_portable(state, blocks, count);
}
#endif

// Has to stay below kHaveSha: variables in one file are initialised in order of definition, and
// this one copies the result of the CPU check.
bool use_sha = kHaveSha;

void compress_blocks(uint32_t state[8], const uint8_t* blocks, uint64_t count) {
  if (use_sha) compress_sha(state, blocks, count);
  else compress_portable(state, blocks, count);
}

}  // namespace

int psx_sha256_accelerated(void) { return use_sha ? 1 : 0; }

// Returns the setting now in force, not the one asked for: switching on without the extensions
// still gives 0.
int psx_sha256_set_accelerated(int on) {
  use_sha = on && kHaveSha;
  return use_sha ? 1 : 0;
}

void psx_sha256_init(PsxSha256Context* ctx) {
  static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(ctx->state, kInit, sizeof kInit);
  ctx->total_len = 0;
  ctx->buffered_len = 0;
}

void psx_sha256_update(PsxSha256Context* ctx, const void* data, uint64_t length) {
  if (length == 0) return;  // an empty piece may come with a null pointer
  const uint8_t* p = static_cast<const uint8_t*>(data);
  ctx->total_len += length;
  // buffered_len stays below 64 between calls. A waiting tail must be completed first, because its
  // bytes precede the new ones; if the piece is too short for that, nothing is compressed yet.
  if (ctx->buffered_len) {
    const uint64_t take = length < 64 - ctx->buffered_len ? length : 64 - ctx->buffered_len;
    memcpy(ctx->block + ctx->buffered_len, p, take);
    ctx->buffered_len += take;
    p += take;
    length -= take;
    if (ctx->buffered_len < 64) return;
    compress_blocks(ctx->state, ctx->block, 1);
    ctx->buffered_len = 0;
  }
  const uint64_t whole = length / 64;
  // whole may be 0, in which case the call does nothing and the piece is just buffered.
  compress_blocks(ctx->state, p, whole);
  p += whole * 64;
  length -= whole * 64;
  memcpy(ctx->block, p, length);
  ctx->buffered_len = length;
}

// Pads with 0x80, zeros and the bit count in the last eight bytes. Three buffered bytes leave n at
// 4, zeros fill 4 to 55 and the length field holds 24. With 55 buffered bytes the length still
// fits; with 56, n becomes 57 and a second block is needed. The state is not reset, so a new
// message must start with init.
void psx_sha256_final(PsxSha256Context* ctx, uint8_t out[32]) {
  const uint64_t bits = ctx->total_len * 8;
  uint64_t n = ctx->buffered_len;
  ctx->block[n++] = 0x80;
  if (n > 56) {  // no room for the length: one more block
    memset(ctx->block + n, 0, 64 - n);
    compress_blocks(ctx->state, ctx->block, 1);
    n = 0;
  }
  memset(ctx->block + n, 0, 56 - n);
  for (int i = 0; i < 8; ++i) ctx->block[56 + i] = uint8_t(bits >> (56 - 8 * i));
  compress_blocks(ctx->state, ctx->block, 1);
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = uint8_t(ctx->state[i] >> 24);
    out[4 * i + 1] = uint8_t(ctx->state[i] >> 16);
    out[4 * i + 2] = uint8_t(ctx->state[i] >> 8);
    out[4 * i + 3] = uint8_t(ctx->state[i]);
  }
  ctx->buffered_len = 0;
}

void psx_sha256_compute(const void* data, uint64_t length, uint8_t out[32]) {
  PsxSha256Context ctx;
  psx_sha256_init(&ctx);
  psx_sha256_update(&ctx, data, length);
  psx_sha256_final(&ctx, out);
}
