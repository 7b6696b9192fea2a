// What the PGXP files share (see pgxp.h): the record, the four tables and
// the module state. C++ only; guest thread only.
#pragma once

#include <stdint.h>

namespace pgxp {

enum : uint16_t { kLowValid = 1, kHighValid = 2, kDepthValid = 4 };

struct Record {
  int32_t low, high;  // 16.16 coordinates of bits 0-15 and 16-31
  uint16_t depth, flags;
  uint32_t value;
  uint32_t generation;
};
static_assert(sizeof(Record) == 20);

constexpr uint32_t kRamRecords = 2097152, kScratchRecords = 256, kCpuRecords = 34, kGteRecords = 32;
constexpr uint32_t kHi = 32, kLo = 33;

struct Module {
  bool enabled, active, cpu_mode;
  float tolerance = 0.5f;
  uint32_t generation = 1;
  uint32_t suppress_depth;
  bool pending_invalidate;
  uint64_t stats[10];
  Record* ram;  // null until the first enable
  Record scratch[kScratchRecords];
  Record cpu[kCpuRecords];
  Record gte[kGteRecords];
};
extern Module g_pgxp;

enum Stat { kQueries, kPgxpHits, kGeometryHits, kMisses, kRecordMismatches, kPositionMismatches,
            kToleranceRejects, kDepthHits, kPushes, kGteStores };

inline bool current(const Record& r) { return r.generation == g_pgxp.generation; }
void advance_generation();
// The ALU tap's full decode of every form, without the early answers the tap
// gives common forms first (for tests that hold the two to one result).
void alu_full_decode(uint32_t w, uint32_t result, uint32_t a, uint32_t b);

}  // namespace pgxp
