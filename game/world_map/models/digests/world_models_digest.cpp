// The world models' digests: 64-bit FNV-1a with their own offset basis.
// A zero byte only multiplies the state by the prime, so the state is kept
// as h x prime^g with g the multiplies still owed: the chain takes one step
// per non-zero byte and zero runs cost nothing but a count. The records are
// mostly zero bytes (small halfwords and words, doubles of short mantissas,
// unused normals and packet words), so this gives the plain byte loop's
// value several times faster (byte for byte the same digest).
//
// The primitives and anchor vertices are hashed a record at a time, the two
// arrays side by side; given the prepare's runs of records that share a
// template's state, on hosts with AVX2 each state that is its run's takes
// one step (world_models_state_step.h).
//
// The prepare hashes the three arrays and keeps a copy of their bytes; the
// later checks (the first primitive and anchor builds, the finalize)
// compare the arrays with that copy and hash only an array that differs
// from it. The copy is the arrays' bytes as they are, taken after the walk,
// so it is right whatever runs the walk was given.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "game/world_map/models/digests/world_models_digest_parts.h"
#include "game/world_map/models/digests/world_models_state_step.h"
#include "game/world_map/models/world_models_guest.h"
#include "game/world_map/models/world_models_prepare.h"
#include "game/world_map/world_record_bytes.h"

namespace {

using world_models_builder::nonzero_bytes;
constexpr unsigned kBlock = 64;

// prime^0 to prime^191: owed is below 64 when a block starts and a block
// adds at most 64.
constexpr world_models_builder::DigestPowers<3 * kBlock> kPowers;

struct Chain {
  uint64_t h = OD_WORLD_MODELS_DIGEST_BASIS;
  uint64_t owed = 0;  // the state is h x prime^owed
};

// The first `count` bytes of a block, `nonzero` their non-zero ones: a step
// for each non-zero byte, the zeros owed (at most 127 after the block).
inline void step_masked(Chain& c, const uint8_t* p, uint64_t nonzero, unsigned count) {
  unsigned next = 0;
  while (nonzero) {
    const unsigned j = unsigned(__builtin_ctzll(nonzero));
    c.h = (c.h * kPowers.p[c.owed + j - next]) ^ p[j];
    c.owed = 1;
    next = j + 1;
    nonzero &= nonzero - 1;
  }
  c.owed += count - next;
}

// One block of 64 bytes.
inline void step_block(Chain& c, const uint8_t* p) { step_masked(c, p, nonzero_bytes(p), kBlock); }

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

// One array's bytes and its digest.
struct Lane {
  DigestInput in;
  uint64_t* out;
};

// The walks take no state-step tables (as on a host without AVX2).
bool g_plain = false;

// ---- Record by record --------------------------------------------------
// The prepare's primitives and anchor vertices come in runs of records that
// begin with one template's state. Hashed a record at a time, each state
// that is the run's takes one state step (world_models_state_step.h) and
// only the bytes after it go through the chain: about three quarters of an
// anchor vertex's non-zero bytes are its state's. Without tables a record
// goes through the chain whole.

constexpr unsigned kStateBytes = sizeof(Host3dState);
static_assert(kStateBytes <= kStateStepMaxBytes, "a state takes one table");
// A run shorter than this hashes its states byte by byte unless its table
// was built already. A table costs about as much as fifty states hashed on
// the chain, but a template's primitives and anchor vertices share it: a
// run this long pays for it together with the other array's.
constexpr uint64_t kRunForTable = 16;

// The tables of the last states met, each in the slot its bytes' hash
// picks: a template's primitives and anchor vertices share its state, and
// the two walks go through the templates side by side.
struct CachedStep {
  alignas(16) uint8_t bytes[kStateBytes];
  StateStep step;
  bool valid = false;
};
constexpr unsigned kCachedSteps = 64;
CachedStep g_steps[kCachedSteps];

inline unsigned step_slot(const uint8_t* state) {
  __m128i x = _mm_setzero_si128();
  for (unsigned i = 0; i + 16 <= kStateBytes; i += 16)
    x = _mm_xor_si128(_mm_add_epi64(x, x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + i)));
  const uint64_t h = uint64_t(_mm_cvtsi128_si64(x)) ^ uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)));
  return unsigned((h * 0x9E3779B97F4A7C15ull) >> 58);
}
static_assert(kCachedSteps == 64, "the slot is the hash's top six bits");

const CachedStep* find_step(const uint8_t* state, bool build) {
  CachedStep& s = g_steps[step_slot(state)];
  if (s.valid && world_bytes::equal<kStateBytes>(s.bytes, state)) return &s;
  if (!build) return nullptr;
  std::memcpy(s.bytes, state, kStateBytes);
  state_step_build(s.bytes, kStateBytes, &s.step);
  s.valid = true;
  return &s;
}

// n bytes at p, `end` the array's end: a block read in place while it fits
// before the end, else copied.
inline void step_bytes(Chain& c, const uint8_t* p, uint64_t n, const uint8_t* end) {
  for (; n >= kBlock; p += kBlock, n -= kBlock) step_block(c, p), settle(c);
  if (!n) return;
  if (uint64_t(end - p) >= kBlock) step_masked(c, p, nonzero_bytes(p) & ((uint64_t(1) << n) - 1), unsigned(n));
  else step_tail(c, p, unsigned(n));
  settle(c);
}

// One array of R-byte records walked a record at a time. A record whose
// state is not its run's table's is hashed byte by byte, so any runs (or
// none) give the plain loop's digest.
template <unsigned R>
class RecordWalk {
 public:
  RecordWalk(const Lane& lane, const RecordRuns* runs)
      : lane_(lane),
        bytes_(static_cast<const uint8_t*>(lane.in.bytes)),
        end_(bytes_ + lane.in.length),
        whole_(lane.in.length / R),
        runs_(runs),
        tables_(!g_plain && state_steps_available()) {}
  uint64_t records() const { return whole_; }

  void step() {
    if (next_ >= run_end_) enter_run();
    const uint8_t* r = bytes_ + uint64_t(R) * next_;
    if (table_ && world_bytes::equal<kStateBytes>(r, table_->bytes)) {
      c_.h = state_step(table_->step, c_.h * kPowers.p[c_.owed]);
      c_.owed = 0;
    } else {
      step_bytes(c_, r, kStateBytes, end_);
    }
    step_bytes(c_, r + kStateBytes, R - kStateBytes, end_);
    ++next_;
  }

  // The records not yet stepped and the bytes after the last whole one; the
  // digest out.
  void finish() {
    while (next_ < whole_) step();
    step_bytes(c_, bytes_ + uint64_t(R) * whole_, lane_.in.length - uint64_t(R) * whole_, end_);
    *lane_.out = ::finish(c_);
  }

 private:
  // The run holding the next record, its table (or none) and where it ends.
  void enter_run() {
    table_ = nullptr;
    run_end_ = whole_;
    if (!runs_) return;
    while (run_ < runs_->count && runs_->first[run_ + 1] <= next_) ++run_;
    if (run_ >= runs_->count) return;
    const uint64_t first = runs_->first[run_], after = runs_->first[run_ + 1];
    if (first > next_) {  // records between runs
      run_end_ = std::min<uint64_t>(first, whole_);
      return;
    }
    run_end_ = std::min<uint64_t>(after, whole_);
    if (tables_) table_ = find_step(bytes_ + uint64_t(R) * next_, run_end_ - next_ >= kRunForTable);
  }

  const Lane& lane_;
  const uint8_t* bytes_;
  const uint8_t* end_;
  uint64_t whole_, next_ = 0, run_end_ = 0;
  const RecordRuns* runs_;
  bool tables_;
  uint32_t run_ = 0;
  const CachedStep* table_ = nullptr;
  Chain c_;
};

// The primitives and anchor vertices a record at a time, the shorter
// array's records spread evenly over the longer's: both walks then meet a
// template's state at about the same time and share its table.
void digests_by_records(const Lane& primitives, const RecordRuns* primitive_runs, const Lane& anchors,
                        const RecordRuns* anchor_runs) {
  RecordWalk<sizeof(WorldModelPrimitive)> p(primitives, primitive_runs);
  RecordWalk<sizeof(WorldModelAnchorVertex)> a(anchors, anchor_runs);
  const auto spread = [](auto& longer, auto& shorter) {
    const uint64_t nl = longer.records(), ns = shorter.records();
    for (uint64_t i = 0, is = 0; i < nl; ++i) {
      if (is * nl < (i + 1) * ns) shorter.step(), ++is;
      longer.step();
    }
  };
  if (a.records() >= p.records()) spread(a, p);
  else spread(p, a);
  p.finish();
  a.finish();
}

// What the last prepare hashed, per array: its length, digest and bytes. A
// later check of an array whose bytes are still these needs no hashing
// (equal bytes give the equal digest); any other array is hashed. The
// copies are sized for the world models hook's capacities; a longer array
// is always hashed.
constexpr uint64_t kKeptRecords = 256 * sizeof(WorldModelRecord);
constexpr uint64_t kKeptPrimitives = 4096 * sizeof(WorldModelPrimitive);
constexpr uint64_t kKeptAnchors = 16384 * sizeof(WorldModelAnchorVertex);
alignas(64) uint8_t g_kept_records[kKeptRecords];
alignas(64) uint8_t g_kept_primitives[kKeptPrimitives];
alignas(64) uint8_t g_kept_anchors[kKeptAnchors];

struct Kept {
  uint8_t* bytes;
  uint64_t capacity;
  uint64_t length = 0, digest = 0;
  bool valid = false;
};
Kept g_kept[3] = {{g_kept_records, kKeptRecords}, {g_kept_primitives, kKeptPrimitives}, {g_kept_anchors, kKeptAnchors}};

}  // namespace

bool digests_tables_available() { return state_steps_available(); }
void digests_force_plain(bool on) { g_plain = on; }

void digests3_kept(const DigestInput in[3], uint64_t out[3], const RecordRuns* primitive_runs,
                   const RecordRuns* anchor_runs) {
  out[0] = od_world_models_digest(in[0].bytes, in[0].length);
  digests_by_records({in[1], &out[1]}, primitive_runs, {in[2], &out[2]}, anchor_runs);
  for (int k = 0; k < 3; ++k) {
    Kept& kept = g_kept[k];
    kept.length = in[k].length, kept.digest = out[k];
    kept.valid = in[k].length <= kept.capacity;
    if (kept.valid && in[k].length) std::memcpy(kept.bytes, in[k].bytes, in[k].length);
  }
}

bool kept_equal(DigestArray array, const DigestInput& in) {
  const Kept& kept = g_kept[array];
  return kept.valid && kept.length == in.length && (!in.length || !std::memcmp(kept.bytes, in.bytes, in.length));
}

bool digest_is(DigestArray array, const DigestInput& in, uint64_t expected) {
  if (kept_equal(array, in)) return g_kept[array].digest == expected;
  return od_world_models_digest(in.bytes, in.length) == expected;
}

}  // namespace world_models_builder
