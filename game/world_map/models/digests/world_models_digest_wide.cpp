// The world models' digest pass on hosts with AVX-512 (VBMI2). The portable
// pass pays a mispredicted branch each time a 64-byte block's non-zero bytes
// run out, and the blocks of the two arrays seldom run out together. Here
// each 4 KiB chunk's non-zero bytes and their offsets are first compressed
// into a list, a few instructions per 64 bytes and no branch on the data;
// then both chains step through their lists together, one multiply by the
// prime's power for the zeros before a byte and the byte itself, while the
// next chunks are compressed a block every few steps in the shadow of those
// multiplies. The digests are the plain FNV-1a loop's, byte for byte.
#include "game/world_map/models/digests/world_models_digest_wide.h"

#include <immintrin.h>

#include <algorithm>

#include "game/world_map/models/digests/world_models_digest_parts.h"
#include "game/world_map/models/world_models_prepare.h"

namespace world_models_builder {
namespace {

#define WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt")))

constexpr uint32_t kChunk = 4096;

// prime^0 to prime^4095: a gap between two non-zero bytes of a chunk.
constexpr uint32_t kNear = kChunk;
constexpr DigestPowers<kNear> kPowers;

__attribute__((noinline)) uint64_t far_power(uint64_t n) { return digest_power_by_squaring(n); }

inline uint64_t power(uint64_t n) { return n < kNear ? kPowers.p[n] : far_power(n); }

// The digest state is h x prime^(p - at) at byte offset p: the multiplies
// of the bytes from `at` on are still owed. The steps work on copies in
// registers (the lists' bytes could alias a chain in memory).
struct Chain {
  uint64_t h = OD_WORLD_MODELS_DIGEST_BASIS;
  uint64_t at = 0;
  uint64_t finish(uint64_t length) const { return h * power(length - at); }
};

// A chunk's non-zero bytes, their offsets in the chunk and, from the second
// on, the gap from the byte before (the multiplies it pays); 64 entries of
// room past the chunk's bytes for the whole-vector stores.
struct Chunk {
  uint32_t count;
  uint8_t bytes[kChunk + 64];
  uint16_t offsets[kChunk + 64];
  uint16_t gaps[kChunk + 64];
};

// A chunk's first non-zero byte, after whatever the chain still owes.
inline void first_step(Chain& chain, uint64_t start, const Chunk& c) {
  if (c.count) chain.h = (chain.h * power(start + c.offsets[0] - chain.at)) ^ c.bytes[0];
}
// What the chain owes after a chunk: the multiplies from its last byte on.
inline void last_step(Chain& chain, uint64_t start, const Chunk& c) {
  if (c.count) chain.at = start + c.offsets[c.count - 1];
}
inline uint64_t step(uint64_t h, const Chunk& c, uint32_t k) { return (h * kPowers.p[c.gaps[k]]) ^ c.bytes[k]; }

alignas(64) const uint16_t kLanes[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                         16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// One block of a chunk into its lists: the block's non-zero bytes and, in
// two halves of 32, their offsets.
WIDE_TARGET inline void compress_block(const uint8_t* p, uint32_t n, uint32_t o, Chunk& c) {
  const __m512i lanes = _mm512_load_si512(kLanes), half = _mm512_set1_epi16(32);
  const uint32_t left = n - o;
  const __mmask64 in = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
  const __m512i v = _mm512_maskz_loadu_epi8(in, p + o);
  const __mmask64 m = _mm512_test_epi8_mask(v, v);
  const uint32_t count = c.count;
  _mm512_storeu_si512(c.bytes + count, _mm512_maskz_compress_epi8(m, v));
  const __m512i low = _mm512_add_epi16(lanes, _mm512_set1_epi16(short(o)));
  const uint32_t low_count = uint32_t(__builtin_popcount(uint32_t(m)));
  _mm512_storeu_si512(c.offsets + count, _mm512_maskz_compress_epi16(__mmask32(m), low));
  _mm512_storeu_si512(c.offsets + count + low_count,
                      _mm512_maskz_compress_epi16(__mmask32(m >> 32), _mm512_add_epi16(low, half)));
  c.count = count + uint32_t(__builtin_popcountll(m));
}

// A chunk compressed a block at a time, in the shadow of the chains'
// multiplies over the chunk before it.
struct Squeeze {
  const uint8_t* p = nullptr;
  uint32_t n = 0, o = 0;
  Chunk* c = nullptr;
  void start(const uint8_t* bytes, uint32_t length, Chunk* chunk) {
    p = bytes, n = length, o = 0, c = chunk;
    c->count = 0;
  }
  WIDE_TARGET bool block() {
    if (o >= n) return false;
    compress_block(p, n, o, *c);
    o += 64;
    return true;
  }
  // The last blocks, then the gaps.
  WIDE_TARGET void finish() {
    while (block()) {
    }
    if (!c) return;
    for (uint32_t k = 1; k < c->count; k += 32) {
      const __m512i here = _mm512_loadu_si512(c->offsets + k), before = _mm512_loadu_si512(c->offsets + k - 1);
      _mm512_storeu_si512(c->gaps + k, _mm512_sub_epi16(here, before));
    }
  }
};

// One array: its bytes, chain, digest and keeper.
struct Lane {
  const uint8_t* bytes;
  uint64_t length, chunks;
  uint64_t* out;
  RecordKeeper* keep;
  Chain chain;

  uint64_t base(uint64_t i) const { return kChunk * i; }
  uint32_t size(uint64_t i) const { return uint32_t(std::min<uint64_t>(kChunk, length - base(i))); }
  void done(uint64_t i) {
    if (keep) keep->reach(std::min(length, base(i + 1)));
  }
};

// Two chunks of lists per array: one stepped through, the next filled.
Chunk g_chunks[2][2];

// The chain through a chunk's list from entry `from` (at least 1),
// compressing a block of the next chunks every few steps.
WIDE_TARGET void steps(Chain& chain, const Chunk& c, uint32_t from, Squeeze& a, Squeeze& b) {
  uint64_t h = chain.h;
  for (uint32_t k = from, n = c.count; k < n; ++k) {
    h = step(h, c, k);
    if ((k & 3) == 0 && !a.block()) b.block();
  }
  chain.h = h;
}

}  // namespace

bool digests_wide_available() {
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
  return available;
}

WIDE_TARGET void digests_wide(const DigestInput& a, uint64_t* out_a, RecordKeeper* keep_a, const DigestInput& b,
                              uint64_t* out_b, RecordKeeper* keep_b) {
  Lane x{static_cast<const uint8_t*>(a.bytes), a.length, (a.length + kChunk - 1) / kChunk, out_a, keep_a, {}};
  Lane y{static_cast<const uint8_t*>(b.bytes), b.length, (b.length + kChunk - 1) / kChunk, out_b, keep_b, {}};
  const bool x_longer = x.chunks >= y.chunks;
  Lane& l = x_longer ? x : y;
  Lane& s = x_longer ? y : x;
  // Each chunk of the shorter array goes along with a chunk of the longer,
  // spread evenly over it; the two chains step together while both lists
  // last.
  const auto paired = [&](uint64_t i, uint64_t is) { return is < s.chunks && is * l.chunks < (i + 1) * s.chunks; };
  Squeeze ql, qs;
  uint64_t is = 0;
  if (l.chunks) {
    ql.start(l.bytes, l.size(0), &g_chunks[0][0]);
    ql.finish();
    if (paired(0, 0)) qs.start(s.bytes, s.size(0), &g_chunks[1][0]), qs.finish();
  }
  for (uint64_t i = 0; i < l.chunks; ++i) {
    const bool pair = paired(i, is);
    const Chunk& lc = g_chunks[0][i & 1];
    const Chunk& sc = g_chunks[1][is & 1];
    // The next chunks start filling the other halves.
    const uint64_t next_is = is + pair;
    Squeeze nl, ns;
    if (i + 1 < l.chunks) {
      nl.start(l.bytes + l.base(i + 1), l.size(i + 1), &g_chunks[0][(i + 1) & 1]);
      if (paired(i + 1, next_is)) ns.start(s.bytes + s.base(next_is), s.size(next_is), &g_chunks[1][next_is & 1]);
    }
    uint32_t both = 1;
    first_step(l.chain, l.base(i), lc);
    if (pair) {
      first_step(s.chain, s.base(is), sc);
      both = std::max(1u, std::min(lc.count, sc.count));
      uint64_t lh = l.chain.h, sh = s.chain.h;
      for (uint32_t k = 1; k < both; ++k) {
        lh = step(lh, lc, k);
        sh = step(sh, sc, k);
        if ((k & 3) == 0 && !nl.block()) ns.block();
      }
      l.chain.h = lh, s.chain.h = sh;
      steps(s.chain, sc, both, nl, ns);
      last_step(s.chain, s.base(is), sc);
      s.done(is);
    }
    steps(l.chain, lc, both, nl, ns);
    last_step(l.chain, l.base(i), lc);
    l.done(i);
    nl.finish();
    ns.finish();
    is = next_is;
  }
  for (Lane* lane : {&l, &s}) {
    if (lane->keep) lane->keep->finish();
    *lane->out = lane->chain.finish(lane->length);
  }
}

}  // namespace world_models_builder
