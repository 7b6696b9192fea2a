// The commit lanes as the commit files share them: the lane record, the
// module state behind the commit lock and the steps that several operations
// take (handle checks, ending a commit, growing an array). Every function
// here expects the commit lock to be held. C++ only, internal to the
// commits group; the test seam at the end is for tests alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/native_render/commits/source_commit.h"
#include "game/native_render/resources/spin_lock.h"

namespace od_render_commits {

struct Lane {
  SourceCommitHeader header;  // with the state and the four flags
  uint32_t generation;
  uint32_t readers;
  bool in_use;
  bool retire_pending;
  SourceCommitPass passes[OD_RENDER_COMMIT_PASSES];
  SourceCommitDraw* draws;  // grown: 256, then doubling to 4096
  uint32_t draw_capacity;
  ResourceSnapshotRef resources[OD_RENDER_COMMIT_RESOURCES];
  SurfaceEdge edges[OD_RENDER_COMMIT_SURFACE_EDGES];
  UiNode ui_nodes[OD_RENDER_COMMIT_UI_NODES];
  UiGlyphRun ui_runs[OD_RENDER_COMMIT_UI_GLYPH_RUNS];
  SourceCommitUiGlyphPlacement ui_placements[OD_RENDER_COMMIT_UI_GLYPH_PLACEMENTS];
  SourceCommitNativeOperation* operations;  // grown: 256, then doubling to 16384
  uint32_t operation_capacity;
  ResourceSnapshotRef motions[OD_RENDER_COMMIT_MOTION_RESOURCES];
  ResourceSnapshotRef coverages[OD_RENDER_COMMIT_TEMPORAL_COVERAGES];
  TemporalPublication publications[OD_RENDER_COMMIT_TEMPORAL_PUBLICATIONS];
};

struct Commits {
  od_render::SpinLock lock{0};
  Lane* lanes[OD_RENDER_COMMIT_LANES] = {};
  // The generation of a lane without a record.
  uint32_t saved_generation[OD_RENDER_COMMIT_LANES] = {};
};
extern Commits g_commits;

inline uint64_t handle_of(uint32_t lane, uint32_t generation) { return uint64_t(generation) << 32 | lane; }

// The lane a handle names while its commit is live (in use with the handle's
// generation), else null.
Lane* live_lane(uint64_t handle);
// The live lane of a building commit on one path (native work or not).
Lane* building_lane(uint64_t handle, bool native_work);

// Generations skip 0.
inline uint32_t next_generation(uint32_t g) { return g == 0xFFFFFFFFu ? 1u : g + 1u; }

// Releases everything the commit pins and clears the reference lists, sets
// the state, frees the lane and advances its generation.
void end_commit(Lane& lane, uint32_t state);

// Makes room for one more record in a grown array: 0, or 3 at the limit or
// when reallocation fails (the array is then untouched).
uint32_t grow_draws(Lane& lane);
uint32_t grow_operations(Lane& lane);

// The index of a reference in a list of n, or -1.
int find_reference(const ResourceSnapshotRef* list, uint32_t n, uint64_t identity_id, uint64_t generation);

// Binds a temporal coverage into the commit's coverage references (an
// identity id of 0 binds nothing): 0, 3 (the list is full) or 4; *added
// tells whether a reference was appended.
uint32_t bind_coverage(Lane& lane, const ResourceSnapshotRef& coverage, bool* added);

// The semantic digest of the commit's whole content (commit_digest.cpp).
uint64_t commit_digest(const Lane& lane);

// The digest's fold: fields staged at their own width, without gaps, in a
// 256-byte buffer; when a field does not fit, the staged bytes are folded
// and the field starts the buffer again. Folding takes each complete 8-byte
// little-endian word by the word step (h = (h ^ w) * prime; h ^= h >> 32)
// and each byte left over by the byte step (h = (h ^ b) * prime).
class CommitDigest {
 public:
  void word(uint64_t w) {
    h_ = (h_ ^ w) * kPrime;
    h_ ^= h_ >> 32;
  }
  void byte(uint8_t b) { h_ = (h_ ^ b) * kPrime; }

  template <typename T>
  void field(T v) {
    if (n_ + sizeof v > sizeof buf_) fold_staged();
    std::memcpy(buf_ + n_, &v, sizeof v);
    n_ += sizeof v;
  }
  void bytes(const uint8_t* p, size_t count) {
    if (n_ + count > sizeof buf_) fold_staged();
    std::memcpy(buf_ + n_, p, count);
    n_ += count;
  }
  // A run of fields that lie without padding between from and to; the same
  // bytes as staging them one by one.
  template <typename R>
  void span(const R& record, size_t from, size_t to) {
    bytes(reinterpret_cast<const uint8_t*>(&record) + from, to - from);
  }
  void ref(const ResourceRef& r) {
    field(r.identity_id);
    field(r.generation);
  }
  void snapshot(const ResourceSnapshotRef& r) {
    ref(r.ref);
    field(r.digest);
  }

  void fold_staged() {
    size_t i = 0;
    for (; i + 8 <= n_; i += 8) {
      uint64_t w;
      std::memcpy(&w, buf_ + i, sizeof w);
      word(w);
    }
    for (; i < n_; ++i) byte(buf_[i]);
    n_ = 0;
  }

  uint64_t finish() {
    fold_staged();
    return h_;
  }

 private:
  static constexpr uint64_t kPrime = 0x100000001b3ull;
  uint64_t h_ = 0x14650fb0739d0383ull;
  uint8_t buf_[256];
  size_t n_ = 0;
};

// The digest in three steps: the head (header through passes), each draw in
// order, then the tail (resources through UI records), which returns it. The
// seal folds every draw right after checking it, so the checks run in the
// shadow of the digest's serial multiply chain.
void commit_digest_head(CommitDigest& d, const Lane& lane);
void commit_digest_draw(CommitDigest& d, const SourceCommitDraw& draw);
uint64_t commit_digest_tail(CommitDigest& d, const Lane& lane);

// ---- Test seam ----------------------------------------------------------------
// Makes the allocation after `countdown` further successful ones fail (lane
// records and array growth); a negative countdown disarms.
void test_fail_allocation_after(int countdown);
// Sets a lane's generation: its record's while it has one, else the saved
// table's.
void test_set_lane_generation(uint32_t lane, uint32_t generation);

}  // namespace od_render_commits
