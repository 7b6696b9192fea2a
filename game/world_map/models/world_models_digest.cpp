// The world models' digests: 64-bit FNV-1a with their own offset basis.
// A zero byte only multiplies the state by the prime, so the state is kept
// as h x prime^g with g the multiplies still owed: the chain takes one step
// per non-zero byte and zero runs cost nothing but a count. The records are
// mostly zero bytes (small halfwords and words, doubles of short mantissas,
// unused normals and packet words), so this gives the plain byte loop's
// value several times faster (byte for byte the same digest).
//
// The prepare hashes the three arrays and keeps a copy of their bytes
// (world_models_kept.h); the later checks (the first primitive and anchor
// builds, the finalize) compare the arrays with that copy and hash only an
// array that differs from it.
#include <emmintrin.h>

#include <cstring>
#include <initializer_list>

#include "game/world_map/models/world_models_digest_wide.h"
#include "game/world_map/models/world_models_guest.h"
#include "game/world_map/models/world_models_kept.h"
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
namespace {

// Two blocks, one of each chain, stepped together while both have non-zero
// bytes left: the chains do not depend on each other, so the processor
// overlaps their multiplies.
inline void step_pair(Chain& a, const uint8_t* pa, Chain& b, const uint8_t* pb) {
  uint64_t ma = nonzero_bytes(pa), mb = nonzero_bytes(pb);
  unsigned na = 0, nb = 0;
  while (ma && mb) {
    const unsigned ja = unsigned(__builtin_ctzll(ma)), jb = unsigned(__builtin_ctzll(mb));
    a.h = (a.h * kPowers.p[a.owed + ja - na]) ^ pa[ja];
    b.h = (b.h * kPowers.p[b.owed + jb - nb]) ^ pb[jb];
    a.owed = b.owed = 1;
    na = ja + 1, nb = jb + 1;
    ma &= ma - 1, mb &= mb - 1;
  }
  for (; ma; ma &= ma - 1) {
    const unsigned ja = unsigned(__builtin_ctzll(ma));
    a.h = (a.h * kPowers.p[a.owed + ja - na]) ^ pa[ja];
    a.owed = 1, na = ja + 1;
  }
  for (; mb; mb &= mb - 1) {
    const unsigned jb = unsigned(__builtin_ctzll(mb));
    b.h = (b.h * kPowers.p[b.owed + jb - nb]) ^ pb[jb];
    b.owed = 1, nb = jb + 1;
  }
  a.owed += kBlock - na, b.owed += kBlock - nb;
  settle(a), settle(b);
}

// One array's bytes, its digest and what keeps its copy (or null).
struct Lane {
  DigestInput in;
  uint64_t* out;
  RecordKeeper* keep;
};

// The digests of two arrays in one pass: each block of the shorter rides
// along with a block of the longer, spread evenly over it. (Stepping every
// chain a block at a time in turn measured slower than one array after the
// other: the blocks' counts of non-zero bytes defeat the branch predictor
// that learns one array's repeating records.)
bool g_portable_only = false;

void digests2(const Lane& x, const Lane& y) {
  if (!g_portable_only && digests_wide_available()) return digests_wide(x.in, x.out, x.keep, y.in, y.out, y.keep);
  const Lane& l = x.in.length >= y.in.length ? x : y;
  const Lane& s = x.in.length >= y.in.length ? y : x;
  const uint8_t* pl = static_cast<const uint8_t*>(l.in.bytes);
  const uint8_t* ps = static_cast<const uint8_t*>(s.in.bytes);
  const uint64_t bl = l.in.length / kBlock, bs = s.in.length / kBlock;
  Chain cl, cs;
  uint64_t is = 0;
  for (uint64_t i = 0; i < bl; ++i) {
    if (is * bl < (i + 1) * bs) {
      step_pair(cl, pl + kBlock * i, cs, ps + kBlock * is);
      ++is;
      if (s.keep) s.keep->reach(kBlock * is);
    } else {
      step_block(cl, pl + kBlock * i);
      settle(cl);
    }
    // The records just hashed are still in the cache.
    if (l.keep) l.keep->reach(kBlock * (i + 1));
  }
  for (const Lane* lane : {&l, &s}) {
    const uint64_t whole = lane->in.length / kBlock * kBlock;
    const unsigned rest = unsigned(lane->in.length % kBlock);
    if (lane->keep) lane->keep->finish();
    Chain& c = lane == &l ? cl : cs;
    step_tail(c, static_cast<const uint8_t*>(lane->in.bytes) + whole, rest);
    *lane->out = finish(c);
  }
}

// What the last prepare hashed, per array: its length and digest (its bytes
// in the kept copy). A later check of an array whose bytes are still these
// needs no hashing (equal bytes give the equal digest); any other array is
// hashed. An array longer than the copy can hold is always hashed.
struct Kept {
  uint64_t length = 0, digest = 0;
  bool valid = false;
};
Kept g_kept[3];

}  // namespace

void digests_force_portable(bool on) { g_portable_only = on; }

// The records are short; the primitives and anchor vertices go side by side.
void digests3(const DigestInput in[3], uint64_t out[3]) {
  out[0] = od_world_models_digest(in[0].bytes, in[0].length);
  digests2({in[1], &out[1], nullptr}, {in[2], &out[2], nullptr});
}

void digests3_kept(const DigestInput in[3], uint64_t out[3], const RecordRuns* primitive_runs,
                   const RecordRuns* anchor_runs) {
  const DigestArray arrays[3] = {kDigestRecords, kDigestPrimitives, kDigestAnchors};
  bool keep[3];
  for (int k = 0; k < 3; ++k) keep[k] = in[k].length <= kept_capacity(arrays[k]);
  // An array too long for the copy is hashed without it (a keeper of nothing).
  RecordKeeper keepers[3] = {{arrays[0], in[0].bytes, keep[0] ? in[0].length : 0},
                             {arrays[1], in[1].bytes, keep[1] ? in[1].length : 0, primitive_runs},
                             {arrays[2], in[2].bytes, keep[2] ? in[2].length : 0, anchor_runs}};
  out[0] = od_world_models_digest(in[0].bytes, in[0].length);
  keepers[0].finish();
  digests2({in[1], &out[1], keep[1] ? &keepers[1] : nullptr}, {in[2], &out[2], keep[2] ? &keepers[2] : nullptr});
  for (int k = 0; k < 3; ++k) g_kept[k] = {in[k].length, out[k], keep[k]};
}

bool digest_is(DigestArray array, const DigestInput& in, uint64_t expected) {
  const Kept& kept = g_kept[array];
  if (kept.valid && kept.length == in.length && kept_equal(array, in.bytes, in.length))
    return kept.digest == expected;
  return od_world_models_digest(in.bytes, in.length) == expected;
}

}  // namespace world_models_builder
