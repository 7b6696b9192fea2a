// The prepare's copy of the hashed arrays (see world_models_kept.h). A record
// array's copy: run_first[r] is the first record of run r (run_first[runs]
// the whole-record count), states[r] its records' common state, rest the
// bytes after each record's state, tail the bytes after the last whole
// record. The model records are short and kept as they are.
#include "game/world_map/models/digests/world_models_kept.h"

#include "game/world_map/models/digests/world_models_kept_wide.h"
#include "game/world_map/world_record_bytes.h"

#include <cstring>

namespace world_models_builder {

constexpr unsigned kState = sizeof(Host3dState);
constexpr unsigned kPrimitive = sizeof(WorldModelPrimitive), kAnchor = sizeof(WorldModelAnchorVertex);
// These count records, not bytes. The run tables below have one entry more than this, because in
// the worst case each record is a run of its own and the end marker still needs a slot.
constexpr uint64_t kRecordCapacity = 256, kPrimitiveCapacity = 4096, kAnchorCapacity = 16384;

struct KeptRecords {
  unsigned record;  // bytes per record; 0 for the model records, kept whole
  // In bytes when record is 0, otherwise in records; kept_capacity turns both into bytes.
  uint64_t capacity;
  uint32_t* run_first;
  uint8_t (*states)[kState];
  uint8_t* rest;
  uint8_t* tail;  // a record's bytes
  uint64_t records = 0, runs = 0;
  unsigned tail_length = 0;
};

namespace {

alignas(64) uint8_t g_records[kRecordCapacity * sizeof(WorldModelRecord)];
uint32_t g_primitive_runs[kPrimitiveCapacity + 1];
alignas(64) uint8_t g_primitive_states[kPrimitiveCapacity][kState];
alignas(64) uint8_t g_primitive_rest[kPrimitiveCapacity * (kPrimitive - kState)];
uint8_t g_primitive_tail[kPrimitive];
uint32_t g_anchor_runs[kAnchorCapacity + 1];
alignas(64) uint8_t g_anchor_states[kAnchorCapacity][kState];
alignas(64) uint8_t g_anchor_rest[kAnchorCapacity * (kAnchor - kState)];
uint8_t g_anchor_tail[kAnchor];

// Indexed by DigestArray, so the order of the entries has to follow that enum's values.
KeptRecords g_kept[3] = {
    {0, sizeof g_records, nullptr, nullptr, g_records, nullptr},
    {kPrimitive, kPrimitiveCapacity, g_primitive_runs, g_primitive_states, g_primitive_rest, g_primitive_tail},
    {kAnchor, kAnchorCapacity, g_anchor_runs, g_anchor_states, g_anchor_rest, g_anchor_tail},
};

static_assert(kPrimitive > kState + 16 && kAnchor > kState + 16, "a record has bytes after its state");

// A run starts at the first record, where the given runs start one, or
// (without them) where the state differs from the run's.
template <unsigned R>
void keep_records(KeptRecords& k, const uint8_t* bytes, uint64_t from, uint64_t to, const RecordRuns* runs,
                  uint32_t& next_run) {
  // With runs starting at 0 and 3 over five records, run_first becomes 0, 3 and finish() adds 5 as
  // the end. The rest bytes are placed by record number i, the states by run number.
  for (uint64_t i = from; i < to; ++i) {
    const uint8_t* r = bytes + uint64_t(R) * i;
    // The first record starts a run even if the given runs don't name it, so k.runs - 1 below is
    // never taken from zero.
    bool starts = !k.runs;
    if (runs) {
      // The given starts must ascend. next_run lives in the keeper, so a later range resumes where
      // this one stopped. States aren't compared here: a change of state that the runs leave out
      // would not be kept, and the record would later compare as different.
      for (; next_run < runs->count && runs->first[next_run] <= i; ++next_run) starts |= runs->first[next_run] == i;
    } else {
      starts = starts || !world_bytes::equal<kState>(r, k.states[k.runs - 1]);
    }
    if (starts) {
      k.run_first[k.runs] = uint32_t(i);
      std::memcpy(k.states[k.runs], r, kState);
      ++k.runs;
    }
    std::memcpy(k.rest + uint64_t(R - kState) * i, r + kState, R - kState);
  }
}

KeptRoad g_forced_road = KeptRoad::kFastest;

KeptRoad kept_road() {
  if (g_forced_road != KeptRoad::kFastest) return g_forced_road;
  return kept_wide_available() ? KeptRoad::kAvx512 : kept_avx2_available() ? KeptRoad::kAvx2 : KeptRoad::kPortable;
}

template <unsigned R>
bool equal_records(const KeptRecords& k, const uint8_t* bytes) {
  const KeptRoad road = kept_road();
  if (road == KeptRoad::kAvx512) return kept_records_equal_wide(bytes, R, k.run_first, k.runs, k.states, k.rest);
  if (road == KeptRoad::kAvx2) return kept_records_equal_avx2(bytes, R, k.run_first, k.runs, k.states, k.rest);
  for (uint64_t run = 0; run < k.runs; ++run) {
    const uint8_t* state = k.states[run];
    // The last run reads the end marker that finish() stores after the final run's start.
    for (uint64_t i = k.run_first[run]; i < k.run_first[run + 1]; ++i) {
      const uint8_t* r = bytes + uint64_t(R) * i;
      if (!world_bytes::equal<kState>(r, state) ||
          !world_bytes::equal<R - kState>(r + kState, k.rest + uint64_t(R - kState) * i))
        return false;
    }
  }
  return true;
}

// Picks the record size as a compile-time constant for the copies. Arrays kept whole don't come
// here, as their due_ is never reached and finish() returns early for them.
void keep_range(KeptRecords& k, const uint8_t* bytes, uint64_t from, uint64_t to, const RecordRuns* runs,
                uint32_t& next_run) {
  if (k.record == kPrimitive) keep_records<kPrimitive>(k, bytes, from, to, runs, next_run);
  else keep_records<kAnchor>(k, bytes, from, to, runs, next_run);
}

}  // namespace

bool kept_road_available(KeptRoad road) {
  switch (road) {
    case KeptRoad::kAvx512: return kept_wide_available();
    case KeptRoad::kAvx2: return kept_avx2_available();
    default: return true;
  }
}

void kept_force_road(KeptRoad road) { g_forced_road = road; }

uint64_t kept_capacity(DigestArray array) {
  const KeptRecords& k = g_kept[array];
  return k.record ? k.capacity * k.record : k.capacity;
}

RecordKeeper::RecordKeeper(DigestArray array, const void* bytes, uint64_t length, const RecordRuns* runs)
    : k_(&g_kept[array]), bytes_(static_cast<const uint8_t*>(bytes)), length_(length), runs_(runs) {
  // Each array has a single copy, so making a keeper for it discards the one before.
  k_->records = k_->runs = 0;
  k_->tail_length = 0;
  // The first whole record ends here. For an array kept whole the maximum value keeps reach() from
  // calling advance(), which would divide by a record size of zero.
  due_ = k_->record ? k_->record : UINT64_MAX;
}

void RecordKeeper::advance(uint64_t covered) {
  // Rounds down to whole records. For example, 200-byte records with 4096 bytes covered give end
  // 20, and due_ becomes 4200, so reach() does nothing until record 20 is covered too.
  const uint64_t end = (covered < length_ ? covered : length_) / k_->record;
  keep_range(*k_, bytes_, next_, end, runs_, next_run_);
  next_ = end;
  due_ = (end + 1) * k_->record;
}

void RecordKeeper::finish() {
  KeptRecords& k = *k_;
  if (!k.record) {
    if (length_) std::memcpy(k.rest, bytes_, length_);
    return;
  }
  // Called directly rather than through reach(), so the records still waiting are kept whatever
  // due_ says.
  advance(length_);
  k.records = next_;
  // Closes the last run. The comparisons read this entry, so kept_equal is only meaningful once
  // finish() has run.
  k.run_first[k.runs] = uint32_t(next_);
  k.tail_length = unsigned(length_ - next_ * k.record);
  if (k.tail_length) std::memcpy(k.tail, bytes_ + next_ * k.record, k.tail_length);
}

// The caller must pass the length that was kept, since for record arrays only zero is checked here
// and the extent compared comes from the stored counts.
bool kept_equal(DigestArray array, const void* bytes, uint64_t length) {
  const KeptRecords& k = g_kept[array];
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (!length) return true;
  if (!k.record) return !std::memcmp(k.rest, p, length);
  const bool whole = k.record == kPrimitive ? equal_records<kPrimitive>(k, p) : equal_records<kAnchor>(k, p);
  return whole && !std::memcmp(k.tail, p + k.records * k.record, k.tail_length);
}

}  // namespace world_models_builder
