// The prepare's copy of the bytes it hashed, for the later digest checks.
//
// The primitives and anchor vertices begin with their template's Host3dState,
// the same 152 bytes for every record of a model. Their copy keeps one state
// per run of records whose states are equal and, for every record, only the
// bytes after its state, so a check reads the array and about a quarter of
// its size again instead of the array twice. The records are kept whole.
//
// The copy is written while the digest pass walks the arrays (the bytes are
// still in the cache), record by record as the pass gets past each one.
// Guest thread only: one copy, that of the last prepare.
#pragma once

#include <cstdint>

#include "game/world_map/models/world_models_guest.h"

namespace world_models_builder {

// What a record array's copy holds; the storage is sized for the world
// models hook's capacities (kept_capacity).
struct KeptRecords;

// The longest array of each kind that the copy can hold.
uint64_t kept_capacity(DigestArray array);

// Keeps one array's bytes as the digest pass reaches them.
class RecordKeeper {
 public:
  // Starts the copy of `array` (length at most kept_capacity), its runs of
  // equal states found by comparing each record's state with the run's or,
  // when given, taken from `runs`.
  RecordKeeper(DigestArray array, const void* bytes, uint64_t length, const RecordRuns* runs = nullptr);
  // Keeps every whole record inside the first `covered` bytes.
  void reach(uint64_t covered) {
    if (covered >= due_) advance(covered);
  }
  // Keeps the rest: the last whole records and the bytes after them.
  void finish();

 private:
  void advance(uint64_t covered);
  KeptRecords* k_;
  const uint8_t* bytes_;
  uint64_t length_, next_ = 0, due_;
  const RecordRuns* runs_;
  uint32_t next_run_ = 0;  // of runs_
};

// Whether `bytes` (of the kept length) are the kept bytes of `array`.
bool kept_equal(DigestArray array, const void* bytes, uint64_t length);

// The ways kept_equal can compare the records (kFastest: the fastest this
// host has, AVX-512, then AVX2, then portable).
enum class KeptRoad { kFastest, kPortable, kAvx2, kAvx512 };
bool kept_road_available(KeptRoad road);
// For tests: kept_equal compares on `road`, one this host has (kFastest, the
// default, to go back).
void kept_force_road(KeptRoad road);

}  // namespace world_models_builder
